#pragma once
#include <atomic>
#include <cstdint>

namespace kolvex::platform {

// Progress of the duplicate search, shared by the whole process: bytes of
// file content read for comparison so far, and bytes to compare in all. Read
// without a lock, so a reader may see the two from slightly different moments.
struct DuplicateProgress {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> stop{false};
};

inline DuplicateProgress& duplicate_progress() {
  static DuplicateProgress progress;
  return progress;
}

}  // namespace kolvex::platform
