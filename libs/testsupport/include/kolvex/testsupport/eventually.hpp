#pragma once
// Waiting in tests for something to happen, never for a fixed time: the
// condition is looked at every few milliseconds until it holds, with a
// deadline far beyond what a machine busy with other work needs.
#include <chrono>
#include <functional>
#include <thread>

namespace kolvex::testsupport {

inline constexpr std::chrono::milliseconds kGenerousWait = std::chrono::minutes(1);

// True once `done` holds; false when it still does not at the deadline.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kGenerousWait) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kolvex::testsupport
