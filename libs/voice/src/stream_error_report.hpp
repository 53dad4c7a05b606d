#pragma once
// Hands a running input stream's failure (its device gone mid-recording) to
// the owner's error callback from whatever thread the system reports it on:
// once, as a failed stream stays failed, and never after close(), which
// waits for a report already under way. So no callback runs after the
// stream's destructor returns, as InputStream promises. The callback must
// not discard the stream itself.
#include <mutex>
#include <string>

#include <kolvex/voice/audio_input.hpp>

namespace kolvex::voice {

class StreamErrorReport {
 public:
  explicit StreamErrorReport(ErrorCallback on_error) : on_error_(std::move(on_error)) {}
  StreamErrorReport(const StreamErrorReport&) = delete;
  StreamErrorReport& operator=(const StreamErrorReport&) = delete;

  void report(const std::string& text);
  void close();

 private:
  std::mutex mutex_;
  ErrorCallback on_error_;
  bool done_ = false;
};

}  // namespace kolvex::voice
