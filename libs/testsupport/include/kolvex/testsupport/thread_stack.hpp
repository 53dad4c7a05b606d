#pragma once
// Runs a piece of work on a thread with a stack of a chosen size, as the
// program's own threads have: a probe thread gets 2 MiB, and a thread the Mac
// makes without being told a size (a thread-pool worker, a std::thread) gets
// 512 KB. Work that runs such a thread out of stack ends the whole test
// program, so the test that asked fails loudly.
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <system_error>

namespace kolvex::testsupport {

inline constexpr std::size_t kProbeThreadStack = 2u << 20;
inline constexpr std::size_t kMacThreadStack = 512u << 10;

inline void run_on_stack(std::size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  const auto body = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  if (rc == 0) rc = pthread_create(&thread, &attr, body, &work);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_create");
  pthread_join(thread, nullptr);
}

}  // namespace kolvex::testsupport
