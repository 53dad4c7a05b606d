#pragma once

#include <kolvex/base/cpu_arch.hpp>

namespace kolvex::voice {

// What the speech library was built to use: on x86-64 AVX2, FMA and F16C;
// on arm64 NEON, which every arm64 processor has.
struct X86Features {
  bool avx2 = false, fma = false, f16c = false;
};
constexpr bool voice_features_ok(CpuArch arch, X86Features x86) {
  switch (arch) {
    case CpuArch::arm64: return true;
    case CpuArch::x86_64: return x86.avx2 && x86.fma && x86.f16c;
    case CpuArch::other: return false;
  }
  return false;
}

// This processor can run the speech library as built.
bool cpu_has_voice_features();
// Physical processor cores, or 0 when the system does not say.
int physical_cores();

}  // namespace kolvex::voice
