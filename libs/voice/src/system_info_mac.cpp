#include <kolvex/voice/system_info.hpp>

#include <sys/sysctl.h>

#include <cstdint>

namespace kolvex::voice {

namespace {
bool sysctl_flag(const char* name) {
  std::int32_t v = 0;
  size_t len = sizeof v;
  return sysctlbyname(name, &v, &len, nullptr, 0) == 0 && v != 0;
}
}  // namespace

bool cpu_has_voice_features() {
  X86Features x86;
  if constexpr (build_arch() == CpuArch::x86_64)
    x86 = {sysctl_flag("hw.optional.avx2_0"), sysctl_flag("hw.optional.fma"), sysctl_flag("hw.optional.f16c")};
  return voice_features_ok(build_arch(), x86);
}

int physical_cores() {
  std::int32_t v = 0;
  size_t len = sizeof v;
  if (sysctlbyname("hw.physicalcpu", &v, &len, nullptr, 0) != 0) return 0;
  return v;
}

}  // namespace kolvex::voice
