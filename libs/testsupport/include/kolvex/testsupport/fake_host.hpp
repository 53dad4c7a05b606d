#pragma once
// A scripted Host for tests. Each operation answers through its `on_<name>`
// function; one left empty answers Unsupported (admin_available answers
// true). Every call is logged by name, in call order, before it runs.
//
// Set the scripts and delays before the calls start; calls themselves may
// come from any number of threads at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/host.hpp>
#include <kolvex/testsupport/host_operations.hpp>

namespace kolvex::testsupport {

using namespace kolvex::platform;

class FakeHost : public Host {
 public:
#define KOLVEX_FAKE_SCRIPT(ret, name, params, args) std::function<ret params> on_##name;
  KOLVEX_HOST_OPERATIONS(KOLVEX_FAKE_SCRIPT)
#undef KOLVEX_FAKE_SCRIPT

#define KOLVEX_FAKE_OVERRIDE(ret, name, params, args) \
  ret name params override {                          \
    enter(#name);                                     \
    if (!on_##name) return unscripted<ret>();         \
    return on_##name args;                            \
  }
  KOLVEX_HOST_OPERATIONS(KOLVEX_FAKE_OVERRIDE)
#undef KOLVEX_FAKE_OVERRIDE

  // Makes every later call of `operation` wait this long before answering.
  void delay(std::string_view operation, std::chrono::milliseconds wait);

  // Operation names in the order the calls began.
  std::vector<std::string> calls() const;
  std::size_t count(std::string_view operation) const;
  void clear_calls();

 private:
  template <class R>
  static R unscripted() {
    if constexpr (std::is_same_v<R, bool>) {
      return true;
    } else {
      return fail(HostError::unsupported());
    }
  }

  void enter(const char* operation);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, std::chrono::milliseconds, std::less<>> delays_;
};

}  // namespace kolvex::testsupport
