// The full check against a host whose six probes take known times, side by
// side with the slowest of those probes run alone. The probes run at once,
// so the check should take about as long as its slowest probe.
//
//   check_bench [--benchmark_repetitions=N]
//
// Prints Google Benchmark's table, then "full check / slowest probe alone".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include <kolvex/base/events.hpp>
#include <kolvex/core/checks.hpp>
#include <kolvex/core/probes.hpp>
#include <kolvex/testsupport/fake_host.hpp>

namespace {

using namespace std::chrono_literals;
using namespace kolvex::platform;
using kolvex::testsupport::FakeHost;

// Per-probe totals: disk 20+10+6*5 = 60 ms, startup 15+0+30 = 45 ms,
// updates 30 ms, security 25+25 = 50 ms, uptime 5 ms, browsers 80 ms.
void script(FakeHost& h) {
  h.delay("volumes", 20ms);
  h.delay("disk_health", 10ms);
  h.delay("junk_size", 5ms);
  h.delay("startup_items", 15ms);
  h.delay("startup_timings", 30ms);
  h.delay("update_status", 30ms);
  h.delay("security_status", 25ms);
  h.delay("installed_apps", 25ms);
  h.delay("boot_time", 5ms);
  h.delay("browser_profiles", 80ms);

  h.on_volumes = [] { return std::vector<Drive>{{"Macintosh HD", 500'000'000'000, 9'000'000'000, true}}; };
  h.on_disk_health = [] { return std::vector<DiskHealth>{{"APPLE SSD", true}}; };
  h.on_junk_size = [](JunkKind) -> HostResult<JunkArea> { return JunkArea{400'000'000, 900}; };
  h.on_startup_items = [] {
    std::vector<StartupEntry> out;
    for (const char* n : {"Steam", "Spotify", "Zoom", "Discord", "Dropbox", "Widget", "Skype"}) {
      out.push_back({std::string("LA:com.") + n, n, std::nullopt, false, true});
    }
    return out;
  };
  h.on_update_status = [] { return UpdateStatus{40, false}; };
  h.on_security_status = [] { return SecurityStatus{true, true, std::nullopt, {}}; };
  h.on_installed_apps = [] {
    return std::vector<InstalledApp>{{"0123456789abcdef", "Tool", std::nullopt, 3}};
  };
  h.on_boot_time = []() -> HostResult<std::uint64_t> { return 900'000; };
  h.on_browser_profiles = [] {
    BrowserProfile p;
    p.profile = "Default";
    p.search_host = "www.google.com";
    for (int i = 0; i < 40; ++i) p.notify_sites.push_back("https://s" + std::to_string(i) + ".example:443,*");
    return std::vector<BrowserProfile>{p};
  };
}

void BM_FullCheck(benchmark::State& state) {
  FakeHost host;
  script(host);
  kolvex::NullSink sink;
  for (auto _ : state) {
    auto report = kolvex::core::run_full_check(host, sink, false);
    if (!report) state.SkipWithError(report.error().c_str());
    benchmark::DoNotOptimize(report);
  }
}

void BM_SlowestProbeAlone(benchmark::State& state) {
  FakeHost host;
  script(host);
  const kolvex::core::ProbeId ids[] = {kolvex::core::ProbeId::browsers};
  for (auto _ : state) {
    auto report = kolvex::core::collect_probes(host, ids, {});
    benchmark::DoNotOptimize(report);
  }
}

BENCHMARK(BM_FullCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_SlowestProbeAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// Keeps the mean real time of each benchmark to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      auto& [sum, n] = times_[r.run_name.function_name];
      sum += r.GetAdjustedRealTime();
      ++n;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto mean = [&](const char* name) {
      auto it = times_.find(name);
      return it == times_.end() || it->second.second == 0 ? 0.0
                                                          : it->second.first / it->second.second;
    };
    double full = mean("BM_FullCheck"), slowest = mean("BM_SlowestProbeAlone");
    if (slowest > 0) {
      std::printf("full check %.2f ms / slowest probe alone %.2f ms = %.3f (sum of probes 270 ms)\n",
                  full, slowest, full / slowest);
    }
  }

 private:
  std::map<std::string, std::pair<double, int>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
