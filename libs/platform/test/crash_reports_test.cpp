#include <kolvex/platform/crash_reports.hpp>

#include <gtest/gtest.h>

#include "file_tree.hpp"

namespace kolvex::platform {
namespace {

using testing::FileTree;

TEST(CrashReports, NamesAndKinds) {
  struct Case {
    const char* name;
    bool system;
    std::optional<CrashReport> want;
  };
  const auto app = [](const char* n, StabilityKind k) { return CrashReport{std::string(n), 0, k}; };
  const CrashReport panic{std::nullopt, 0, StabilityKind::blue_screen};
  const Case cases[] = {
      {"Safari-2025-03-01-101112.ips", true, app("Safari", StabilityKind::app_crash)},
      {"Safari-2025-03-01-101112.hang", false, app("Safari", StabilityKind::app_hang)},
      {"Final Cut Pro-2025-03-01-101112.ips", true, app("Final Cut Pro", StabilityKind::app_crash)},
      {"Mail-2025-03-01-101112.crash", false, app("Mail", StabilityKind::app_crash)},
      {"Kernel-2025-03-01-101112.ips", true, panic},
      {"panic-full-2025-03-01-101112.0002.panic", true, panic},
      {"panic-base-2025-03-01-101112.ips", true, panic},
      {"Kernel-2025-03-01-101112.ips", false, std::nullopt},
      {"panic-full-2025-03-01-101112.0002.panic", false, std::nullopt},
      {"kernel-2025-03-01-101112.ips", true, app("kernel", StabilityKind::app_crash)},
      {"JetsamEvent-2025-03-01-101112.ips", true, std::nullopt},
      {"ExcUserFault_Finder-2025-03-01-101112.ips", true, std::nullopt},
      {"ResourceCoalition-2025-03-01-101112.ips", true, std::nullopt},
      {"shutdown_stall_2025-03-01-101112.ips", true, std::nullopt},
      {"shutdown_stall-2025-03-01-101112.ips", true, std::nullopt},
      {"Mail.ips", true, std::nullopt},
      {"-2025-03-01-101112.ips", true, std::nullopt},
      {"Mail-2025-03-01.diag", true, std::nullopt},
      {"Mail-2025-03-01.IPS", true, std::nullopt},
      {"Mail-2025-03-01-101112", true, std::nullopt},
      {"Tool-b4-1234-05.crash", true, app("Tool-b4", StabilityKind::app_crash)},
      {"Game.exe-2025-03-01-101112.ips", true, app("Game", StabilityKind::app_crash)},
      {"Mail-2025.ips", true, std::nullopt},
      // Before macOS 12: an underscore before the date, the host name after.
      {"Safari_2019-05-20-101112_Anns-MacBook-Pro.crash", false, app("Safari", StabilityKind::app_crash)},
      {"Final Cut Pro_2020-11-02-093015_iMac.hang", true, app("Final Cut Pro", StabilityKind::app_hang)},
      {"Safari_2009-01-01_112233_my-iMac.crash", false, app("Safari", StabilityKind::app_crash)},
      {"com.apple.WebKit.WebContent_2019-05-20-101112_host.crash", true,
       app("com.apple.WebKit.WebContent", StabilityKind::app_crash)},
      {"Kernel_2019-05-20-101112_host.panic", true, panic},
      {"JetsamEvent_2019-05-20-101112_host.crash", true, std::nullopt},
      {"_2019-05-20-101112_host.crash", true, std::nullopt},
      {"Mail_2019.crash", true, std::nullopt},
      // A host name holding a year of its own: the first mark ends the name.
      {"Safari_2019-05-20-101112_Studio-2021-Mac.crash", false, app("Safari", StabilityKind::app_crash)},
      {"Final Cut Pro_2020-11-02-093015_Mac-2019-Pro.hang", true, app("Final Cut Pro", StabilityKind::app_hang)},
      {"My_2024-Tool-2025-03-01-101112.ips", true, app("My", StabilityKind::app_crash)},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_report_name(c.name, c.system), c.want) << c.name;
}

TEST(CrashReports, ThreeMonthWindowAndFolderOrder) {
  FileTree tree;
  const std::int64_t now = 1'750'000'000;
  const std::string sys = "/Library/Logs/DiagnosticReports/";
  const std::string own = "/Users/ann/Library/Logs/DiagnosticReports/";
  struct File {
    std::string path;
    std::int64_t age;
  };
  const File files[] = {
      {sys + "Old-2025-01-01-000000.ips", 7'776'001},
      {sys + "Edge-2025-01-01-000000.ips", 7'776'000},
      {sys + "Fresh-2025-03-01-000000.ips", 7'775'999},
      {sys + "Future-2025-09-01-000000.hang", -1000},
      {sys + "Kernel-2025-03-01-000000.ips", 10},
      {sys + "notes.txt", 10},
      {own + "Mine-2025-03-01-000000.crash", 10},
      {own + "Kernel-2025-03-01-000000.ips", 10},
  };
  for (const auto& f : files) {
    tree.write(f.path);
    tree.set_mtime(f.path, now - f.age);
  }
  auto reports = list_crash_reports(SystemPaths(tree.root(), "/Users/ann"), "/Users/ann", now);
  // Within a folder the directory's own order holds; compare as sets there.
  ASSERT_EQ(reports.size(), 4u);
  auto has = [&](std::size_t from, std::size_t to, const CrashReport& r) {
    return std::find(reports.begin() + static_cast<long>(from), reports.begin() + static_cast<long>(to), r) !=
           reports.begin() + static_cast<long>(to);
  };
  EXPECT_TRUE(has(0, 3, {"Fresh", static_cast<std::uint64_t>(now - 7'775'999), StabilityKind::app_crash}));
  EXPECT_TRUE(has(0, 3, {"Future", static_cast<std::uint64_t>(now + 1000), StabilityKind::app_hang}));
  EXPECT_TRUE(has(0, 3, {std::nullopt, static_cast<std::uint64_t>(now - 10), StabilityKind::blue_screen}));
  EXPECT_EQ(reports[3], (CrashReport{"Mine", static_cast<std::uint64_t>(now - 10), StabilityKind::app_crash}));

  // A home without report folders gives the system's reports only.
  EXPECT_EQ(list_crash_reports(SystemPaths(tree.root(), "/Users/bob"), "/Users/bob", now).size(), 3u);
  // Nothing at all is an empty list, not an error.
  FileTree empty;
  EXPECT_TRUE(list_crash_reports(SystemPaths(empty.root(), "/Users/ann"), "/Users/ann", now).empty());
}

}  // namespace
}  // namespace kolvex::platform
