#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <kolvex/base/poisonable.hpp>
#include <kolvex/voice/audio_input.hpp>
#include <kolvex/voice/voice_error.hpp>

namespace kolvex::voice {

// What the capture thread shares with the recording record and the commands.
struct CaptureShares {
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  std::atomic<std::uint8_t> level{0};
  std::atomic<bool> heard{false};
  std::atomic<bool> sound{false};
  std::atomic<float> gain{1.0f};
  Poisonable<std::vector<float>> samples;
};

// Clamp of the owner's sensitivity: 1 to 8, and 1 for anything that is not a
// finite single-precision number.
float gain_rule(double requested);

struct CaptureReady {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::string info;
};
using StartReport = std::expected<CaptureReady, VoiceError>;
using CaptureResult = std::expected<std::vector<float>, VoiceError>;

// A value handed over once between two threads. The sending side closes it
// when it goes away without sending, so the receiver never waits for nothing.
template <class T>
class OneShot {
 public:
  enum class Wait { Value, Closed, Timeout };
  void send(T v) {
    {
      std::lock_guard lock(m_);
      if (value_ || closed_) return;
      value_ = std::move(v);
    }
    cv_.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(m_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // Waits up to `limit`; on Value the value is moved into `out`.
  Wait wait_for(std::chrono::milliseconds limit, std::optional<T>& out) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, limit, [&] { return value_.has_value() || closed_; })) return Wait::Timeout;
    if (!value_) return Wait::Closed;
    out = std::move(value_);
    value_.reset();
    closed_ = true;
    return Wait::Value;
  }
  std::optional<T> take() {
    std::lock_guard lock(m_);
    auto v = std::move(value_);
    value_.reset();
    return v;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<T> value_;
  bool closed_ = false;
};

// Sending end of a one-shot channel; closes the channel when dropped.
template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<OneShot<T>> c) : c_(std::move(c)) {}
  OneShotSender(OneShotSender&& o) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) = delete;
  ~OneShotSender() {
    if (c_) c_->close();
  }
  void send(T v) { c_->send(std::move(v)); }

 private:
  std::shared_ptr<OneShot<T>> c_;
};

struct SpeechDetector {
  std::uint32_t total_ms = 0;
  std::uint32_t silence_ms = 0;
  bool speech = false;
};

// What the audio layer's callback works with. `scratch` is reused across
// buffers so that neither the gain nor the integer formats allocate per buffer.
struct CallbackEnv {
  std::shared_ptr<CaptureShares> shares;
  std::shared_ptr<Poisonable<SpeechDetector>> detector;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::vector<float> scratch;
};

// Level 0..100 of a buffer's rms, as the meter shows it.
std::uint8_t level_of(float rms);
void on_input_data(CallbackEnv& env, std::span<const float> buffer);
void input_callback_f32(CallbackEnv& env, const float* data, std::size_t count);
void input_callback_i32(CallbackEnv& env, const std::int32_t* data, std::size_t count);
void input_callback_i16(CallbackEnv& env, const std::int16_t* data, std::size_t count);

std::vector<float> to_16k_mono(std::span<const float> samples, std::uint16_t channels,
                               std::uint32_t sample_rate);

// The capture thread's handle: joining gives the recording, dropping it
// without a join tells the thread to stop and lets it finish on its own.
class CaptureThread {
 public:
  CaptureThread() = default;
  CaptureThread(std::thread t, std::shared_ptr<OneShot<CaptureResult>> result,
                std::shared_ptr<CaptureShares> shares)
      : thread_(std::move(t)), result_(std::move(result)), shares_(std::move(shares)) {}
  CaptureThread(CaptureThread&&) noexcept = default;
  CaptureThread& operator=(CaptureThread&& o) noexcept {
    if (this != &o) {
      detach();
      thread_ = std::move(o.thread_);
      result_ = std::move(o.result_);
      shares_ = std::move(o.shares_);
    }
    return *this;
  }
  ~CaptureThread() { detach(); }
  // Waits for the thread; none when it left no result.
  std::optional<CaptureResult> join();
  void detach();

 private:
  std::thread thread_;
  std::shared_ptr<OneShot<CaptureResult>> result_;
  std::shared_ptr<CaptureShares> shares_;
};

// One recording.
struct CaptureSession {
  std::string info;
  std::shared_ptr<CaptureShares> shares;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  CaptureThread thread;
};

// Converts what arrived after `offset` (raw interleaved samples), whole frames
// only; answers the 16 kHz mono samples and the new offset.
std::pair<std::vector<float>, std::size_t> take_new_samples(const CaptureSession& rec,
                                                            std::size_t offset);

// Body of the capture thread.
CaptureResult capture_thread(const std::optional<std::string>& mic,
                             std::shared_ptr<CaptureShares> shares,
                             OneShotSender<StartReport> started, AudioInput& audio);

// Starts capture_thread on a thread of its own.
CaptureThread spawn_capture(std::optional<std::string> mic, std::shared_ptr<CaptureShares> shares,
                            std::shared_ptr<OneShot<StartReport>> started,
                            std::shared_ptr<AudioInput> audio);

// The device `mic` names ("coreaudio:<id>"), when the system has one.
std::optional<std::string> pick_device(const std::optional<std::string>& mic, AudioInput& audio);

}  // namespace kolvex::voice
