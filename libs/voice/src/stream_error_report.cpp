#include "stream_error_report.hpp"

namespace kolvex::voice {

void StreamErrorReport::report(const std::string& text) {
  // Held through the call, so close() cannot return while it runs.
  std::lock_guard lock(mutex_);
  if (done_) return;
  done_ = true;
  if (!on_error_) return;
  try {
    on_error_(text);
  } catch (...) {
    // The system's audio thread called us: nothing may escape into it.
  }
}

void StreamErrorReport::close() {
  std::lock_guard lock(mutex_);
  done_ = true;
}

}  // namespace kolvex::voice
