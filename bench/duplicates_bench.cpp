// One duplicate search over a prepared tree, for bench/duplicates/run.sh:
//   duplicates_bench <system root> <home (logical)> <groups file>
// Writes the groups found in the form fdupes, jdupes and rmlint print (host
// paths, one per line, a blank line after each group) so the driver can
// compare them, and prints the time and the bytes of the whole-content stage.
#include <chrono>
#include <cstdio>
#include <fstream>

#include <kolvex/platform/duplicate_progress.hpp>
#include <kolvex/platform/duplicates.hpp>
#include <kolvex/platform/sysinfo.hpp>
#include <kolvex/platform/system_paths.hpp>
#include <kolvex/platform/user_files.hpp>

using namespace kolvex::platform;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <system root> <home> <groups file>\n", argv[0]);
    return 2;
  }
  SystemPaths paths(argv[1], std::string(argv[2]));
  auto roots = user_folders(paths);
  if (!roots) {
    std::fprintf(stderr, "home: %s\n", roots.error().display().c_str());
    return 2;
  }
  auto sys = make_system_info();
  const auto start = std::chrono::steady_clock::now();
  auto groups = scan_duplicates(*roots, unix_now().value_or(0), paths, *sys);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!groups) return 1;
  std::ofstream out(argv[3]);
  for (const auto& g : *groups) {
    for (const auto& f : g.files) out << paths.host_path(f.path) << '\n';
    out << '\n';
  }
  std::printf("groups %zu  seconds %.3f  whole-content bytes %llu\n", groups->size(), took.count(),
              static_cast<unsigned long long>(duplicate_progress().total.load()));
  return 0;
}
