// The file walks behind the big-file list and the junk measurement, each
// against the standard tool doing the same walk over the same tree.
//
//   platform1_bench
//
// Pairs to read side by side:
//   LargeFiles100k / FindSize100k   large_files over five user folders
//                                   holding 100,000 entries, against
//                                   `find <the five folders> -size +300M`
//   JunkMeasure100k / DuSummary100k junk measurement of one cache folder of
//                                   100,000 files, against `du -s` of it
// Both trees are made once (sparse files, no real disk use) and kept in the
// temporary folder between runs; the first iteration warms the cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <kolvex/platform/junk.hpp>
#include <kolvex/platform/sysinfo.hpp>
#include <kolvex/platform/user_files.hpp>

#include "peer_process.hpp"

using kolvex::bench::run_peer;

namespace {

using namespace kolvex::platform;
namespace fs = std::filesystem;

const std::string base = (fs::temp_directory_path() / "kolvex-plat1-bench").string();
constexpr std::size_t entries = 100'000;

void sparse(const std::string& path, std::uint64_t bytes) {
  std::ofstream(path, std::ios::binary);
  if (::truncate(path.c_str(), static_cast<off_t>(bytes)) != 0) std::abort();
}

// Five user folders, each a tree of folders three levels deep holding
// about 20,000 entries; one file in 2,000 is a 400 MiB sparse file.
const std::string& user_tree() {
  static const std::string root = [] {
    const std::string r = base + "/users";
    const std::string done = r + "/.complete";
    if (fs::exists(done)) return r;
    fs::remove_all(r);
    const char* folders[] = {"Downloads", "Desktop", "Movies", "Documents", "Pictures"};
    std::size_t made = 0;
    for (int f = 0; f < 5; ++f) {
      const std::string top = r + "/Users/ann/" + folders[f];
      for (int a = 0; a < 10; ++a) {
        for (int b = 0; b < 5; ++b) {
          const std::string dir = top + "/p" + std::to_string(a) + "/q" + std::to_string(b) + "/r";
          fs::create_directories(dir);
          made += b == 0 ? 3 : 2;
          for (int i = 0; i < 397; ++i, ++made) {
            const std::string file = dir + "/file" + std::to_string(i) + ".dat";
            sparse(file, made % 2000 == 0 ? (400ull << 20) : 4096 + static_cast<std::uint64_t>(i));
          }
        }
      }
    }
    std::ofstream(done) << made;
    return r;
  }();
  return root;
}

const std::string& cache_tree() {
  static const std::string root = [] {
    const std::string r = base + "/cache";
    const std::string done = base + "/cache.complete";
    if (fs::exists(done)) return r;
    fs::remove_all(r);
    std::size_t made = 0;
    for (int a = 0; made < entries; ++a) {
      const std::string dir = r + "/Data/" + std::to_string(a % 16) + "/" + std::to_string(a);
      fs::create_directories(dir);
      for (int i = 0; i < 250 && made < entries; ++i, ++made) sparse(dir + "/chunk" + std::to_string(i), 8192);
    }
    std::ofstream(done) << made;
    return r;
  }();
  return root;
}

void LargeFiles100k(benchmark::State& state) {
  const SystemPaths paths(user_tree(), "/Users/ann");
  const auto sys = make_system_info();
  const auto roots = user_folders_in("/Users/ann");
  for (auto _ : state) {
    auto files = find_large_files(roots, paths, *sys, *unix_now());
    if (files.empty()) state.SkipWithError("no big file found");
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(LargeFiles100k)->Unit(benchmark::kMillisecond);

void FindSize100k(benchmark::State& state) {
  std::vector<std::string> argv = {"/usr/bin/find"};
  for (auto f : {"Downloads", "Desktop", "Movies", "Documents", "Pictures"})
    argv.push_back(user_tree() + "/Users/ann/" + f);
  argv.insert(argv.end(), {"-size", "+300M"});
  for (auto _ : state)
    if (run_peer(argv) != 0) state.SkipWithError("find failed");
}
BENCHMARK(FindSize100k)->Unit(benchmark::kMillisecond);

void JunkMeasure100k(benchmark::State& state) {
  const std::vector<std::string> locations = {cache_tree()};
  const std::int64_t later = *unix_now() + 2 * 86'400;
  for (auto _ : state) {
    auto area = measure_junk(locations, later);
    if (area.files != entries) state.SkipWithError("unexpected count");
    benchmark::DoNotOptimize(area);
  }
}
BENCHMARK(JunkMeasure100k)->Unit(benchmark::kMillisecond);

void DuSummary100k(benchmark::State& state) {
  for (auto _ : state)
    if (run_peer({"/usr/bin/du", "-s", cache_tree()}) != 0) state.SkipWithError("du failed");
}
BENCHMARK(DuSummary100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
