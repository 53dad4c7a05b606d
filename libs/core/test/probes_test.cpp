/*
 * Checks collect_probes, which runs the requested probes on threads of their own and gathers their
 * answers into one ProbeReport. script_all gives a FakeHost an answer for every probe operation,
 * and a test then replaces the handlers it wants to fail, wait or count. Progress collects the ids
 * that finished probes report. Several tests derive the wanted report from a full run, which pins
 * down which operation fills which part. The last ones cover concurrency and the two fatal cases,
 * a probe that throws and a thread that cannot start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <kolvex/core/probes.hpp>
#include <kolvex/testsupport/fake_host.hpp>

namespace kolvex::core {
namespace {

using namespace kolvex::platform;
using testsupport::FakeHost;

// Keep these in ascending order of ProbeId: a test compares the list with the sorted ids from
// Progress.
constexpr ProbeId all_ids[] = {ProbeId::disk,     ProbeId::startup, ProbeId::updates,
                               ProbeId::security, ProbeId::uptime,  ProbeId::browsers};

// Answers every probe operation with a small, fixed record.
void script_all(FakeHost& h) {
  h.on_volumes = [] { return std::vector<Drive>{{"Macintosh HD", 500, 200, true}}; };
  h.on_disk_health = [] { return std::vector<DiskHealth>{{"APPLE SSD", true}}; };
  h.on_junk_size = [](JunkKind k) -> HostResult<JunkArea> {
    // Both numbers depend on the kind, so a swapped record shows. crash_dumps has the value 2 and
    // gives 2 * 10 = 20 and 2.
    return JunkArea{static_cast<std::uint64_t>(k) * 10, static_cast<std::uint64_t>(k)};
  };
  h.on_startup_items = [] {
    return std::vector<StartupEntry>{{"LA:com.a", "A", std::nullopt, false, true}};
  };
  h.on_admin_available = [] { return true; };
  h.on_startup_timings = [] { return std::vector<StartupTiming>{{"a.exe", std::nullopt, 4}}; };
  h.on_update_status = [] { return UpdateStatus{12, false}; };
  h.on_security_status = [] { return SecurityStatus{true, true, std::nullopt, {}}; };
  h.on_installed_apps = [] {
    return std::vector<InstalledApp>{{"0123456789abcdef", "Tool", std::nullopt, 3}};
  };
  h.on_boot_time = []() -> HostResult<std::uint64_t> { return 90'000; };
  h.on_browser_profiles = [] {
    BrowserProfile p;
    p.profile = "Default";
    return std::vector<BrowserProfile>{p};
  };
}

// The callback runs on the probe threads, so a mutex guards the list. fn captures this, and the
// object must therefore outlive the collect_probes call. Tests read seen without the lock only
// after that call has returned, when no probe thread is left.
struct Progress {
  std::mutex m;
  std::vector<ProbeId> seen;
  ProbeProgress fn() {
    return [this](ProbeId id) {
      std::lock_guard g(m);
      seen.push_back(id);
    };
  }
  std::vector<ProbeId> sorted() {
    std::lock_guard g(m);
    auto s = seen;
    std::sort(s.begin(), s.end());
    return s;
  }
};

// An empty id list is a success with a default report, not an error.
TEST(Probes, NoIdsStartsNothing) {
  FakeHost h;
  Progress p;
  auto r = collect_probes(h, {}, p.fn());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, ProbeReport{});
  EXPECT_FALSE(r->admin_available);
  EXPECT_TRUE(h.calls().empty());
  EXPECT_TRUE(p.seen.empty());
}

TEST(Probes, EachProbeMakesItsCallsInOrderAndStoresOnlyItsParts) {
  struct Case {
    ProbeId id;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {ProbeId::disk,
       {"volumes", "disk_health", "junk_size", "junk_size", "junk_size", "junk_size", "junk_size",
        "junk_size"}},
      {ProbeId::startup, {"startup_items", "admin_available", "startup_timings"}},
      {ProbeId::updates, {"update_status"}},
      {ProbeId::security, {"security_status", "installed_apps"}},
      {ProbeId::uptime, {"boot_time"}},
      {ProbeId::browsers, {"browser_profiles"}},
  };
  FakeHost full;
  script_all(full);
  auto everything = collect_probes(full, all_ids, {});
  ASSERT_TRUE(everything);

  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(to_name(c.id)));
    FakeHost h;
    script_all(h);
    Progress p;
    const ProbeId ids[] = {c.id};
    auto r = collect_probes(h, ids, p.fn());
    ASSERT_TRUE(r);
    // Compares the whole list, so both the order and an extra call count. For disk that is
    // volumes, disk_health and one junk_size for each of six kinds.
    EXPECT_EQ(h.calls(), c.calls);
    EXPECT_EQ(p.seen, std::vector<ProbeId>{c.id});
    // The parts of this probe equal those of a full run; all others stay empty.
    ProbeReport want;
    switch (c.id) {
      case ProbeId::disk:
        want.drives = everything->drives;
        want.disk_health = everything->disk_health;
        want.junk = everything->junk;
        break;
      case ProbeId::startup:
        want.startup = everything->startup;
        // A plain bool rather than an optional part: script_all answers true, while a report
        // without this probe keeps false.
        want.admin_available = true;
        want.startup_timings = everything->startup_timings;
        break;
      case ProbeId::updates: want.updates = everything->updates; break;
      case ProbeId::security:
        want.security = everything->security;
        want.apps = everything->apps;
        break;
      case ProbeId::uptime: want.uptime_secs = 90'000; break;
      case ProbeId::browsers: want.browsers = everything->browsers; break;
    }
    EXPECT_EQ(*r, want);
  }
  ASSERT_TRUE(everything->junk);
  EXPECT_EQ(everything->junk->size(), 6u);
  EXPECT_EQ(everything->junk->at(2), (JunkPair{JunkKind::crash_dumps, {20, 2}}));
}

TEST(Probes, AFailedOperationLeavesOnlyItsPartAbsent) {
  const HostError errors[] = {HostError::not_found("x"), HostError::unsupported(),
                              HostError::os("boom"), HostError::needs_admin()};
  struct Case {
    const char* what;
    // The handler outlives this call, so each lambda below keeps its own copy of the error.
    std::function<void(FakeHost&, HostError)> break_it;
    std::function<void(ProbeReport&)> expect;  // turns the full report into the wanted one
  };
  const Case cases[] = {
      {"volumes", [](FakeHost& h, HostError e) { h.on_volumes = [e] { return fail(e); }; },
       [](ProbeReport& r) { r.drives.reset(); }},
      {"disk_health",
       [](FakeHost& h, HostError e) { h.on_disk_health = [e] { return fail(e); }; },
       [](ProbeReport& r) { r.disk_health.reset(); }},
      {"every junk kind",
       [](FakeHost& h, HostError e) {
         // When every kind fails, the junk list is present but empty; it is not absent like the
         // other parts.
         h.on_junk_size = [e](JunkKind) -> HostResult<JunkArea> { return fail(e); };
       },
       [](ProbeReport& r) { r.junk = std::vector<JunkPair>{}; }},
      {"junk kinds other than 1 and 3",
       [](FakeHost& h, HostError e) {
         // The return type has to be spelled out, as the two returns differ in type and it could
         // not be deduced. Failed kinds are skipped one by one, and the two that answer keep their
         // order.
         h.on_junk_size = [e](JunkKind k) -> HostResult<JunkArea> {
           if (k == JunkKind::browser_cache || k == JunkKind::recycle_bin) return JunkArea{7, 1};
           return fail(e);
         };
       },
       [](ProbeReport& r) {
         r.junk = std::vector<JunkPair>{{JunkKind::browser_cache, {7, 1}},
                                        {JunkKind::recycle_bin, {7, 1}}};
       }},
      {"startup_items",
       [](FakeHost& h, HostError e) { h.on_startup_items = [e] { return fail(e); }; },
       [](ProbeReport& r) { r.startup.reset(); }},
      {"startup_timings",
       [](FakeHost& h, HostError e) { h.on_startup_timings = [e] { return fail(e); }; },
       [](ProbeReport& r) { r.startup_timings.reset(); }},
      {"update_status",
       [](FakeHost& h, HostError e) { h.on_update_status = [e] { return fail(e); }; },
       [](ProbeReport& r) { r.updates.reset(); }},
      {"security_status",
       [](FakeHost& h, HostError e) { h.on_security_status = [e] { return fail(e); }; },
       [](ProbeReport& r) { r.security.reset(); }},
      {"installed_apps",
       [](FakeHost& h, HostError e) { h.on_installed_apps = [e] { return fail(e); }; },
       [](ProbeReport& r) { r.apps.reset(); }},
      {"boot_time",
       [](FakeHost& h, HostError e) {
         h.on_boot_time = [e]() -> HostResult<std::uint64_t> { return fail(e); };
       },
       [](ProbeReport& r) { r.uptime_secs.reset(); }},
      {"browser_profiles",
       [](FakeHost& h, HostError e) { h.on_browser_profiles = [e] { return fail(e); }; },
       [](ProbeReport& r) { r.browsers.reset(); }},
  };
  FakeHost full;
  script_all(full);
  const ProbeReport everything = *collect_probes(full, all_ids, {});

  for (const auto& c : cases) {
    for (const auto& e : errors) {
      SCOPED_TRACE(std::string(c.what) + ": " + e.display());
      FakeHost h;
      script_all(h);
      // Has to run after script_all, which would otherwise overwrite the broken handler.
      c.break_it(h, e);
      Progress p;
      auto r = collect_probes(h, all_ids, p.fn());
      ASSERT_TRUE(r);
      ProbeReport want = everything;
      c.expect(want);
      EXPECT_EQ(*r, want);
      // A failed operation still lets its probe finish and report, so all six ids arrive whatever
      // the kind of error.
      EXPECT_EQ(p.sorted(), std::vector<ProbeId>(std::begin(all_ids), std::end(all_ids)));
    }
  }
}

// script_all would answer true here, so false shows that the question was not asked. The report
// alone cannot tell this false from a real answer of false.
TEST(Probes, AdminFlagStaysFalseWithoutTheStartupProbe) {
  FakeHost h;
  script_all(h);
  const ProbeId ids[] = {ProbeId::disk, ProbeId::security};
  auto r = collect_probes(h, ids, {});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->admin_available);
  EXPECT_EQ(h.count("admin_available"), 0u);
}

TEST(Probes, RepeatedIdRunsTwiceAndReportsTwice) {
  FakeHost h;
  std::atomic<int> n = 0;
  // Two threads may call this handler at once, so the counter is atomic. Which answer ends up in
  // the report depends on timing, hence 1 or 2 below.
  h.on_update_status = [&] { return UpdateStatus{static_cast<std::uint32_t>(++n), false}; };
  Progress p;
  const ProbeId ids[] = {ProbeId::updates, ProbeId::updates};
  auto r = collect_probes(h, ids, p.fn());
  ASSERT_TRUE(r);
  EXPECT_EQ(p.seen, (std::vector<ProbeId>{ProbeId::updates, ProbeId::updates}));
  EXPECT_EQ(h.count("update_status"), 2u);
  ASSERT_TRUE(r->updates);
  EXPECT_TRUE(r->updates->days_since_update == 1u || r->updates->days_since_update == 2u);
}

// Every probe waits inside the Host until all six are inside at once. Run
// one after another they never would be, and the wait gives up.
TEST(Probes, AllProbesRunAtTheSameTime) {
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  bool gave_up = false;
  auto meet = [&] {
    std::unique_lock lock(m);
    ++inside;
    cv.notify_all();
    // wait_for releases the lock while waiting, which lets the others in, and returns false only
    // if the sixth has not come by the deadline. The 60 seconds keep a serial run from hanging
    // forever.
    if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return inside >= 6; })) gave_up = true;
  };
  FakeHost h;
  script_all(h);
  // One operation is replaced in each of the six probes, so inside counts probes. Meeting in two
  // operations of one probe would spoil the count.
  h.on_volumes = [&] { meet(); return std::vector<Drive>{}; };
  h.on_startup_items = [&] { meet(); return std::vector<StartupEntry>{}; };
  h.on_update_status = [&] { meet(); return UpdateStatus{}; };
  h.on_security_status = [&] { meet(); return SecurityStatus{}; };
  h.on_boot_time = [&]() -> HostResult<std::uint64_t> { meet(); return 1; };
  h.on_browser_profiles = [&] { meet(); return std::vector<BrowserProfile>{}; };
  auto r = collect_probes(h, all_ids, {});
  ASSERT_TRUE(r);
  EXPECT_FALSE(gave_up);
  EXPECT_EQ(inside, 6);
}

TEST(Probes, AThrowingProbeFailsTheCallButTheOthersFinish) {
  for (bool from_progress : {false, true}) {
    SCOPED_TRACE(from_progress ? "progress throws" : "host throws");
    FakeHost h;
    script_all(h);
    std::atomic<bool> finished_browsers = false;
    h.on_browser_profiles = [&] {
      // The delay makes it likely that this probe is still running when the other throws; the flag
      // then shows that collect_probes waited for it.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished_browsers = true;
      return std::vector<BrowserProfile>{};
    };
    if (!from_progress) h.on_update_status = []() -> HostResult<UpdateStatus> {
      throw std::runtime_error("bad");
    };
    Progress p;
    auto inner = p.fn();
    auto r = collect_probes(h, all_ids, [&](ProbeId id) {
      // Throws before inner records the id. With a throwing host the progress call is not reached
      // at all, so updates is missing from the list in both runs.
      if (from_progress && id == ProbeId::updates) throw std::runtime_error("bad");
      inner(id);
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "a scoped thread panicked");
    EXPECT_TRUE(finished_browsers);
    EXPECT_EQ(p.sorted(), (std::vector<ProbeId>{ProbeId::disk, ProbeId::startup, ProbeId::security,
                                                ProbeId::uptime, ProbeId::browsers}));
  }
}

TEST(Probes, AThreadThatCannotStartFailsTheCallAfterTheStartedOnesEnd) {
  FakeHost h;
  script_all(h);
  Progress p;
  int started = 0;
  auto starter = [&](std::function<void()> body) {
    // The failing attempt is counted too: disk and startup start, the third throws. The exception
    // does not leave collect_probes but becomes the error text.
    if (++started == 3) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return ProbeThread::start(std::move(body));
  };
  auto r = collect_probes(h, all_ids, p.fn(), starter);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "failed to spawn thread");
  EXPECT_EQ(started, 3);  // no further start is tried
  // Both started probes have reported by now, so the call waited for them instead of leaving
  // threads behind that still use h and p.
  EXPECT_EQ(p.sorted(), (std::vector<ProbeId>{ProbeId::disk, ProbeId::startup}));
}

}  // namespace
}  // namespace kolvex::core
