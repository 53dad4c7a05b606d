#include <kolvex/testsupport/fake_host.hpp>

#include <algorithm>
#include <thread>

namespace kolvex::testsupport {

void FakeHost::delay(std::string_view operation, std::chrono::milliseconds wait) {
  std::lock_guard lock(mutex_);
  delays_.insert_or_assign(std::string(operation), wait);
}

std::vector<std::string> FakeHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t FakeHost::count(std::string_view operation) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), operation));
}

void FakeHost::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void FakeHost::enter(const char* operation) {
  std::chrono::milliseconds wait{0};
  {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(operation);
    if (auto it = delays_.find(std::string_view(operation)); it != delays_.end()) wait = it->second;
  }
  // Sleep outside the lock so that delayed calls overlap as real ones would.
  if (wait.count() > 0) std::this_thread::sleep_for(wait);
}

}  // namespace kolvex::testsupport
