#include <gtest/gtest.h>

#include <kolvex/platform/fake_audio_hardware.hpp>
#include <kolvex/platform/mac_host.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

#include "system_harness.hpp"

using kolvex::app::testing::SystemHarness;
using kolvex::platform::AudioDevice;
using kolvex::platform::AudioPrinterStatus;
using kolvex::platform::DiskCheck;
using kolvex::platform::fail;
using kolvex::platform::HostError;
using kolvex::platform::HostResult;
using kolvex::platform::RepairPart;
using kolvex::platform::RepairState;
using kolvex::platform::SystemPage;
using kolvex::platform::Website;

namespace {

constexpr const char* kEmptyStatus =
    R"({"available":[],"print_jobs":null,"print_error":false,"spooler_stopped":false,"muted":null,)"
    R"("volume":null,"audio_stopped":false,"sound_outputs":null,"sound_devices":[],"update_days":null,)"
    R"("printer_online":null})";

// The Host errors a policy-E command shows word for word.
struct ErrorCase {
  HostError error;
  const char* text;
};
const ErrorCase kErrors[] = {
    {HostError::unsupported(), "error: not supported on this platform"},
    {HostError::needs_admin(), "error: needs administrator rights"},
    {HostError::os("/usr/bin/lp: lp: Error - no default destination available."),
     "error: os error: /usr/bin/lp: lp: Error - no default destination available."},
    {HostError::not_found("Office_Laser"), "error: item not found: Office_Laser"},
};

}  // namespace

TEST(RepairStatus, WritesTheStatusInItsKeyOrderWithTheDemoFlag) {
  AudioPrinterStatus busy;
  busy.available = {RepairPart::shell, RepairPart::disk_check, RepairPart::print_queue, RepairPart::sound_device};
  busy.print_jobs = 3;
  busy.print_error = true;
  busy.muted = true;
  busy.volume = 100;
  busy.sound_outputs = 2;
  busy.sound_devices = {{"BuiltInSpeakerDevice", "MacBook Pro Speakers", true},
                        {"AB-CD \"Desk\"", "Desk \\ Speakers", false}};
  busy.printer_online = false;

  AudioPrinterStatus quiet;  // empty queue, no default printer, one output
  quiet.available = {RepairPart::print_queue};
  quiet.print_jobs = 0;
  quiet.muted = false;
  quiet.volume = 0;
  quiet.sound_outputs = 1;
  quiet.sound_devices = {{"BuiltInSpeakerDevice", "Speakers", true}};

  struct Case {
    AudioPrinterStatus status;
    bool demo;
    std::string want;
  } cases[] = {
      {busy, false,
       R"({"status":{"available":["shell","disk_check","print_queue","sound_device"],"print_jobs":3,)"
       R"("print_error":true,"spooler_stopped":false,"muted":true,"volume":100,"audio_stopped":false,)"
       R"("sound_outputs":2,"sound_devices":[{"id":"BuiltInSpeakerDevice","name":"MacBook Pro Speakers",)"
       R"("default":true},{"id":"AB-CD \"Desk\"","name":"Desk \\ Speakers","default":false}],)"
       R"("update_days":null,"printer_online":false},"demo":false})"},
      {quiet, true,
       R"({"status":{"available":["print_queue"],"print_jobs":0,"print_error":false,"spooler_stopped":false,)"
       R"("muted":false,"volume":0,"audio_stopped":false,"sound_outputs":1,"sound_devices":[{"id":)"
       R"("BuiltInSpeakerDevice","name":"Speakers","default":true}],"update_days":null,"printer_online":null},)"
       R"("demo":true})"},
  };
  for (const auto& c : cases) {
    SystemHarness h;
    h.managed.state->demo = c.demo;
    h.host->on_audio_printer_status = [&]() -> HostResult<AudioPrinterStatus> { return c.status; };
    EXPECT_EQ(h.call("repair_status"), c.want);
  }
}

TEST(RepairStatus, OnlyUnsupportedBecomesTheEmptyStatus) {
  for (bool demo : {false, true}) {
    SystemHarness h;
    h.managed.state->demo = demo;
    EXPECT_EQ(h.call("repair_status"),
              std::string(R"({"status":)") + kEmptyStatus + R"(,"demo":)" + (demo ? "true" : "false") + "}");
  }
  for (const auto& e : kErrors) {
    if (e.error.kind() == HostError::Kind::Unsupported) continue;
    SystemHarness h;
    h.host->on_audio_printer_status = [&]() -> HostResult<AudioPrinterStatus> { return fail(e.error); };
    EXPECT_EQ(h.call("repair_status"), e.text);
  }
}

TEST(CheckDisk, VerdictsAndFailures) {
  struct Case {
    HostResult<DiskCheck> verdict;
    const char* want;
  } cases[] = {
      {DiskCheck::ok, "true"},
      {DiskCheck::problem, "false"},
      // Undetermined is neither healthy nor broken.
      {DiskCheck::unknown, "error: os error: disk check"},
      {fail(HostError::needs_admin()), "error: needs administrator rights"},
      {fail(HostError::os("disk check")), "error: os error: disk check"},
      {fail(HostError::unsupported()), "error: not supported on this platform"},
  };
  for (const auto& c : cases) {
    SystemHarness h;
    h.host->on_verify_system_disk = [&] { return c.verdict; };
    EXPECT_EQ(h.call("check_disk"), c.want);
  }
}

// The commands that take no argument and answer null once the system acted.
TEST(SystemRepairs, ActionsAnswerNullOrTheHostErrorText) {
  struct Command {
    const char* name;
    const char* operation;
    std::function<void(SystemHarness&, std::function<HostResult<void>()>)> script;
  } commands[] = {
      {"print_test_page", "print_test_text", [](auto& h, auto f) { h.host->on_print_test_text = f; }},
      {"restart_computer", "restart_system", [](auto& h, auto f) { h.host->on_restart_system = f; }},
      {"system_repair_start", "start_system_file_repair",
       [](auto& h, auto f) { h.host->on_start_system_file_repair = f; }},
  };
  for (const auto& c : commands) {
    SystemHarness h;
    c.script(h, [] { return HostResult<void>{}; });
    EXPECT_EQ(h.call(c.name), "null") << c.name;
    EXPECT_EQ(h.host->calls(), std::vector<std::string>{c.operation}) << c.name;
    for (const auto& e : kErrors) {
      c.script(h, [&] { return HostResult<void>(fail(e.error)); });
      EXPECT_EQ(h.call(c.name), e.text) << c.name;
    }
  }
}

TEST(SystemRepairs, RepairStateForms) {
  struct Case {
    HostResult<RepairState> state;
    const char* want;
  } cases[] = {
      {RepairState{RepairState::State::idle, false}, R"({"state":"idle"})"},
      // A stray result on an unfinished repair is not shown.
      {RepairState{RepairState::State::running, true}, R"({"state":"running"})"},
      {RepairState{RepairState::State::done, true}, R"({"state":"done","ok":true})"},
      {RepairState{RepairState::State::done, false}, R"({"state":"done","ok":false})"},
      {fail(HostError::unsupported()), "error: not supported on this platform"},
  };
  for (const auto& c : cases) {
    SystemHarness h;
    h.host->on_system_file_repair_state = [&] { return c.state; };
    EXPECT_EQ(h.call("system_repair_state"), c.want);
  }
}

TEST(OpenPages, EveryIdReachesTheHostAsItself) {
  SystemHarness h;
  std::vector<SystemPage> pages;
  std::vector<Website> sites;
  h.host->on_open_settings_page = [&](SystemPage p) -> HostResult<void> {
    pages.push_back(p);
    return {};
  };
  h.host->on_open_program_site = [&](Website s) -> HostResult<void> {
    sites.push_back(s);
    return {};
  };
  for (auto i = 0; i <= static_cast<int>(SystemPage::app_store); ++i) {
    auto page = static_cast<SystemPage>(i);
    ASSERT_EQ(h.call("open_system_page", {{"page", kolvex::platform::to_name(page)}}), "null");
    ASSERT_EQ(pages.back(), page);
  }
  for (auto i = 0; i <= static_cast<int>(Website::speedtest); ++i) {
    auto site = static_cast<Website>(i);
    ASSERT_EQ(h.call("open_website", {{"site", kolvex::platform::to_name(site)}}), "null");
    ASSERT_EQ(sites.back(), site);
  }
}

TEST(OpenPages, HostFailuresAreTheirTexts) {
  SystemHarness h;
  h.host->on_open_settings_page = [](SystemPage p) -> HostResult<void> {
    if (p == SystemPage::troubleshoot || p == SystemPage::recovery) return fail(HostError::unsupported());
    return fail(HostError::os("/usr/bin/open: LSOpenURLsWithRole() failed with error -10814."));
  };
  h.host->on_open_program_site = [](Website) -> HostResult<void> { return fail(HostError::needs_admin()); };
  EXPECT_EQ(h.call("open_system_page", {{"page", "troubleshoot"}}), "error: not supported on this platform");
  EXPECT_EQ(h.call("open_system_page", {{"page", "recovery"}}), "error: not supported on this platform");
  EXPECT_EQ(h.call("open_system_page", {{"page", "chrome_reset"}}),
            "error: os error: /usr/bin/open: LSOpenURLsWithRole() failed with error -10814.");
  EXPECT_EQ(h.call("open_website", {{"site", "speedtest"}}), "error: needs administrator rights");
}

TEST(OpenPages, BadArgumentsAreRefusedBeforeAnythingOpens) {
  const std::string site_ids = "`adwcleaner`, `malwarebytes`, `ublock_origin`, `wiztree`, `crystaldiskinfo`, `speedtest`";
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string want;
  } cases[] = {
      {"open_website", nlohmann::json::object(),
       "invalid args `site` for command `open_website`: command open_website missing required key site"},
      {"open_website", {{"page", "speedtest"}},
       "invalid args `site` for command `open_website`: command open_website missing required key site"},
      {"open_website", {{"site", "google"}},
       "invalid args `site` for command `open_website`: unknown variant `google`, expected one of " + site_ids},
      {"open_website", {{"site", "Speedtest"}},
       "invalid args `site` for command `open_website`: unknown variant `Speedtest`, expected one of " + site_ids},
      {"open_website", {{"site", ""}},
       "invalid args `site` for command `open_website`: unknown variant ``, expected one of " + site_ids},
      {"open_website", {{"site", 5}}, "invalid args `site` for command `open_website`: invalid type: integer `5`, expected enum"},
      {"open_website", {{"site", nullptr}}, "invalid args `site` for command `open_website`: invalid type: null, expected enum"},
      {"open_system_page", nlohmann::json::object(),
       "invalid args `page` for command `open_system_page`: command open_system_page missing required key page"},
      {"open_system_page", {{"page", {"wifi"}}},
       "invalid args `page` for command `open_system_page`: invalid type: sequence, expected enum"},
  };
  for (const auto& c : cases) {
    SystemHarness h;
    h.host->on_open_settings_page = [](SystemPage) -> HostResult<void> { return {}; };
    h.host->on_open_program_site = [](Website) -> HostResult<void> { return {}; };
    EXPECT_EQ(h.call(c.command, c.args), "error: " + c.want);
    EXPECT_TRUE(h.host->calls().empty()) << c.args.dump();
  }
}

TEST(OpenPages, UnknownPageListsEveryIdInOrder) {
  SystemHarness h;
  auto answer = h.call("open_system_page", {{"page", "control_panel"}});
  EXPECT_EQ(answer.rfind("error: invalid args `page` for command `open_system_page`: unknown variant `control_panel`, "
                         "expected one of `windows_update`, `windows_security`, `storage_settings`, ",
                         0),
            0u)
      << answer;
  EXPECT_TRUE(answer.ends_with("`wifi_sign_in`, `app_store`")) << answer;
  EXPECT_TRUE(h.host->calls().empty());
}

TEST(RunningBrowsers, IdsOfTheRunningBrowsersOrTheHostErrorText) {
  using kolvex::platform::Browser;
  struct Case {
    HostResult<std::vector<Browser>> open;
    const char* want;
  } cases[] = {
      {std::vector<Browser>{}, "[]"},
      {std::vector<Browser>{Browser::chrome, Browser::firefox, Browser::safari}, R"(["chrome","firefox","safari"])"},
      {std::vector<Browser>{Browser::edge, Browser::brave, Browser::opera}, R"(["edge","brave","opera"])"},
      {fail(HostError::os("/usr/bin/pgrep: Cannot get process list")),
       "error: os error: /usr/bin/pgrep: Cannot get process list"},
      {fail(HostError::unsupported()), "error: not supported on this platform"},
  };
  for (const auto& c : cases) {
    SystemHarness h;
    h.host->on_open_browsers = [&] { return c.open; };
    EXPECT_EQ(h.call("running_browsers"), c.want);
  }
}

TEST(RepairCommands, MissingStateIsTheShellsErrorForEveryCommand) {
  for (auto name : {"repair_status", "check_disk", "print_test_page", "restart_computer", "system_repair_start",
                    "system_repair_state", "running_browsers"}) {
    SystemHarness h;
    h.managed.state.reset();
    EXPECT_EQ(h.call(name), std::string("error: state not managed for field `state` on command `") + name +
                                "`. You must call `.manage()` before using this command");
  }
}

// The whole road on the simulated Mac: its tools run as real child processes.
namespace {

struct SimRepair {
  kolvex::testsupport::SimMac sim;
  SystemHarness h;

  explicit SimRepair(std::vector<kolvex::platform::FakeAudioHardware::Device> outputs = {}) {
    auto audio = std::make_shared<kolvex::platform::FakeAudioHardware>();
    audio->list = std::move(outputs);
    if (!audio->list.empty()) audio->default_id = audio->list.front().id;
    kolvex::platform::MacHostConfig config;
    config.superuser = [] { return false; };
    config.audio = audio;
    h.managed.state->host = std::make_shared<kolvex::platform::MacHost>(sim.runner(), sim.paths(), config);
  }
};

}  // namespace

TEST(RepairOnSimulatedMac, StatusOfPrintersAndSound) {
  SimRepair one({{.id = 41, .uid = "BuiltInSpeakerDevice", .name = "MacBook Pro Speakers"}});
  EXPECT_EQ(one.h.call("repair_status"),
            R"({"status":{"available":["shell","dns","bluetooth","search_index","font_cache","open_with",)"
            R"("disk_check","print_queue","sound_on"],"print_jobs":3,"print_error":true,"spooler_stopped":false,)"
            R"("muted":false,"volume":50,"audio_stopped":false,"sound_outputs":1,"sound_devices":[{"id":)"
            R"("BuiltInSpeakerDevice","name":"MacBook Pro Speakers","default":true}],"update_days":null,)"
            R"("printer_online":false},"demo":false})");

  SimRepair none;
  none.sim.record("/usr/bin/lpstat", {"-o"}, "");
  none.sim.record("/usr/bin/lpstat", {"-d"}, "no system default destination\n");
  auto answer = none.h.call("repair_status");
  EXPECT_NE(answer.find(R"("print_jobs":0,"print_error":false,)"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("sound_outputs":null,"sound_devices":[],"update_days":null,"printer_online":null})"),
            std::string::npos)
      << answer;
}

TEST(RepairOnSimulatedMac, CheckDiskAndARefusedPasswordPrompt) {
  SimRepair ok;
  EXPECT_EQ(ok.h.call("check_disk"), "true");

  SimRepair refused;
  refused.sim.record("/usr/sbin/diskutil", {"verifyVolume", "/"},
                     "Started file system verification on disk3s1 (Macintosh HD - Data)\n"
                     "Verifying file system\n"
                     "Error: -69842: Couldn't open device\n"
                     "Underlying error: 1: Operation not permitted; you might need to run this command with "
                     "permission to access the device\n",
                     1);
  refused.sim.record_default("/usr/bin/osascript", "", 1, "0:144: execution error: User canceled. (-128)\n");
  EXPECT_EQ(refused.h.call("check_disk"), "error: needs administrator rights");
}

TEST(RepairOnSimulatedMac, PagesAndSitesAreOpenedWithTheSystemsOpenTool) {
  SimRepair mac;
  EXPECT_EQ(mac.h.call("open_system_page", {{"page", "printers"}}), "null");
  EXPECT_EQ(mac.h.call("open_website", {{"site", "ublock_origin"}}), "null");
  EXPECT_EQ(mac.h.call("open_system_page", {{"page", "recovery"}}), "error: not supported on this platform");
  EXPECT_EQ(mac.h.call("open_system_page", {{"page", "Printers"}}).rfind("error: invalid args `page`", 0), 0u);
  EXPECT_EQ(mac.sim.calls(),
            (std::vector<std::vector<std::string>>{
                {"/usr/bin/open", "x-apple.systempreferences:com.apple.Print-Scan-Settings.extension"},
                {"/usr/bin/open", "https://ublockorigin.com"}}));
}

TEST(RepairOnSimulatedMac, TestPageAndRestartRunTheirTools) {
  SimRepair mac;
  mac.sim.record_default("/usr/bin/lp", "request id is Office_Laser-15 (1 file(s))\n");
  mac.sim.record_default("/usr/bin/osascript", "");
  EXPECT_EQ(mac.h.call("print_test_page"), "null");
  EXPECT_EQ(mac.h.call("restart_computer"), "null");
  auto calls = mac.sim.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::vector<std::string>{"/usr/bin/lp"});
  EXPECT_EQ(calls[1].front(), "/usr/bin/osascript");

  // A printer that refuses the job is a failure, never a quiet success.
  SimRepair refused;
  refused.sim.record_default("/usr/bin/lp", "", 1, "lp: Error - no default destination available.\n");
  EXPECT_EQ(refused.h.call("print_test_page").rfind("error: os error: ", 0), 0u);
}
