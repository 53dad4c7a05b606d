#include <kolvex/platform/disks.hpp>

#include <gtest/gtest.h>

#include <kolvex/platform/fake_sysinfo.hpp>

#include "file_tree.hpp"
#include "scripted_runner.hpp"

namespace kolvex::platform {
namespace {

using testing::FileTree;
using testing::fixture;
using testing::ScriptedRunner;

TEST(DiskutilInfo, ReadsTheKeysOfBothForms) {
  struct Case {
    const char* file;
    DiskutilInfo want;
  } cases[] = {
      {"diskutil_info_root.plist", {"Macintosh HD", "APPLE SSD AP0512Q", "Verified", true}},
      {"diskutil_info_root.bplist", {"Macintosh HD", "APPLE SSD AP0512Q", "Verified", true}},
      {"diskutil_info_failing_hdd.plist", {"   ", "ST1000LM024 HN-M101MBB", "Failing", false}},
      {"diskutil_info_no_smart.plist", {" Work Disk ", std::nullopt, "Not Supported", true}},
  };
  for (const auto& c : cases) {
    auto info = parse_diskutil_info(fixture(c.file));
    ASSERT_TRUE(info) << c.file;
    EXPECT_EQ(*info, c.want) << c.file;
  }
}

TEST(DiskutilInfo, RefusesWhatIsNotADictionary) {
  const char* bad[] = {
      "",
      "Could not find disk: /\n",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>VolumeName</key>",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_diskutil_info(text)) << text;
}

TEST(DiskutilInfo, AKeyOfAnotherTypeCountsAsMissing) {
  auto info = parse_diskutil_info(
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>VolumeName</key><integer>7</integer>"
      "<key>SMARTStatus</key><true/><key>SolidState</key><string>yes</string></dict></plist>");
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, DiskutilInfo{});
  EXPECT_EQ(volume_display_name(info), "Macintosh HD");
  EXPECT_EQ(disk_health_from(*info), (DiskHealth{"Built-in disk", std::nullopt}));
}

TEST(Volumes, NameAndHealthRules) {
  struct Case {
    std::optional<std::string> volume, media, smart;
    std::string name, disk;
    std::optional<bool> healthy;
  } cases[] = {
      {"Macintosh HD", "APPLE SSD", "Verified", "Macintosh HD", "APPLE SSD", true},
      {" \t", "", "Failing", "Macintosh HD", "", false},
      {"  Data  ", std::nullopt, "Not Supported", "  Data  ", "Built-in disk", std::nullopt},
      {std::nullopt, "X", "verified", "Macintosh HD", "X", std::nullopt},
  };
  for (const auto& c : cases) {
    DiskutilInfo info{c.volume, c.media, c.smart, std::nullopt};
    EXPECT_EQ(volume_display_name(info), c.name);
    EXPECT_EQ(disk_health_from(info), (DiskHealth{c.disk, c.healthy}));
  }
  EXPECT_EQ(volume_display_name(std::nullopt), "Macintosh HD");
}

TEST(Volumes, FreeSpacePrefersThePositiveImportantCapacity) {
  const VolumeStats stats{1000, 300, 4096};
  struct Case {
    std::optional<std::int64_t> important;
    std::uint64_t free;
  } cases[] = {{std::nullopt, 300 * 4096}, {0, 300 * 4096}, {-5, 300 * 4096}, {5'000'000, 5'000'000}};
  for (const auto& c : cases) {
    auto d = drive_from("Macintosh HD", stats, c.important);
    EXPECT_EQ(d, (Drive{"Macintosh HD", 1000 * 4096, c.free, true}));
  }
}

TEST(Volumes, AsksTheDataVolumeWhenItExistsElseTheRoot) {
  for (bool data_volume : {true, false}) {
    FileTree tree;
    if (data_volume) tree.mkdir("/System/Volumes/Data");
    SystemPaths paths(tree.root(), "/Users/ann");
    ScriptedRunner runner;
    // diskutil fails but still prints a dictionary: its values are used.
    runner.on(tree.host("/usr/sbin/diskutil"), {"info", "-plist", "/"}, fixture("diskutil_info_no_smart.plist"), 1);
    FakeSysInfo sys;
    sys.volume = VolumeStats{100, 40, 512};
    auto drives = read_volumes(runner, paths, sys);
    ASSERT_TRUE(drives);
    EXPECT_EQ(*drives, (std::vector<Drive>{{" Work Disk ", 51200, 20480, true}}));
    EXPECT_EQ(sys.last_volume_path, data_volume ? tree.host("/System/Volumes/Data") : tree.host("/"));
  }
}

TEST(Volumes, FailsOnlyWhenTheStatisticsFail) {
  FileTree tree;
  SystemPaths paths(tree.root(), "/Users/ann");
  ScriptedRunner runner;  // no diskutil at all
  FakeSysInfo sys;
  sys.volume = VolumeStats{10, 5, 4096};
  auto drives = read_volumes(runner, paths, sys);
  ASSERT_TRUE(drives);
  EXPECT_EQ(drives->at(0).letter, "Macintosh HD");
  sys.volume.reset();
  sys.volume_error = "Permission denied";
  EXPECT_EQ(read_volumes(runner, paths, sys).error(), HostError::os("Permission denied"));
}

TEST(DiskHealthOp, UnsupportedWithoutADictionary) {
  FileTree tree;
  SystemPaths paths(tree.root(), "/Users/ann");
  ScriptedRunner runner;
  EXPECT_EQ(read_disk_health(runner, paths).error(), HostError::unsupported());
  runner.on_any(tree.host("/usr/sbin/diskutil"), "Could not find disk: /\n", 1);
  EXPECT_EQ(read_disk_health(runner, paths).error(), HostError::unsupported());
  runner.on_any(tree.host("/usr/sbin/diskutil"), fixture("diskutil_info_failing_hdd.plist"));
  auto health = read_disk_health(runner, paths);
  ASSERT_TRUE(health);
  EXPECT_EQ(*health, (std::vector<DiskHealth>{{"ST1000LM024 HN-M101MBB", false}}));
}

}  // namespace
}  // namespace kolvex::platform
