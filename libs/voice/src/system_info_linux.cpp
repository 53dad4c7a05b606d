#include <kolvex/voice/system_info.hpp>

#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace kolvex::voice {

bool cpu_has_voice_features() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
#else
  return false;
#endif
}

int physical_cores() {
  // Distinct (package, core) pairs; /proc/cpuinfo lists every logical CPU.
  std::ifstream in("/proc/cpuinfo");
  std::set<std::pair<std::string, std::string>> cores;
  std::string line, package;
  while (std::getline(in, line)) {
    auto value = [&] {
      const auto colon = line.find(':');
      if (colon == std::string::npos) return std::string();
      const auto start = line.find_first_not_of(" \t", colon + 1);
      return start == std::string::npos ? std::string() : line.substr(start);
    };
    if (line.rfind("physical id", 0) == 0) package = value();
    if (line.rfind("core id", 0) == 0) cores.emplace(package, value());
  }
  return static_cast<int>(cores.size());
}

}  // namespace kolvex::voice
