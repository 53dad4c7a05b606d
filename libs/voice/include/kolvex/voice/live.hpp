#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <kolvex/base/poisonable.hpp>
#include <kolvex/voice/capture.hpp>
#include <kolvex/voice/engine.hpp>

namespace kolvex::voice {

struct LiveParts {
  std::vector<std::string> texts;
  std::size_t consumed = 0;
};

using RecordingSlot = Poisonable<std::optional<CaptureSession>>;

// The live worker of one recording. Dropping it tells the thread to stop and
// lets it finish on its own.
struct LiveWorker {
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<Poisonable<LiveParts>> parts;
  std::thread thread;

  LiveWorker() = default;
  LiveWorker(LiveWorker&&) noexcept = default;
  LiveWorker& operator=(LiveWorker&& o) noexcept {
    if (this != &o) {
      release();
      stop = std::move(o.stop);
      parts = std::move(o.parts);
      thread = std::move(o.thread);
    }
    return *this;
  }
  ~LiveWorker() { release(); }
  void release() {
    if (stop) stop->store(true);
    if (thread.joinable()) thread.detach();
  }
};

// Where to cut the pending 16 kHz audio: in the middle of the last pause of
// at least 14 silent frames that starts 4 s in, or at the quietest frame
// between 4 s and 20 s once 20 s have piled up.
std::optional<std::size_t> find_cut_point(std::span<const float> pending);

struct LiveContext {
  DataDirFn log_dir;
  ModelPlace place;
  std::string lang;
  ModelKind kind = ModelKind::Small;
  std::shared_ptr<RecordingSlot> recording;
  std::shared_ptr<ModelSlot> model;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<Poisonable<LiveParts>> parts;
};

void live_worker(const LiveContext& cx);

}  // namespace kolvex::voice
