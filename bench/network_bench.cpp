// Network probes. Two figures, each against a named peer on the same data:
//  - network_status: tool runs against the count its design allows
//    (three per Wi-Fi service, two per wired one, four besides), read
//    through a runner that answers from memory;
//  - a network diagnosis against servers on 127.0.0.1 that never answer,
//    answer one byte at a time or hold the connection: elapsed time
//    against the sum of the waits it is allowed (3 s each).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <kolvex/platform/network_status.hpp>
#include <kolvex/platform/reachability.hpp>

#include "../libs/platform/test/local_servers.hpp"

namespace {

using namespace kolvex::platform;
using kolvex::testnet::TcpServer;
using kolvex::testnet::UdpResponder;

// Answers every tool from memory and counts the runs.
class CountingRunner final : public CommandRunner {
 public:
  CountingRunner(int wifi, int wired) {
    listing_ = "An asterisk (*) denotes that a network service is disabled.\n";
    int n = 1;
    for (int i = 0; i < wifi; ++i, ++n)
      listing_ += "(" + std::to_string(n) + ") Wi-Fi " + std::to_string(i) + "\n(Hardware Port: Wi-Fi, Device: en" +
                  std::to_string(n) + ")\n\n";
    for (int i = 0; i < wired; ++i, ++n)
      listing_ += "(" + std::to_string(n) + ") LAN " + std::to_string(i) + "\n(Hardware Port: Ethernet, Device: en" +
                  std::to_string(n) + ")\n\n";
  }
  std::expected<RunOutput, std::string> run(const std::string& program, const std::vector<std::string>& args,
                                            const RunOptions& = {}) const override {
    runs_.fetch_add(1, std::memory_order_relaxed);
    RunOutput out;
    if (program == "/usr/sbin/networksetup" && args.at(0) == "-listnetworkserviceorder") out.out = listing_;
    else if (program == "/sbin/ifconfig") out.out = "\tinet 192.168.1.20 netmask 0xffffff00 broadcast 192.168.1.255\n\tstatus: active\n";
    else if (program == "/usr/sbin/ipconfig") out.out = "192.168.1.1\n";
    else if (program == "/usr/sbin/networksetup") out.out = "Wi-Fi Power (en0): On\n";
    else if (program == "/sbin/route") out.out = "    gateway: 192.168.1.1\n  interface: en1\n";
    else out.out = "<dictionary> {\n  HTTPEnable : 0\n}\n";
    return out;
  }
  long runs() const { return runs_.load(); }

 private:
  std::string listing_;
  mutable std::atomic<long> runs_{0};
};

void BM_NetworkStatusToolRuns(benchmark::State& state) {
  const int wifi = static_cast<int>(state.range(0));
  const int wired = static_cast<int>(state.range(1));
  CountingRunner runner(wifi, wired);
  SystemPaths paths("/", "/Users/ann");
  long reads = 0;
  for (auto _ : state) {
    auto status = read_network_status(runner, paths);
    benchmark::DoNotOptimize(status);
    ++reads;
  }
  const double per_read = static_cast<double>(runner.runs()) / static_cast<double>(reads);
  const double allowed = 3.0 * wifi + 2.0 * wired + 4.0;
  state.counters["tool_runs"] = per_read;
  state.counters["allowed_runs"] = allowed;
  state.counters["runs_vs_allowed"] = per_read / allowed;
}
BENCHMARK(BM_NetworkStatusToolRuns)->Args({1, 0})->Args({0, 1})->Args({1, 1})->Args({2, 3});

// Servers that hold the prober as long as they can.
void BM_DiagnosisAgainstStallingServers(benchmark::State& state) {
  UdpResponder silent_dns([](int, const std::string&, const sockaddr_in&) {});
  TcpServer drip([](int fd, const std::string&, std::stop_token stop) {
    for (std::size_t i = 0; !stop.stop_requested(); ++i) {
      char c = "HTTP/1.1 200 OK\r\n\r\n"[i % 19];
      if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  TcpServer mute([](int fd, const std::string&, std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) break;
    }
  });
  const Ipv4 loopback{{127, 0, 0, 1}};
  double elapsed = 0;
  int rounds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(resolves_direct("example.com", loopback, silent_dns.port()));
    benchmark::DoNotOptimize(internet_check("127.0.0.1", drip.port()));
    benchmark::DoNotOptimize(internet_check("127.0.0.1", mute.port()));
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++rounds;
  }
  // Each of the three probes waits once: the DNS reply, and the reading of
  // each HTTP reply.
  const double allowed = 3 * std::chrono::duration<double>(kNetworkWait).count();
  state.counters["elapsed_s"] = elapsed / rounds;
  state.counters["allowed_s"] = allowed;
  state.counters["elapsed_vs_allowed"] = elapsed / rounds / allowed;
}
BENCHMARK(BM_DiagnosisAgainstStallingServers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
