#include <kolvex/platform/proxies.hpp>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <kolvex/base/state_file.hpp>
#include <kolvex/testsupport/recording_runner.hpp>

#include "temp_folder.hpp"

namespace kolvex::platform {
namespace {

using testsupport::RecordingRunner;

TEST(ProxyOffFile, ReadsOnlyWellFormedRecords) {
  struct Case {
    std::string text;
    std::optional<std::vector<ProxyOff>> want;
  };
  using V = std::vector<ProxyOff>;
  const Case cases[] = {
      {R"([{"service":"Wi-Fi","kind":"web"},{"service":"Wi-Fi","kind":"auto"}])",
       V{{"Wi-Fi", ProxyKind::web}, {"Wi-Fi", ProxyKind::automatic}}},
      {R"([{"kind":"socks","service":"LAN","note":1}])", V{{"LAN", ProxyKind::socks}}},
      {"[]", V{}},
      {R"([{"service":"Wi-Fi","kind":"ftp"}])", std::nullopt},
      {R"([{"service":"Wi-Fi","kind":"Web"}])", std::nullopt},
      {R"([{"service":"Wi-Fi","kind":"web","kind":"socks"}])", std::nullopt},
      {R"([{"service":"Wi-Fi"}])", std::nullopt},
      {R"([{"service":7,"kind":"web"}])", std::nullopt},
      {R"({"service":"Wi-Fi","kind":"web"})", std::nullopt},
      {R"([["Wi-Fi","web"]])", std::nullopt},
      {"[", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_proxy_off(c.text), c.want) << c.text;
}

TEST(ProxyOffFile, WritesCompactly) {
  EXPECT_EQ(write_proxy_off({{"Bob's \"Wi-Fi\"", ProxyKind::secure_web}, {"LAN", ProxyKind::automatic}}),
            R"([{"service":"Bob's \"Wi-Fi\"","kind":"secure_web"},{"service":"LAN","kind":"auto"}])");
}

class Proxies : public ::testing::Test {
 protected:
  void SetUp() override {
    listing("An asterisk (*) denotes that a network service is disabled.\n"
            "(1) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n\n"
            "(*) Ethernet\n(Hardware Port: Ethernet, Device: en1)\n");
    for (const char* service : {"Wi-Fi", "Ethernet"})
      for (const char* read : {"-getwebproxy", "-getsecurewebproxy", "-getsocksfirewallproxy", "-getautoproxyurl"})
        set_proxy(read, service, false);
    runner.answer_any(tool("/bin/sh"), RecordingRunner::printed(""));
  }
  std::string tool(std::string_view logical) const { return root.path().string() + std::string(logical); }
  void listing(std::string text) {
    runner.answer(tool("/usr/sbin/networksetup"), {"-listnetworkserviceorder"},
                  RecordingRunner::printed(std::move(text)));
  }
  void set_proxy(const char* read, const char* service, bool on) {
    std::string out = std::string(read) == "-getautoproxyurl"
                          ? std::string("URL: http://wpad.example.com/wpad.dat\nEnabled: ") + (on ? "Yes" : "No") + "\n"
                          : std::string("Enabled: ") + (on ? "Yes" : "No") +
                                "\nServer: proxy.example.com\nPort: 8080\nAuthenticated Proxy Enabled: 0\n";
    runner.answer(tool("/usr/sbin/networksetup"), {read, service}, RecordingRunner::printed(out));
  }
  std::vector<std::string> scripts() const {
    std::vector<std::string> out;
    for (const auto& call : runner.calls())
      if (call.program == tool("/bin/sh")) out.push_back(call.args.at(1));
    return out;
  }
  std::string line(const char* flag, const char* service, const char* state) const {
    return "'" + tool("/usr/sbin/networksetup") + "' " + flag + " '" + service + "' " + state;
  }
  std::filesystem::path file() const { return paths.host_path(proxy_off_path("/Users/ann")); }
  std::string file_text() const { return read_file(file()).value_or("<missing>"); }
  void write(std::string_view text) {
    std::filesystem::create_directories(file().parent_path());
    ASSERT_TRUE(write_file_atomic(file(), text, 0644));
  }

  testfs::TempFolder root;
  RecordingRunner runner;
  SystemPaths paths{root.path().string(), "/Users/ann"};
  AdminContext context{runner, paths, true};
};

TEST_F(Proxies, OffRecordsThenSwitchesOffInOneBatch) {
  set_proxy("-getwebproxy", "Wi-Fi", true);
  set_proxy("-getautoproxyurl", "Wi-Fi", true);
  set_proxy("-getsocksfirewallproxy", "Ethernet", true);  // disabled services count too
  ASSERT_TRUE(set_proxies_enabled(context, false));
  EXPECT_EQ(file_text(), R"([{"service":"Wi-Fi","kind":"web"},{"service":"Wi-Fi","kind":"auto"},)"
                         R"({"service":"Ethernet","kind":"socks"}])");
  EXPECT_EQ(scripts(), std::vector<std::string>{line("-setwebproxystate", "Wi-Fi", "off") + " && " +
                                                line("-setautoproxystate", "Wi-Fi", "off") + " && " +
                                                line("-setsocksfirewallproxystate", "Ethernet", "off")});
}

TEST_F(Proxies, OffWithNothingOnTouchesNothing) {
  ASSERT_TRUE(set_proxies_enabled(context, false));
  EXPECT_FALSE(std::filesystem::exists(file()));
  write(R"([{"service":"Wi-Fi","kind":"web"}])");
  ASSERT_TRUE(set_proxies_enabled(context, false));
  EXPECT_EQ(file_text(), R"([{"service":"Wi-Fi","kind":"web"}])");
  EXPECT_TRUE(scripts().empty());
}

TEST_F(Proxies, OnSwitchesBackWhatTheFileListsAndRemovesIt) {
  write(R"([{"service":"Wi-Fi","kind":"secure_web"},{"service":"Ethernet","kind":"auto"}])");
  ASSERT_TRUE(set_proxies_enabled(context, true));
  EXPECT_EQ(scripts(), std::vector<std::string>{line("-setsecurewebproxystate", "Wi-Fi", "on") + " && " +
                                                line("-setautoproxystate", "Ethernet", "on")});
  EXPECT_FALSE(std::filesystem::exists(file()));

  auto again = set_proxies_enabled(context, true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), HostError::not_found("proxy state"));
}

TEST_F(Proxies, OnWithAnEmptyListRemovesTheFileWithoutAPrompt) {
  write("[]");
  ASSERT_TRUE(set_proxies_enabled(context, true));
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(runner.calls().empty());
}

TEST_F(Proxies, ABadFileIsRefusedAndKept) {
  for (std::string text : {R"([{"service":"Wi-Fi","kind":"ftp"}])",
                           R"([{"service":"Wi-Fi","service":"LAN","kind":"web"}])", "not json"}) {
    write(text);
    auto on = set_proxies_enabled(context, true);
    ASSERT_FALSE(on) << text;
    EXPECT_EQ(on.error(), HostError::not_found("proxy state"));
    EXPECT_EQ(file_text(), text);

    // Nor does switching off replace the damaged record with a new one.
    set_proxy("-getwebproxy", "Wi-Fi", true);
    auto off = set_proxies_enabled(context, false);
    EXPECT_FALSE(off) << text;
    EXPECT_EQ(file_text(), text);
    set_proxy("-getwebproxy", "Wi-Fi", false);
  }
  EXPECT_TRUE(scripts().empty());
}

TEST_F(Proxies, OnKeepsTheFileWhenTheBatchFails) {
  write(R"([{"service":"Wi-Fi","kind":"web"}])");
  runner.answer_any(tool("/bin/sh"), RecordingRunner::exited(1, "** Error: The parameters were not valid.\n"));
  auto on = set_proxies_enabled(context, true);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error(), HostError::os("** Error: The parameters were not valid."));
  EXPECT_EQ(file_text(), R"([{"service":"Wi-Fi","kind":"web"}])");
}

TEST_F(Proxies, ASecondSwitchOffKeepsTheFirstRecord) {
  set_proxy("-getwebproxy", "Wi-Fi", true);
  ASSERT_TRUE(set_proxies_enabled(context, false));
  ::chmod(file().c_str(), 0640);

  // Something switched another proxy on before the first change was undone.
  set_proxy("-getwebproxy", "Wi-Fi", false);
  set_proxy("-getsocksfirewallproxy", "Wi-Fi", true);
  ASSERT_TRUE(set_proxies_enabled(context, false));
  EXPECT_EQ(file_text(), R"([{"service":"Wi-Fi","kind":"web"},{"service":"Wi-Fi","kind":"socks"}])");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(scripts().back(), line("-setsocksfirewallproxystate", "Wi-Fi", "off"));

  ASSERT_TRUE(set_proxies_enabled(context, true));
  EXPECT_EQ(scripts().back(), line("-setwebproxystate", "Wi-Fi", "on") + " && " +
                                  line("-setsocksfirewallproxystate", "Wi-Fi", "on"));
}

TEST_F(Proxies, NoHomeFolderIsUnsupported) {
  SystemPaths homeless{root.path().string(), "/var/root"};
  AdminContext c{runner, homeless, true};
  EXPECT_EQ(set_proxies_enabled(c, false).error(), HostError::unsupported());
  EXPECT_EQ(set_proxies_enabled(c, true).error(), HostError::unsupported());
}

}  // namespace
}  // namespace kolvex::platform
