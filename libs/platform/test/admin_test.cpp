#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <kolvex/platform/admin.hpp>
#include <kolvex/platform/runners.hpp>
#include <kolvex/testsupport/recording_runner.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

namespace kolvex::platform {
namespace {

using testsupport::RecordingRunner;
using Op = AdminOp;

const SystemPaths mac("/", "/Users/ann");
const Ipv4 cloudflare{{1, 1, 1, 1}};
const Ipv4 cloudflare2{{1, 0, 0, 1}};

const char* const listing =
    "An asterisk (*) denotes that a network service is disabled.\n"
    "(1) Wi-Fi\n"
    "(Hardware Port: Wi-Fi, Device: en0)\n"
    "\n"
    "(2) Bob's Wi-Fi\n"
    "(Hardware Port: USB 10/100/1000 LAN, Device: en7)\n"
    "\n"
    "(3) Bluetooth PAN\n"
    "(Hardware Port: Bluetooth PAN, Device: en6)\n";

TEST(AdminOp, TextForm) {
  const std::pair<Op, const char*> cases[] = {
      {Op::FlushDns{}, "FlushDns"},
      {Op::RestartBluetooth{}, "RestartBluetooth"},
      {Op::RebuildSpotlight{}, "RebuildSpotlight"},
      {Op::RemoveFontCaches{}, "RemoveFontCaches"},
      {Op::ServiceEnabled{"Wi-Fi", true}, R"(ServiceEnabled { service: "Wi-Fi", on: true })"},
      {Op::RenewDhcp{"en0"}, R"(RenewDhcp { device: "en0" })"},
      {Op::SetDns{"Wi-Fi", {cloudflare, cloudflare2}},
       R"(SetDns { service: "Wi-Fi", servers: [1.1.1.1, 1.0.0.1] })"},
      {Op::SetDns{"Wi-Fi", {}}, R"(SetDns { service: "Wi-Fi", servers: [] })"},
      {Op::ProxyState{"Ethernet", ProxyKind::secure_web, false},
       R"(ProxyState { service: "Ethernet", kind: SecureWeb, on: false })"},
      {Op::ProxyState{"x", ProxyKind::automatic, true}, R"(ProxyState { service: "x", kind: Auto, on: true })"},
      {Op::ServiceEnabled{"say \"hi\"\\\n\t\x01\x7f\xc2\x85 \xc3\xa9'", false},
       R"(ServiceEnabled { service: "say \"hi\"\\\n\t\u{1}\u{7f}\u{85} é'", on: false })"},
  };
  for (const auto& [op, text] : cases) EXPECT_EQ(to_string(op), text);
}

TEST(AdminOp, CommandLines) {
  const std::pair<Op, const char*> cases[] = {
      {Op::FlushDns{}, "/usr/bin/dscacheutil -flushcache; /usr/bin/killall -HUP mDNSResponder"},
      {Op::RestartBluetooth{}, "/usr/bin/pkill -x bluetoothd; true"},
      {Op::RebuildSpotlight{},
       "/usr/bin/mdutil -E / && { [ ! -d /System/Volumes/Data ] || /usr/bin/mdutil -E "
       "/System/Volumes/Data >/dev/null 2>&1; true; }"},
      {Op::RemoveFontCaches{},
       "/usr/bin/atsutil databases -remove; /usr/bin/atsutil server -shutdown; /usr/bin/atsutil "
       "server -ping"},
      {Op::ServiceEnabled{"Bob's Wi-Fi", true},
       "/usr/sbin/networksetup -setnetworkserviceenabled 'Bob'\\''s Wi-Fi' on"},
      {Op::ServiceEnabled{"Wi-Fi", false}, "/usr/sbin/networksetup -setnetworkserviceenabled 'Wi-Fi' off"},
      {Op::RenewDhcp{"en0"}, "/usr/sbin/ipconfig set 'en0' DHCP"},
      {Op::SetDns{"Wi-Fi", {cloudflare, cloudflare2}},
       "/usr/sbin/networksetup -setdnsservers 'Wi-Fi' 1.1.1.1 1.0.0.1"},
      {Op::SetDns{"Wi-Fi", {}}, "/usr/sbin/networksetup -setdnsservers 'Wi-Fi' Empty"},
      {Op::ProxyState{"Wi-Fi", ProxyKind::web, true}, "/usr/sbin/networksetup -setwebproxystate 'Wi-Fi' on"},
      {Op::ProxyState{"Wi-Fi", ProxyKind::secure_web, false},
       "/usr/sbin/networksetup -setsecurewebproxystate 'Wi-Fi' off"},
      {Op::ProxyState{"Wi-Fi", ProxyKind::socks, false},
       "/usr/sbin/networksetup -setsocksfirewallproxystate 'Wi-Fi' off"},
      {Op::ProxyState{"Wi-Fi", ProxyKind::automatic, false},
       "/usr/sbin/networksetup -setautoproxystate 'Wi-Fi' off"},
  };
  for (const auto& [op, line] : cases) EXPECT_EQ(admin_command_line(op, mac), line) << to_string(op);
}

TEST(AdminOp, CommandLinesUnderASimulatedRootQuoteTheToolPaths) {
  SystemPaths sim("/tmp/it's sim", "/Users/ann");
  EXPECT_EQ(admin_command_line(Op::RenewDhcp{"en0"}, sim),
            "'/tmp/it'\\''s sim/usr/sbin/ipconfig' set 'en0' DHCP");
  EXPECT_EQ(admin_command_line(Op::RebuildSpotlight{}, sim),
            "'/tmp/it'\\''s sim/usr/bin/mdutil' -E / && { [ ! -d '/tmp/it'\\''s sim/System/Volumes/Data' ] "
            "|| '/tmp/it'\\''s sim/usr/bin/mdutil' -E /System/Volumes/Data >/dev/null 2>&1; true; }");
}

TEST(ProxyKind, NamesAndArguments) {
  struct Case {
    ProxyKind kind;
    const char *name, *read, *change;
  };
  const Case cases[] = {
      {ProxyKind::web, "web", "-getwebproxy", "-setwebproxystate"},
      {ProxyKind::secure_web, "secure_web", "-getsecurewebproxy", "-setsecurewebproxystate"},
      {ProxyKind::socks, "socks", "-getsocksfirewallproxy", "-setsocksfirewallproxystate"},
      {ProxyKind::automatic, "auto", "-getautoproxyurl", "-setautoproxystate"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_name(c.kind), c.name);
    EXPECT_EQ(from_name<ProxyKind>(c.name), c.kind);
    EXPECT_EQ(proxy_read_arg(c.kind), c.read);
    EXPECT_EQ(proxy_switch_arg(c.kind), c.change);
  }
  EXPECT_EQ(from_name<ProxyKind>("Web"), std::nullopt);
  EXPECT_EQ(from_name<ProxyKind>("automatic"), std::nullopt);
}

TEST(AdminScript, EscapesForAnAppleScriptString) {
  EXPECT_EQ(admin_script("/usr/bin/true"),
            "do shell script \"/usr/bin/true\" with prompt \"Kolvex needs your password to change "
            "network settings.\" with administrator privileges");
  EXPECT_EQ(admin_script(R"(echo "a\b" 'c')"),
            R"(do shell script "echo \"a\\b\" 'c'" with prompt "Kolvex needs your password to change network settings." with administrator privileges)");
}

TEST(AskpassScript, WritesThePathIntoTheDialogScript) {
  EXPECT_EQ(askpass_script("/var/folders/x/T/kolvex-askpass-42/words.txt"),
            "#!/bin/sh\n"
            "exec /usr/bin/osascript -l JavaScript -e 'var app = Application.currentApplication(); "
            "app.includeStandardAdditions = true;var words = "
            "$.NSString.stringWithContentsOfFileEncodingError(\"/var/folders/x/T/kolvex-askpass-42/"
            "words.txt\", $.NSUTF8StringEncoding, null).js;app.displayDialog(words, {defaultAnswer: "
            "\"\", hiddenAnswer: true, withTitle: \"Kolvex\", withIcon: \"caution\"}).textReturned'\n");
  auto with_backslash = askpass_script("/tmp/a\\b/words.txt");
  ASSERT_TRUE(with_backslash);
  EXPECT_THAT(*with_backslash, ::testing::HasSubstr("(\"/tmp/a\\\\b/words.txt\","));
}

TEST(AskpassScript, RefusesPathsThatCouldLeaveTheQuotedWord) {
  // The script receives the password; a path that ends the shell word or
  // the script string must never be written into it.
  const std::string cases[] = {
      "/tmp/it's/words.txt",  "/tmp/\"x\"/words.txt", "/tmp/a\nb/words.txt",
      "/tmp/a\rb/words.txt",  "/tmp/a\x01" "b/words.txt", "/tmp/a\xE2\x80\xA8" "b/words.txt",
      "/tmp/\xFF/words.txt",
  };
  for (const auto& path : cases) {
    auto got = askpass_script(path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().kind(), HostError::Kind::Os);
  }
}

struct Batch {
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
  explicit Batch(bool with_listing = true) {
    if (with_listing) {
      runner->answer("/usr/sbin/networksetup", {"-listnetworkserviceorder"}, RecordingRunner::printed(listing));
    }
  }
  HostResult<void> run(std::vector<Op> ops, bool superuser) {
    return run_admin_ops(AdminContext{*runner, mac, superuser}, ops);
  }
};

TEST(RunAdminOps, EmptyListRunsNothing) {
  Batch b;
  EXPECT_EQ(b.run({}, false), HostResult<void>{});
  EXPECT_TRUE(b.runner->calls().empty());
}

TEST(RunAdminOps, UnknownServiceOrDeviceIsRefusedBeforeAnyPrompt) {
  const std::pair<Op, const char*> cases[] = {
      {Op::ServiceEnabled{"Ethernet", true}, R"(ServiceEnabled { service: "Ethernet", on: true })"},
      {Op::SetDns{"wi-fi", {}}, R"(SetDns { service: "wi-fi", servers: [] })"},
      {Op::ProxyState{"Bluetooth PAN", ProxyKind::web, false},
       R"(ProxyState { service: "Bluetooth PAN", kind: Web, on: false })"},
      {Op::RenewDhcp{"en6"}, R"(RenewDhcp { device: "en6" })"},
      {Op::RenewDhcp{"en0; reboot"}, R"(RenewDhcp { device: "en0; reboot" })"},
  };
  for (const auto& [bad, text] : cases) {
    Batch b;
    EXPECT_EQ(b.run({Op::FlushDns{}, Op::ServiceEnabled{"Wi-Fi", true}, bad}, false),
              fail(HostError::not_found(text)));
    EXPECT_EQ(b.runner->call_lines(),
              std::vector<std::string>{"/usr/sbin/networksetup -listnetworkserviceorder"});
  }
}

TEST(RunAdminOps, ListingFailureIsTheResult) {
  Batch b(false);
  b.runner->answer("/usr/sbin/networksetup", {"-listnetworkserviceorder"}, RecordingRunner::exited(1, "boom"));
  EXPECT_EQ(b.run({Op::FlushDns{}}, true), fail(HostError::os("/usr/sbin/networksetup: exit status: 1")));
  EXPECT_EQ(b.runner->calls().size(), 1u);
}

TEST(RunAdminOps, OneScriptJoinedInListOrder) {
  const std::vector<Op> ops = {Op::ServiceEnabled{"Bob's Wi-Fi", true}, Op::RenewDhcp{"en0"},
                               Op::SetDns{"Wi-Fi", {}}, Op::FlushDns{}};
  const std::string script =
      "/usr/sbin/networksetup -setnetworkserviceenabled 'Bob'\\''s Wi-Fi' on && "
      "/usr/sbin/ipconfig set 'en0' DHCP && "
      "/usr/sbin/networksetup -setdnsservers 'Wi-Fi' Empty && "
      "/usr/bin/dscacheutil -flushcache; /usr/bin/killall -HUP mDNSResponder";
  {
    Batch b;
    b.runner->answer_any("/usr/bin/osascript", RecordingRunner::printed(""));
    EXPECT_EQ(b.run(ops, false), HostResult<void>{});
    auto calls = b.runner->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].program, "/usr/bin/osascript");
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"-e", admin_script(script)}));
  }
  {
    Batch b;
    b.runner->answer_any("/bin/sh", RecordingRunner::printed(""));
    EXPECT_EQ(b.run(ops, true), HostResult<void>{});
    auto calls = b.runner->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].program, "/bin/sh");
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"-c", script}));
  }
}

TEST(RunAdminOps, HowAFailedBatchIsReported) {
  struct Case {
    const char* what;
    RecordingRunner::Answer answer;
    HostResult<void> want;
  };
  const Case cases[] = {
      {"prompt cancelled", RecordingRunner::exited(1, "0:53: execution error: User canceled. (-128)\n"),
       fail(HostError::needs_admin())},
      {"script failed", RecordingRunner::exited(1, "  0:20: execution error: ** Error: unknown **\n\n"),
       fail(HostError::os("0:20: execution error: ** Error: unknown **"))},
      {"failed without a word", RecordingRunner::exited(1),
       fail(HostError::os("/usr/bin/osascript: exit status: 1"))},
      {"killed", RecordingRunner::killed(9), fail(HostError::os("/usr/bin/osascript: signal: 9 (SIGKILL)"))},
      {"cannot start", std::unexpected(std::string("No such file or directory")),
       fail(HostError::os("No such file or directory"))},
      {"invalid UTF-8 in the error", RecordingRunner::exited(1, "bad \xFF byte"),
       fail(HostError::os("bad \xEF\xBF\xBD byte"))},
  };
  for (const auto& c : cases) {
    Batch b;
    b.runner->answer_any("/usr/bin/osascript", c.answer);
    EXPECT_EQ(b.run({Op::RestartBluetooth{}}, false), c.want) << c.what;
  }
}

// The batch executed for real: a real /bin/sh runs the joined script, and
// the stand-in tools log the argument lists they received. Without superuser
// rights the script first goes through the AppleScript string of the
// password prompt, whose stand-in undoes those escapes as osascript does.
TEST(RunAdminOps, HostileServiceNamesReachTheToolsAsOneArgumentEach) {
  const std::vector<std::string> hostile = {
      "Bob's Wi-Fi",
      "$(touch pwned)",
      "`touch pwned`",
      "x; touch pwned",
      "x' ; touch pwned; echo '",
      "'",
      "\"dq\" \\back\\ slash \\\"",
      "$HOME * ? ~ [a]",
      "a && b || c | d > e < f &",
      "\xe2\x80\x8b zero width",
  };
  std::string recorded = "An asterisk (*) denotes that a network service is disabled.\n";
  int n = 1;
  for (const auto& name : hostile) {
    ++n;
    recorded += "(" + std::to_string(n) + ") " + name + "\n(Hardware Port: Wi-Fi, Device: en" +
                std::to_string(n) + ")\n\n";
  }
  std::vector<Op> ops;
  std::vector<std::vector<std::string>> want;
  for (const auto& name : hostile) {
    ops.push_back(Op::ServiceEnabled{name, true});
    ops.push_back(Op::SetDns{name, {cloudflare, cloudflare2}});
    ops.push_back(Op::ProxyState{name, ProxyKind::socks, false});
    want.push_back({"/usr/sbin/networksetup", "-setnetworkserviceenabled", name, "on"});
    want.push_back({"/usr/sbin/networksetup", "-setdnsservers", name, "1.1.1.1", "1.0.0.1"});
    want.push_back({"/usr/sbin/networksetup", "-setsocksfirewallproxystate", name, "off"});
  }
  ops.push_back(Op::RenewDhcp{"en2"});
  want.push_back({"/usr/sbin/ipconfig", "set", "en2", "DHCP"});

  for (bool superuser : {true, false}) {
    testsupport::SimMac sim;
    std::filesystem::remove("pwned");  // left by an earlier failing run
    sim.record("/usr/sbin/networksetup", {"-listnetworkserviceorder"}, recorded);
    sim.record_default("/usr/sbin/networksetup", "");
    sim.record_default("/usr/sbin/ipconfig", "");
    auto runner = sim.runner();
    SystemPaths paths = sim.paths();
    EXPECT_EQ(run_admin_ops(AdminContext{*runner, paths, superuser}, ops), HostResult<void>{});

    auto calls = sim.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), (std::vector<std::string>{"/usr/sbin/networksetup", "-listnetworkserviceorder"}));
    calls.erase(calls.begin());
    if (!superuser) {
      EXPECT_EQ(calls.front().front(), "/usr/bin/osascript");
      calls.erase(calls.begin());
    }
    EXPECT_EQ(calls, want) << (superuser ? "as superuser" : "behind the prompt");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
  }
}

TEST(RunAdminOps, NamesThatCannotBeQuotedSafelyNeverReachTheShell) {
  testsupport::SimMac sim;
  sim.record("/usr/sbin/networksetup", {"-listnetworkserviceorder"},
             "(1) -Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n"
             "(2) Wi\x1b[2JFi\n(Hardware Port: Wi-Fi, Device: en1)\n"
             "(3) Wi\xc2\x85" "Fi\n(Hardware Port: Wi-Fi, Device: en2)\n");
  sim.record_default("/usr/sbin/networksetup", "");
  const std::string refused[] = {"-Wi-Fi", "Wi\x1b[2JFi", "Wi\xc2\x85" "Fi", "Wi\nFi", ""};
  auto runner = sim.runner();
  SystemPaths paths = sim.paths();
  for (const auto& name : refused) {
    auto got = run_admin_ops(AdminContext{*runner, paths, true}, std::vector<Op>{Op::ServiceEnabled{name, false}});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), HostError::Kind::NotFound);
  }
  for (const auto& call : sim.calls()) {
    EXPECT_EQ(call, (std::vector<std::string>{"/usr/sbin/networksetup", "-listnetworkserviceorder"}));
  }
}

}  // namespace
}  // namespace kolvex::platform
