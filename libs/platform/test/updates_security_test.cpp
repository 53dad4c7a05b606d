#include <kolvex/platform/updates_security.hpp>

#include <gtest/gtest.h>

#include "file_tree.hpp"
#include "scripted_runner.hpp"

namespace kolvex::platform {
namespace {

using testing::FileTree;
using testing::fixture;
using testing::ScriptedRunner;

// 2026-11-20T08:00:00Z, the newest "softwareupdated" install of the fixture
// that is not background data (its XProtect data came later).
constexpr std::int64_t newest = 1'795'161'600;

TEST(InstallHistory, DaysSinceTheNewestSystemUpdate) {
  const std::int64_t now = newest + 3 * 86'400 + 9 * 8'640;  // 3.9 days later
  struct Case {
    std::string bytes;
    std::int64_t now;
    std::optional<std::uint32_t> days;
  };
  const Case cases[] = {
      {fixture("install_history.plist"), now, 3u},
      {fixture("install_history.bplist"), now, 3u},
      {fixture("install_history.plist"), newest - 1, std::nullopt},
      {fixture("install_history_other_only.plist"), now, std::nullopt},
      // Only XProtect and Gatekeeper data since a macOS update 385 days
      // before: the system is that far behind.
      {fixture("install_history_config_data.plist"), now, 385u},
      {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>", now, std::nullopt},
  };
  for (const auto& c : cases) {
    auto status = parse_install_history(c.bytes, c.now);
    ASSERT_TRUE(status) << c.bytes;
    EXPECT_EQ(*status, (UpdateStatus{c.days, false})) << c.bytes;
  }
  EXPECT_FALSE(parse_install_history("garbage", now));
}

TEST(InstallHistory, MissingFileIsAnOsError) {
  FileTree tree;
  auto status = read_update_status(SystemPaths(tree.root(), "/Users/ann"), newest);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), HostError::os("No such file or directory"));
}

TEST(SoftwareUpdate, Titles) {
  EXPECT_EQ(parse_softwareupdate_list(fixture("softwareupdate_list.txt")),
            (std::vector<std::string>{"Safari 18.1", "macOS Ventura 13.7.1", "Command Line Tools for Xcode"}));
  EXPECT_TRUE(parse_softwareupdate_list(fixture("softwareupdate_list_none.txt")).empty());
  EXPECT_EQ(parse_softwareupdate_list("Title: Tool\nTitles: x\n  Title:  , Version: 1\nTitle: Tool\n"),
            (std::vector<std::string>{"Tool", "Tool"}));
}

TEST(SoftwareUpdate, OnlyAToolThatCannotStartFails) {
  ScriptedRunner runner;
  SystemPaths paths("/", "/Users/ann");
  EXPECT_EQ(read_pending_updates(runner, paths).error(), HostError::os("No such file or directory"));
  runner.on("/usr/sbin/softwareupdate", {"--list"}, fixture("softwareupdate_list.txt"), 1, "No network\n");
  EXPECT_EQ(read_pending_updates(runner, paths)->size(), 3u);
}

TEST(Security, GatekeeperAndXProtect) {
  EXPECT_EQ(parse_spctl_status(fixture("spctl_status_enabled.txt")), true);
  EXPECT_EQ(parse_spctl_status(fixture("spctl_status_disabled.txt")), false);
  EXPECT_EQ(parse_spctl_status(""), std::nullopt);

  for (auto bundle : {"/Library/Apple/System/Library/CoreServices/XProtect.bundle",
                      "/System/Library/CoreServices/XProtect.bundle", ""}) {
    FileTree tree;
    if (*bundle) tree.mkdir(bundle);
    SystemPaths paths(tree.root(), "/Users/ann");
    ScriptedRunner runner;
    runner.on(tree.host("/usr/sbin/spctl"), {"--status"}, fixture("spctl_status_disabled.txt"));
    auto status = read_security_status(runner, paths);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (SecurityStatus{*bundle != '\0', false, std::nullopt, {}})) << bundle;
    runner.on(tree.host("/usr/sbin/spctl"), {"--status"}, "");
    EXPECT_EQ(read_security_status(runner, paths).error(), HostError::unsupported());
  }
}

}  // namespace
}  // namespace kolvex::platform
