// What the command runner costs over starting a program by hand, and how it
// copes with a program that prints a lot.
//
//   runner_bench
//
// Pairs to read side by side:
//   RunCommandTrue / BareSpawnTrue       run_command on /bin/true against a
//                                        bare posix_spawn + waitpid
//   RunCommand100MB / CatToDevNull100MB  run_command on `cat` of a 100 MB text
//                                        file (captured and decoded as UTF-8)
//                                        against the shell pipeline
//                                        `cat file | cat >/dev/null`
//   RunTool100MB                         the same capture without decoding
//   PopenRead100MB                       the usual hand-made capture: popen
//                                        and fread into a std::string
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <kolvex/platform/runners.hpp>

extern char** environ;

namespace {

using namespace kolvex::platform;

const SystemPaths mac("/", "/Users/ann");
constexpr std::size_t big = 100u * 1024 * 1024;

// Mostly ASCII with some two- and three-byte characters, like real tool
// output in a translated system.
const std::string& big_file() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "kolvex-runner-bench.txt").string();
    std::error_code ec;
    if (auto size = std::filesystem::file_size(p, ec); !ec && size >= big) return p;
    std::string line = "(1) Caf\xC3\xA9 Wi-Fi \xE2\x80\x94 Hardware Port: Wi-Fi, Device: en0 0123456789\n";
    // Written aside and renamed, so a run beside this one never reads half a file.
    std::string part = p + "." + std::to_string(::getpid());
    {
      std::ofstream f(part, std::ios::binary | std::ios::trunc);
      for (std::size_t n = 0; n < big; n += line.size()) f << line;
    }
    std::filesystem::rename(part, p);
    return p;
  }();
  return path;
}

int spawn_and_wait(const char* program, std::vector<const char*> args) {
  args.insert(args.begin(), program);
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program, nullptr, nullptr, const_cast<char* const*>(args.data()), environ) != 0) {
    return -1;
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return st;
}

void RunCommandTrue(benchmark::State& state) {
  PosixCommandRunner runner;
  for (auto _ : state) {
    auto out = run_command(runner, mac, "/bin/true", {"x"});
    if (!out) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(RunCommandTrue)->Unit(benchmark::kMicrosecond);

void BareSpawnTrue(benchmark::State& state) {
  for (auto _ : state) {
    if (spawn_and_wait("/bin/true", {"x"}) != 0) state.SkipWithError("run failed");
  }
}
BENCHMARK(BareSpawnTrue)->Unit(benchmark::kMicrosecond);

void RunCommand100MB(benchmark::State& state) {
  PosixCommandRunner runner;
  const std::string file = big_file();
  for (auto _ : state) {
    auto out = run_command(runner, mac, "/bin/cat", {file});
    if (!out || out->size() < big) state.SkipWithError("short output");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big));
}
BENCHMARK(RunCommand100MB)->Unit(benchmark::kMillisecond);

void RunTool100MB(benchmark::State& state) {
  PosixCommandRunner runner;
  const std::string file = big_file();
  for (auto _ : state) {
    auto out = run_tool(runner, mac, "/bin/cat", {file});
    if (!out || out->out.size() < big) state.SkipWithError("short output");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big));
}
BENCHMARK(RunTool100MB)->Unit(benchmark::kMillisecond);

void PopenRead100MB(benchmark::State& state) {
  const std::string command = "cat '" + big_file() + "'";
  for (auto _ : state) {
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    if (::pclose(f) != 0 || out.size() < big) state.SkipWithError("short output");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big));
}
BENCHMARK(PopenRead100MB)->Unit(benchmark::kMillisecond);

void CatToDevNull100MB(benchmark::State& state) {
  const std::string script = "cat '" + big_file() + "' | cat >/dev/null";
  for (auto _ : state) {
    if (spawn_and_wait("/bin/sh", {"-c", script.c_str()}) != 0) state.SkipWithError("run failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big));
}
BENCHMARK(CatToDevNull100MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
