#include <kolvex/voice/system_info.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace kolvex::voice {

bool cpu_has_voice_features() {
  X86Features x86;
#if defined(__x86_64__)
  __builtin_cpu_init();
  // F16C straight from CPUID: clang 14 (the fuzzing build) does not know it
  // by name.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
  x86 = {__builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("fma") != 0, f16c};
#endif
  return voice_features_ok(build_arch(), x86);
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
