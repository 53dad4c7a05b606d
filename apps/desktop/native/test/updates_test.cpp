#include <gtest/gtest.h>

#include <kolvex/platform/mac_host.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

#include "system_harness.hpp"

using kolvex::app::testing::SystemHarness;
using kolvex::platform::BackupStatus;
using kolvex::platform::fail;
using kolvex::platform::HostError;
using kolvex::platform::HostResult;
using kolvex::platform::OutdatedApp;
using kolvex::platform::ProcessInfo;
using kolvex::platform::UserFolder;

TEST(UpdateCommands, WriteTheHostsListsInOrderAndEscaped) {
  SystemHarness h;
  h.host->on_pending_system_updates = [] {
    return std::vector<std::string>{"macOS Sonoma 14.7.2", R"(Safari "18.2" \ beta)", "Mise à jour réseau"};
  };
  h.host->on_outdated_apps = [] {
    return std::vector<OutdatedApp>{{"brew.firefox", "firefox", "132.0", "133.0.3"},
                                    {"brew.visual-studio-code", "visual-studio-code", "1.95.3", "1.96.0"}};
  };
  h.host->on_processes = [] {
    return std::vector<ProcessInfo>{{"Google Chrome", "Google Chrome", 100, 4294967295u},
                                    {R"(Ann's "Édition")", R"(Ann's "Édition")", 0, 800}};
  };
  EXPECT_EQ(h.call("system_updates"), R"(["macOS Sonoma 14.7.2","Safari \"18.2\" \\ beta","Mise à jour réseau"])");
  EXPECT_EQ(h.call("app_updates"),
            R"([{"id":"brew.firefox","name":"firefox","version":"132.0","available":"133.0.3"},)"
            R"({"id":"brew.visual-studio-code","name":"visual-studio-code","version":"1.95.3","available":"1.96.0"}])");
  EXPECT_EQ(h.call("heavy_apps"),
            R"([{"id":"Google Chrome","name":"Google Chrome","cpu_pct":100,"mem_mb":4294967295},)"
            R"({"id":"Ann's \"Édition\"","name":"Ann's \"Édition\"","cpu_pct":0,"mem_mb":800}])");

  h.host->on_pending_system_updates = [] { return std::vector<std::string>{}; };
  h.host->on_outdated_apps = [] { return std::vector<OutdatedApp>{}; };
  h.host->on_processes = [] { return std::vector<ProcessInfo>{}; };
  for (const char* name : {"system_updates", "app_updates", "heavy_apps"}) EXPECT_EQ(h.call(name), "[]") << name;
}

// Not supported (no package manager, no tool) is an empty list; anything
// else is the failure the owner has to see.
TEST(UpdateCommands, UnsupportedIsEmptyAndOtherFailuresAreTheirText) {
  struct Case {
    HostError error;
    const char* want;
  } cases[] = {
      {HostError::unsupported(), "[]"},
      {HostError::os("softwareupdate: exit status: 1"), "error: os error: softwareupdate: exit status: 1"},
      {HostError::needs_admin(), "error: needs administrator rights"},
      {HostError::not_found("brew"), "error: item not found: brew"},
  };
  SystemHarness h;
  for (const auto& c : cases) {
    h.host->on_pending_system_updates = [&]() -> HostResult<std::vector<std::string>> { return fail(c.error); };
    h.host->on_outdated_apps = [&]() -> HostResult<std::vector<OutdatedApp>> { return fail(c.error); };
    h.host->on_processes = [&]() -> HostResult<std::vector<ProcessInfo>> { return fail(c.error); };
    for (const char* name : {"system_updates", "app_updates", "heavy_apps"})
      EXPECT_EQ(h.call(name), c.want) << name << " / " << c.error.display();
  }
}

TEST(BackupCommand, WritesTheStatusOrNull) {
  struct Case {
    HostResult<BackupStatus> status;
    const char* want;
  } cases[] = {
      {BackupStatus{{UserFolder::desktop, UserFolder::documents}, true},
       R"({"cloud_folders":["desktop","documents"],"system_backup":true})"},
      {BackupStatus{{}, false}, R"({"cloud_folders":[],"system_backup":false})"},
      // tmutil could not run: the cloud folders are still known
      {BackupStatus{{UserFolder::documents}, std::nullopt}, R"({"cloud_folders":["documents"],"system_backup":null})"},
      {fail(HostError::unsupported()), "null"},
      {fail(HostError::os("no home folder")), "null"},
      {fail(HostError::needs_admin()), "null"},
      {fail(HostError::not_found("/Users/ann")), "null"},
  };
  SystemHarness h;
  for (const auto& c : cases) {
    h.host->on_backup_status = [&] { return c.status; };
    EXPECT_EQ(h.call("backup"), c.want);
  }
}

namespace {

// The id of the UUID 564d4f1c-2b8e-4f0a-9c3d-7e6a5b4c3d2e. Written out so that
// a changed salt or digest shows here: the web API knows computers by it.
constexpr const char* ann_id = R"("cc21d9c94dd1cd8daea9f69c1bc0f691600f5dcb6b540773901e61fa01e15ec9")";

}  // namespace

TEST(DeviceIdCommand, OneIdPerComputerHoweverTheUuidIsWritten) {
  struct Case {
    const char* what;
    std::string uuid;
    const char* want;
  } cases[] = {
      {"bare", "564d4f1c-2b8e-4f0a-9c3d-7e6a5b4c3d2e", ann_id},
      {"upper case, as macOS prints it", "564D4F1C-2B8E-4F0A-9C3D-7E6A5B4C3D2E", ann_id},
      {"blanks and a line break", "  564D4F1C-2B8E-4F0A-9C3D-7E6A5B4C3D2E\r\n", ann_id},
      {"Unicode white space", "\u00a0\u3000564d4f1c-2b8e-4f0a-9c3d-7e6a5b4c3d2e\u2028\u0085", ann_id},
      {"32 digits without hyphens", "564d4f1c2b8e4f0a9c3d7e6a5b4c3d2e",
       R"("7e95aba825dcc335129cf073a43c941595927ac1e0e86b73a1fa280319ce114b")"},
      {"non-ASCII capitals", "\u00c4564D4F1C-2B8E-4F0A-9C3D-7E6A5B4C3D2E",
       R"("a612b3a3a795daa9d85eb7d5a901e932caa25c8e9a934cf78cb6feaae956e067")"},
      // Too short to be a UUID: hashing it would hand many computers one id.
      {"empty", "", "null"},
      {"only white space", " \t\n\u00a0", "null"},
      {"31 characters, padded to 36", "  564d4f1c-2b8e-4f0a-9c3d-7e6a5b4   ", "null"},
      {"32 bytes but 16 characters", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "null"},
  };
  SystemHarness h;
  for (const auto& c : cases) {
    h.host->on_hardware_uuid = [&] { return c.uuid; };
    EXPECT_EQ(h.call("device_id"), c.want) << c.what;
  }
}

TEST(DeviceIdCommand, NullWhenTheUuidCannotBeRead) {
  SystemHarness h;
  for (const auto& e : {HostError::unsupported(), HostError::os("ioreg: exit status: 1"), HostError::needs_admin(),
                        HostError::not_found("IOPlatformUUID")}) {
    h.host->on_hardware_uuid = [&]() -> HostResult<std::string> { return fail(e); };
    EXPECT_EQ(h.call("device_id"), "null") << e.display();
  }
}

// The whole way from the recorded tools of a Mac to the page's answers.
TEST(UpdateCommands, OnTheSimulatedMac) {
  kolvex::testsupport::SimMac sim;
  kolvex::platform::MacHostConfig config;
  config.superuser = [] { return false; };
  config.online_processors = [] { return 4u; };
  SystemHarness h;
  h.managed.state->host = std::make_shared<kolvex::platform::MacHost>(sim.runner(), sim.paths(), config);
  const std::pair<const char*, const char*> cases[] = {
      // ioreg reports 8A3B1C2D-4E5F-6071-8293-A4B5C6D7E8F9
      {"device_id", R"("6942a5ed7ae152d77ec4dc6f717b6b35fba671d05e80e599d2422ea19ed95751")"},
      {"system_updates", R"(["Safari 18.1","macOS Sonoma 14.7.1","Command Line Tools for Xcode"])"},
      {"app_updates", R"([{"id":"brew.firefox","name":"firefox","version":"120.0","available":"121.0"},)"
                      R"({"id":"brew.visual-studio-code","name":"visual-studio-code","version":"","available":"1.85.1"}])"},
      // Photo Studio's own process and its render helper count as one app.
      {"heavy_apps", R"([{"id":"Photo Studio","name":"Photo Studio","cpu_pct":33,"mem_mb":3100},)"
                     R"({"id":"Safari","name":"Safari","cpu_pct":2,"mem_mb":1126}])"},
      {"backup", R"({"cloud_folders":[],"system_backup":true})"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(h.call(name), want) << name;
}
