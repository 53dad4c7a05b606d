#pragma once

// The processor family this program was built for. Decisions that depend on
// it take it as a value, so each family's answer can be tested on any build
// machine.
namespace kolvex {

enum class CpuArch { x86_64, arm64, other };

constexpr CpuArch build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return CpuArch::x86_64;
#elif defined(__aarch64__) || defined(__arm64__) || defined(_M_ARM64)
  return CpuArch::arm64;
#else
  return CpuArch::other;
#endif
}

}  // namespace kolvex
