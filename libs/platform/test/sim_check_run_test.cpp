// A check run and its fixes through MacHost on the simulated Mac: real
// stand-in tools, real files in a private copy of the system root.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include <kolvex/platform/file_id.hpp>
#include <kolvex/platform/mac_host.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

#include "file_tree.hpp"

namespace kolvex::platform {
namespace {

using testsupport::SimMac;

// Two days after the files of the copy were written, so they count as old.
std::int64_t two_days_on() { return *unix_now() + 2 * 86'400; }

MacHost sim_host(const SimMac& sim, std::int64_t now) {
  MacHostConfig config;
  config.superuser = [] { return false; };
  config.temp_folder = [] { return std::string("/var/folders/zz/x9y8/T/"); };
  config.user_id = [] { return 501u; };
  config.now = [now] { return std::optional<std::int64_t>(now); };
  return MacHost(sim.runner(), sim.paths(), config);
}

bool called(const SimMac& sim, const std::vector<std::string>& call) {
  auto calls = sim.calls();
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

TEST(SimCheckRun, ReadsEveryCheckFactForReal) {
  SimMac sim;
  std::filesystem::create_directories(sim.file("/var/folders/zz/x9y8/T/TemporaryItems"));
  testing::FileTree::write_at(sim.file("/var/folders/zz/x9y8/T/TemporaryItems/draft.tmp"), std::string(1000, 't'));
  MacHost host = sim_host(sim, two_days_on());

  auto drives = host.volumes();
  ASSERT_TRUE(drives) << drives.error().display();
  ASSERT_EQ(drives->size(), 1u);
  EXPECT_EQ(drives->at(0).letter, "Macintosh HD");
  EXPECT_TRUE(drives->at(0).is_system);
  EXPECT_GT(drives->at(0).total_bytes, 0u);
  EXPECT_LE(drives->at(0).free_bytes, drives->at(0).total_bytes);

  EXPECT_EQ(host.disk_health(), (std::vector<DiskHealth>{{"APPLE SSD AP0512Q", true}}));

  auto temp = host.junk_size(JunkKind::user_temp);
  ASSERT_TRUE(temp);
  // The temporary folder's draft and the music app's cache chunk at least.
  EXPECT_GE(temp->files, 2u);
  EXPECT_GE(temp->bytes, 1000u + 19u);
  for (auto kind : {JunkKind::update_cache, JunkKind::previous_windows})
    EXPECT_EQ(host.junk_size(kind), (JunkArea{0, 0}));
  for (auto kind : {JunkKind::browser_cache, JunkKind::crash_dumps, JunkKind::recycle_bin})
    EXPECT_TRUE(host.junk_size(kind));

  auto startup = host.startup_items();
  ASSERT_TRUE(startup);
  auto entry = [&](const std::string& id) {
    auto it = std::find_if(startup->begin(), startup->end(), [&](auto& e) { return e.id == id; });
    return it == startup->end() ? std::optional<StartupEntry>() : *it;
  };
  EXPECT_EQ(entry("LA:com.example.sync"),
            (StartupEntry{"LA:com.example.sync", "Photo Studio", std::nullopt, false, false}));
  EXPECT_EQ(entry("LA:com.vendor.helper"),
            (StartupEntry{"LA:com.vendor.helper", "helperd", std::nullopt, true, true}));
  EXPECT_TRUE(called(sim, {"/bin/launchctl", "print-disabled", "gui/501"}));

  auto updates = host.update_status();
  ASSERT_TRUE(updates);
  EXPECT_TRUE(updates->days_since_update.has_value());
  EXPECT_EQ(host.pending_system_updates()->size(), 3u);
  EXPECT_EQ(host.security_status(), (SecurityStatus{true, true, std::nullopt, {}}));

  auto apps = host.installed_apps();
  ASSERT_TRUE(apps);
  auto notes = std::find_if(apps->begin(), apps->end(), [](auto& a) { return a.name == "Notes Pro"; });
  ASSERT_NE(notes, apps->end());
  EXPECT_EQ(notes->id, file_id("/Applications/Notes Pro.app"));
  EXPECT_TRUE(std::none_of(apps->begin(), apps->end(), [](auto& a) { return a.name == "Safari"; }));

  auto up = host.boot_time();
  ASSERT_TRUE(up) << up.error().display();
  EXPECT_GT(*up, 0u);
  EXPECT_EQ(host.hardware_uuid(), "8A3B1C2D-4E5F-6071-8293-A4B5C6D7E8F9");
  EXPECT_EQ(host.machine_name(), "Ann's MacBook Pro");
  EXPECT_EQ(host.verify_system_disk(), DiskCheck::ok);
}

TEST(SimCheckRun, FixesChangeAndRestore) {
  SimMac sim;
  MacHost host = sim_host(sim, two_days_on());

  // Junk: cleaned once, then nothing is left to count.
  auto before = host.junk_size(JunkKind::user_temp);
  auto cleaned = host.clean_junk(JunkKind::user_temp);
  ASSERT_TRUE(before && cleaned);
  EXPECT_EQ(cleaned->files, before->files);
  EXPECT_EQ(cleaned->bytes, before->bytes);
  EXPECT_EQ(host.junk_size(JunkKind::user_temp), (JunkArea{0, 0}));
  EXPECT_TRUE(std::filesystem::is_directory(sim.file("/Users/ann/Library/Caches/com.spotify.client/Data")));

  // Startup: switched off and on through launchd's override.
  ASSERT_TRUE(host.set_startup_item_enabled("LA:com.vendor.helper", false));
  ASSERT_TRUE(host.set_startup_item_enabled("LA:com.vendor.helper", true));
  EXPECT_TRUE(called(sim, {"/bin/launchctl", "disable", "gui/501/com.vendor.helper"}));
  EXPECT_TRUE(called(sim, {"/bin/launchctl", "enable", "gui/501/com.vendor.helper"}));
  EXPECT_EQ(host.set_startup_item_enabled("LA:com.not.there", false), fail(HostError::not_found("LA:com.not.there")));

  // An application into the Trash and back.
  auto moved = host.trash_app(file_id("/Applications/Notes Pro.app"));
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(moved->to, "/Users/ann/.Trash/Notes Pro.app");
  EXPECT_TRUE(std::filesystem::exists(sim.file("/Users/ann/.Trash/Notes Pro.app/Contents/Info.plist")));
  ASSERT_TRUE(host.restore_app(moved->from, moved->to));
  EXPECT_TRUE(std::filesystem::exists(sim.file("/Applications/Notes Pro.app/Contents/Info.plist")));

  // A big download into the Trash and back.
  testing::FileTree::sparse_at(sim.file("/Users/ann/Downloads/Big Movie.mkv"), 400ull << 20);
  auto big = host.large_files();
  ASSERT_TRUE(big);
  auto movie = std::find_if(big->begin(), big->end(), [](auto& f) { return f.name == "Big Movie.mkv"; });
  ASSERT_NE(movie, big->end());
  auto trashed = host.trash_file(*movie);
  ASSERT_TRUE(trashed) << trashed.error().display();
  EXPECT_EQ(*trashed, "/Users/ann/.Trash/Big Movie.mkv");
  ASSERT_TRUE(host.put_back_file(movie->path, *trashed));
  EXPECT_EQ(std::filesystem::file_size(sim.file("/Users/ann/Downloads/Big Movie.mkv")), 400ull << 20);
}

TEST(SimCheckRun, TwoChecksAtOnceOnOneHost) {
  SimMac sim;
  MacHost host = sim_host(sim, two_days_on());
  struct Facts {
    HostResult<std::vector<Drive>> drives = fail(HostError::unsupported());
    HostResult<std::vector<DiskHealth>> health = fail(HostError::unsupported());
    HostResult<std::vector<StartupEntry>> startup = fail(HostError::unsupported());
    std::vector<HostResult<JunkArea>> junk;
    HostResult<std::vector<InstalledApp>> apps = fail(HostError::unsupported());
  };
  auto check = [&](Facts& f) {
    f.drives = host.volumes();
    f.health = host.disk_health();
    for (int k = 0; k <= static_cast<int>(JunkKind::previous_windows); ++k)
      f.junk.push_back(host.junk_size(static_cast<JunkKind>(k)));
    f.startup = host.startup_items();
    f.apps = host.installed_apps();
  };
  Facts a, b;
  {
    std::jthread first([&] { check(a); });
    std::jthread second([&] { check(b); });
  }
  ASSERT_TRUE(a.drives && a.health && a.startup && a.apps);
  EXPECT_EQ(a.health, b.health);
  EXPECT_EQ(a.startup, b.startup);
  EXPECT_EQ(a.junk, b.junk);
  EXPECT_EQ(a.apps, b.apps);
}

}  // namespace
}  // namespace kolvex::platform
