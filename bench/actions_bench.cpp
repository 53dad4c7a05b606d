// The two file actions against the standard tools doing the same work on the
// same files.
//
//   actions_bench
//
// Pairs to read side by side:
//   RecycleCopies200x50MB / Cmp200x50MB   files.recycle_copies apply of 200
//                                         copies of one 50 MB file (each
//                                         compared in full with the file
//                                         that stays, then moved to the
//                                         Trash), against `cmp -s` run on
//                                         the same 200 pairs
//   RecyclePlan100k / FindSize100k        files.recycle plan (the walk of
//                                         the big-files list) over five user
//                                         folders holding 100,000 entries,
//                                         against `find <the folders>
//                                         -size +300M`
// The files are made once and kept in the temporary folder between runs
// (about 10 GB for the copies; delete kolvex-actions-bench afterwards). The
// copies are put back, untimed, after each apply.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <kolvex/actions/action.hpp>
#include <kolvex/platform/file_id.hpp>
#include <kolvex/platform/mac_host.hpp>

#include "peer_process.hpp"

using kolvex::bench::run_peer;

namespace {

using namespace kolvex::platform;
namespace fs = std::filesystem;
using nlohmann::json;

const std::string base = (fs::temp_directory_path() / "kolvex-actions-bench").string();
constexpr int copies = 200;
constexpr std::uint64_t copy_bytes = 50ull << 20;

// The system root of the copies: one 50 MB file of random bytes in
// Downloads and 200 byte-for-byte copies of it in Documents.
const std::string& copies_root() {
  static const std::string root = [] {
    const std::string r = base + "/copies";
    if (fs::exists(r + "/.complete")) return r;
    fs::remove_all(r);
    fs::create_directories(r + "/Users/ann/Downloads");
    fs::create_directories(r + "/Users/ann/Documents");
    fs::create_directories(r + "/Users/ann/.Trash");
    {
      std::vector<std::uint64_t> block(copy_bytes / 8);
      std::mt19937_64 rng(7);
      for (auto& w : block) w = rng();
      std::ofstream(r + "/Users/ann/Downloads/keeper.bin", std::ios::binary)
          .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(copy_bytes));
    }
    for (int i = 0; i < copies; ++i) {
      fs::copy_file(r + "/Users/ann/Downloads/keeper.bin", r + "/Users/ann/Documents/copy" + std::to_string(i) + ".bin");
    }
    std::ofstream(r + "/.complete") << copies;
    return r;
  }();
  return root;
}

FileEntry entry(const std::string& logical) {
  FileEntry f;
  f.path = logical;
  f.name = fs::path(logical).filename().string();
  f.id = file_id(logical);
  return f;
}

// The real MacHost over the bench root; only the duplicates result, which a
// search would have left behind, is given.
class BenchHost final : public MacHost {
 public:
  BenchHost(const std::string& root, DuplicateGroup group)
      : MacHost(std::make_shared<PosixCommandRunner>(), SystemPaths(root, "/Users/ann")), group_(std::move(group)) {}
  HostResult<std::vector<DuplicateGroup>> last_duplicates() override { return std::vector<DuplicateGroup>{group_}; }

 private:
  DuplicateGroup group_;
};

const kolvex::actions::Action& action(std::string_view id) {
  return *kolvex::actions::find_action(kolvex::actions::builtin_actions(), id);
}

void RecycleCopies200x50MB(benchmark::State& state) {
  const std::string& root = copies_root();
  DuplicateGroup group;
  group.files.push_back(entry("/Users/ann/Downloads/keeper.bin"));
  json ids = json::array();
  for (int i = 0; i < copies; ++i) {
    group.files.push_back(entry("/Users/ann/Documents/copy" + std::to_string(i) + ".bin"));
    ids.push_back(group.files.back().id);
  }
  BenchHost host(root, group);
  const auto& recycle = action("files.recycle_copies");
  for (auto _ : state) {
    auto moved = recycle.apply(json{{"items", ids}}, host);
    if (!moved || (*moved)["moved"].size() != copies) std::abort();
    state.PauseTiming();
    if (!recycle.undo(*moved, host)) std::abort();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * copies * static_cast<std::int64_t>(copy_bytes));
}

void Cmp200x50MB(benchmark::State& state) {
  const std::string& root = copies_root();
  for (auto _ : state) {
    for (int i = 0; i < copies; ++i) {
      if (run_peer({"/usr/bin/cmp", "-s", root + "/Users/ann/Downloads/keeper.bin",
                    root + "/Users/ann/Documents/copy" + std::to_string(i) + ".bin"}) != 0) {
        std::abort();
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * copies * static_cast<std::int64_t>(copy_bytes));
}

// Five user folders of about 20,000 entries each, three levels deep; one
// file in 2,000 is a 400 MiB sparse file.
const std::string& walk_root() {
  static const std::string root = [] {
    const std::string r = base + "/walk";
    if (fs::exists(r + "/.complete")) return r;
    fs::remove_all(r);
    std::size_t made = 0;
    for (const char* folder : {"Downloads", "Desktop", "Movies", "Documents", "Pictures"}) {
      for (int a = 0; a < 10; ++a) {
        for (int b = 0; b < 5; ++b) {
          const std::string dir = r + "/Users/ann/" + folder + "/p" + std::to_string(a) + "/q" + std::to_string(b);
          fs::create_directories(dir);
          for (int i = 0; i < 400; ++i, ++made) {
            const std::string file = dir + "/file" + std::to_string(i) + ".dat";
            std::ofstream(file).close();
            fs::resize_file(file, made % 2000 == 0 ? (400ull << 20) : 4096 + static_cast<std::uint64_t>(i));
          }
        }
      }
    }
    std::ofstream(r + "/.complete") << made;
    return r;
  }();
  return root;
}

void RecyclePlan100k(benchmark::State& state) {
  MacHost host(std::make_shared<PosixCommandRunner>(), SystemPaths(walk_root(), "/Users/ann"));
  auto files = host.large_files();
  if (!files || files->empty()) std::abort();
  json ids = json::array();
  for (std::size_t i = 0; i < files->size() && i < 30; ++i) ids.push_back((*files)[i].id);
  const auto& recycle = action("files.recycle");
  for (auto _ : state) {
    auto lines = recycle.plan(json{{"items", ids}}, host);
    if (!lines || lines->size() != ids.size()) std::abort();
  }
}

void FindSize100k(benchmark::State& state) {
  const std::string home = walk_root() + "/Users/ann/";
  for (auto _ : state) {
    if (run_peer({"/usr/bin/find", home + "Downloads", home + "Desktop", home + "Movies", home + "Documents",
                  home + "Pictures", "-size", "+300M"}) != 0) {
      std::abort();
    }
  }
}

BENCHMARK(RecycleCopies200x50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cmp200x50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RecyclePlan100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FindSize100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
