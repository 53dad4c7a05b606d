#pragma once
#include <expected>
#include <mutex>
#include <string>
#include <utility>

#include <kolvex/base/texts.hpp>

namespace kolvex {

// A mutex-guarded value that remembers when a holder failed while holding it
// (threw out of with()). Later holders get the poisoned-lock text instead of a
// value that may be half changed; nothing ends the process.
template <class T>
class Poisonable {
 public:
  template <class... A>
  explicit Poisonable(A&&... a) : value_(std::forward<A>(a)...) {}

  // Runs f(T&) under the lock. Answers the poisoned-lock text when an earlier
  // holder failed; an exception thrown by f poisons the lock and is rethrown.
  template <class F>
  auto with(F&& f) -> std::expected<std::invoke_result_t<F, T&>, std::string> {
    std::unique_lock lock(mutex_);
    if (poisoned_) return std::unexpected(std::string(texts::poisoned_lock));
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
        f(value_);
        return {};
      } else {
        return f(value_);
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // Marks the lock as failed without an exception (a holder that gave up
  // half-way in a way it cannot repair).
  void poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
  }
  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace kolvex
