#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>

#include <kolvex/platform/mac_host.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

#include "stability.hpp"
#include "system_harness.hpp"

using namespace kolvex::app;
using kolvex::app::testing::SystemHarness;
using kolvex::platform::CrashReport;
using kolvex::platform::fail;
using kolvex::platform::HostError;
using kolvex::platform::HostResult;
using kolvex::platform::StabilityKind;

namespace {

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;

constexpr auto restart = StabilityKind::unexpected_restart;
constexpr auto panic = StabilityKind::blue_screen;
constexpr auto reset = StabilityKind::driver_reset;
constexpr auto hw = StabilityKind::hardware_error;
constexpr auto disk = StabilityKind::disk_error;
constexpr auto crash = StabilityKind::app_crash;
constexpr auto hang = StabilityKind::app_hang;

// A report written `ago` seconds before kNow.
CrashReport at(StabilityKind kind, std::int64_t ago, std::optional<std::string> name = std::nullopt) {
  return CrashReport{std::move(name), static_cast<std::uint64_t>(kNow - ago), kind};
}

// `n` closings of one application, an hour apart, starting `from` seconds ago.
std::vector<CrashReport> closings(const std::string& app, int n, std::int64_t from = kHour) {
  std::vector<CrashReport> out;
  for (int i = 0; i < n; ++i) out.push_back(at(i % 2 ? hang : crash, from + i * kHour, app));
  return out;
}

std::vector<CrashReport> join(std::initializer_list<std::vector<CrashReport>> parts) {
  std::vector<CrashReport> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// "kind@age:app" per event, newest first.
std::string describe(const std::vector<StabilityEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    if (!out.empty()) out += ",";
    out += std::string(kolvex::platform::to_name(e.kind)) + "@" + std::to_string(kNow - e.at);
    if (e.app) out += ":" + *e.app;
  }
  return out;
}

std::string groups(const std::vector<CrashReport>& reports) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& g : analyse_reports(reports, kNow).groups) out.push_back(to_json(g));
  return out.dump();
}

}  // namespace

TEST(Stability, DuplicateReportsOfOneEventAreMerged) {
  struct Case {
    const char* what;
    std::vector<CrashReport> reports;
    const char* want;
  } cases[] = {
      {"panic after restart", {at(restart, 100), at(panic, 400)}, "blue_screen@100"},
      {"panic before restart", {at(panic, 100), at(restart, 400)}, "blue_screen@100"},
      {"restart then panic, listed oldest first", {at(panic, 400), at(restart, 100)}, "blue_screen@100"},
      {"two restarts", {at(restart, 100), at(restart, 700)}, "unexpected_restart@100"},
      {"restart kinds 601 s apart", {at(restart, 100), at(panic, 701)}, "unexpected_restart@100,blue_screen@701"},
      {"same app 600 s apart", {at(crash, 0, "Mail"), at(crash, 600, "Mail")}, "app_crash@0:Mail"},
      {"same app 601 s apart", {at(crash, 0, "Mail"), at(crash, 601, "Mail")}, "app_crash@0:Mail,app_crash@601:Mail"},
      {"different apps", {at(crash, 0, "Mail"), at(crash, 1, "Notes")}, "app_crash@0:Mail,app_crash@1:Notes"},
      {"names differ in case", {at(crash, 0, "Mail"), at(crash, 1, "mail")}, "app_crash@0:Mail,app_crash@1:mail"},
      {"crash and hang of one app", {at(crash, 0, "Mail"), at(hang, 1, "Mail")}, "app_crash@0:Mail,app_hang@1:Mail"},
      {"two nameless reports of one kind", {at(crash, 0), at(crash, 5)}, "app_crash@0"},
      {"a nameless and a named report", {at(crash, 0), at(crash, 5, "Mail")}, "app_crash@0,app_crash@5:Mail"},
      {"an app crash is no restart", {at(restart, 0), at(crash, 5)}, "unexpected_restart@0,app_crash@5"},
      // Each report is held against the kept ones, not against the one it
      // was dropped for: no chains.
      {"no chains", {at(crash, 0, "Mail"), at(crash, 500, "Mail"), at(crash, 1000, "Mail")},
       "app_crash@0:Mail,app_crash@1000:Mail"},
      {"equal times keep the given order", {at(crash, 9, "B"), at(crash, 9, "A"), at(crash, 1, "C")},
       "app_crash@1:C,app_crash@9:B,app_crash@9:A"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(merge_reports(c.reports)), c.want) << c.what;
}

TEST(Stability, WindowsCountFromTheirNewerEnd) {
  struct Case {
    std::int64_t ago;
    const char* last30;  // counted app crashes
    const char* prev30;
    bool in_timeline;
  } cases[] = {
      {-1, "0", "0", false},  // dated later than now
      {0, "1", "0", true},
      {30 * kDay - 1, "1", "0", true},
      {30 * kDay, "0", "1", true},
      {60 * kDay - 1, "0", "1", true},
      {60 * kDay, "0", "0", true},
      {90 * kDay - 1, "0", "0", true},
      {90 * kDay, "0", "0", false},
  };
  for (const auto& c : cases) {
    auto json = to_json(analyse_reports({at(crash, c.ago, "Mail")}, kNow));
    EXPECT_EQ(json["last30"]["app_crashes"].dump(), c.last30) << c.ago;
    EXPECT_EQ(json["prev30"]["app_crashes"].dump(), c.prev30) << c.ago;
    EXPECT_EQ(json["timeline"].size(), c.in_timeline ? 1u : 0u) << c.ago;
  }
}

TEST(Stability, GroupsComeBackInFixedOrder) {
  struct Case {
    const char* what;
    std::vector<CrashReport> reports;
    const char* want;
  } cases[] = {
      {"nothing", {}, "[]"},
      {"one driver reset", {at(reset, kHour)}, "[]"},
      {"two driver resets", {at(reset, kHour), at(reset, 10 * kDay)},
       R"([{"id":"video_driver","resets":2,"crashes":0,"confidence":"confirmed"}])"},
      {"panic 23 hours after a reset", {at(panic, kHour), at(reset, 24 * kHour)},
       R"([{"id":"video_driver","resets":1,"crashes":1,"confidence":"probable"}])"},
      {"restart a day before a reset", {at(reset, kHour), at(restart, kHour + kDay)},
       R"([{"id":"video_driver","resets":1,"crashes":1,"confidence":"probable"}])"},
      {"panic just over a day after a reset", {at(panic, kHour), at(reset, kHour + kDay + 1)},
       R"([{"id":"restarts","restarts":0,"blue_screens":1,"confidence":"unknown"}])"},
      {"a reset just before the 30 days", {at(panic, 30 * kDay - 100), at(reset, 30 * kDay + 100)},
       R"([{"id":"restarts","restarts":0,"blue_screens":1,"confidence":"unknown"}])"},
      {"one unexpected restart", {at(restart, kHour)}, "[]"},
      {"two unexpected restarts", {at(restart, kHour), at(restart, 3 * kDay)},
       R"([{"id":"restarts","restarts":2,"blue_screens":0,"confidence":"unknown"}])"},
      {"one panic", {at(panic, kHour)}, R"([{"id":"restarts","restarts":0,"blue_screens":1,"confidence":"unknown"}])"},
      {"hardware error", {at(hw, kHour)}, R"([{"id":"hardware","errors":1,"confidence":"confirmed"}])"},
      {"two disk errors", {at(disk, kHour), at(disk, 2 * kHour)}, "[]"},
      {"three disk errors", {at(disk, kHour), at(disk, 2 * kHour), at(disk, 3 * kHour)},
       R"([{"id":"disk","errors":3,"confidence":"confirmed"}])"},
      {"three disk errors, one of them older", {at(disk, kHour), at(disk, 2 * kHour), at(disk, 31 * kDay)}, "[]"},
      {"app closed twice", closings("Mail", 2), "[]"},
      {"app closed three times", closings("Mail", 3), R"([{"id":"app_closing","app":"Mail","count":3,"confidence":"confirmed"}])"},
      {"nameless closings", {at(crash, kHour), at(crash, 2 * kHour), at(crash, 3 * kHour)}, "[]"},
      {"top three apps, ties by name",
       join({closings("Notes", 3), closings("Photos", 9), closings("Mail", 5), closings("Mai", 5), closings("Xcode", 4)}),
       R"([{"id":"app_closing","app":"Photos","count":9,"confidence":"confirmed"},)"
       R"({"id":"app_closing","app":"Mai","count":5,"confidence":"confirmed"},)"
       R"({"id":"app_closing","app":"Mail","count":5,"confidence":"confirmed"}])"},
      {"every group",
       join({closings("Mail", 3), {at(restart, 20 * kDay), at(restart, 25 * kDay), at(reset, 2 * kDay),
                                   at(reset, 3 * kDay), at(disk, kHour), at(disk, 2 * kHour), at(disk, 3 * kHour),
                                   at(hw, 5 * kDay)}}),
       R"([{"id":"hardware","errors":1,"confidence":"confirmed"},)"
       R"({"id":"disk","errors":3,"confidence":"confirmed"},)"
       R"({"id":"video_driver","resets":2,"crashes":0,"confidence":"confirmed"},)"
       R"({"id":"restarts","restarts":2,"blue_screens":0,"confidence":"unknown"},)"
       R"({"id":"app_closing","app":"Mail","count":3,"confidence":"confirmed"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(groups(c.reports), c.want) << c.what;
}

TEST(Stability, TimelineHoldsTheFiftyNewest) {
  std::vector<CrashReport> reports;
  for (int i = 59; i >= 0; --i) reports.push_back(at(crash, i * kDay + kHour, "App" + std::to_string(i)));
  auto report = analyse_reports(reports, kNow);
  ASSERT_EQ(report.timeline.size(), 50u);
  EXPECT_EQ(kNow - report.timeline.front().at, kHour);
  EXPECT_EQ(report.timeline.back().app, "App49");
}

TEST(Stability, CommandWritesTheReportOrNull) {
  SystemHarness h;
  EXPECT_EQ(h.call("stability"), "null");  // unsupported: no home folder
  h.host->on_crash_reports = [] { return fail(HostError::os("/Library/Logs: permission denied")); };
  EXPECT_EQ(h.call("stability"), "null");

  const std::string zero =
      R"({"restarts":0,"blue_screens":0,"driver_resets":0,"hardware_errors":0,"disk_errors":0,"app_crashes":0,"app_hangs":0})";
  h.host->on_crash_reports = [] { return HostResult<std::vector<CrashReport>>(std::vector<CrashReport>{}); };
  EXPECT_EQ(h.call("stability"), R"({"last30":)" + zero + R"(,"prev30":)" + zero + R"(,"groups":[],"timeline":[]})");

  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto panic_at = static_cast<std::uint64_t>(now - kHour);
  const auto hang_at = static_cast<std::uint64_t>(now - 2 * kDay);
  h.host->on_crash_reports = [&] {
    return HostResult<std::vector<CrashReport>>(std::vector<CrashReport>{
        {"Kolvex \"beta\"", hang_at, hang}, {std::nullopt, panic_at, panic}});
  };
  EXPECT_EQ(h.call("stability"),
            R"({"last30":{"restarts":0,"blue_screens":1,"driver_resets":0,"hardware_errors":0,"disk_errors":0,"app_crashes":0,"app_hangs":1},"prev30":)" +
                zero +
                R"(,"groups":[{"id":"restarts","restarts":0,"blue_screens":1,"confidence":"unknown"}],"timeline":[{"kind":"blue_screen","at":)" +
                std::to_string(panic_at) + R"(,"app":null},{"kind":"app_hang","at":)" + std::to_string(hang_at) +
                R"(,"app":"Kolvex \"beta\""}]})");
  EXPECT_EQ(h.host->count("crash_reports"), 4u);
}

// From the report files of a simulated Mac to the page's answer.
TEST(Stability, OnTheSimulatedMac) {
  kolvex::testsupport::SimMac sim;
  SystemHarness h;
  h.managed.state->host = std::make_shared<kolvex::platform::MacHost>(sim.runner(), sim.paths());
  const auto now = std::chrono::system_clock::now();
  auto age = [&](const char* logical, std::chrono::seconds ago) {
    const auto when = std::chrono::time_point_cast<std::chrono::seconds>(now - ago);
    const timespec times[2] = {{when.time_since_epoch().count(), 0}, {when.time_since_epoch().count(), 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, sim.file(logical).c_str(), times, 0), 0) << logical;
    return std::to_string(when.time_since_epoch().count());
  };
  const auto crash_at = age("/Library/Logs/DiagnosticReports/Safari-2026-12-01-101112.ips", std::chrono::hours(2));
  const auto panic_at = age("/Library/Logs/DiagnosticReports/Kernel-2026-12-02-080000.panic", std::chrono::days(40));
  age("/Users/ann/Library/Logs/DiagnosticReports/Photo Studio-2026-12-03-091500.hang", std::chrono::days(91));
  EXPECT_EQ(h.call("stability"),
            R"({"last30":{"restarts":0,"blue_screens":0,"driver_resets":0,"hardware_errors":0,"disk_errors":0,)"
            R"("app_crashes":1,"app_hangs":0},"prev30":{"restarts":0,"blue_screens":1,"driver_resets":0,)"
            R"("hardware_errors":0,"disk_errors":0,"app_crashes":0,"app_hangs":0},"groups":[],"timeline":[)"
            R"({"kind":"app_crash","at":)" + crash_at + R"(,"app":"Safari"},{"kind":"blue_screen","at":)" + panic_at +
                R"(,"app":null}]})");
}
