#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include <kolvex/base/events.hpp>
#include <kolvex/base/poisonable.hpp>
#include <kolvex/platform/host.hpp>
#include <kolvex/voice/audio_input.hpp>
#include <kolvex/voice/capture.hpp>
#include <kolvex/voice/engine.hpp>
#include <kolvex/voice/live.hpp>
#include <kolvex/voice/models.hpp>
#include <kolvex/voice/system_info.hpp>
#include <kolvex/voice/voice_log.hpp>

namespace kolvex::voice {

using json = nlohmann::ordered_json;

// What voice input needs of the program around it.
struct VoiceEnv {
  DataDirFn data_dir;
  std::shared_ptr<AudioInput> audio;
  std::shared_ptr<platform::Host> host;  // memory size for the suggested model
  std::function<bool()> cpu_supported = cpu_has_voice_features;
  ModelTable models = default_model_table();
  // How long voice_start waits for the microphone to open.
  std::chrono::milliseconds mic_open_limit{10'000};
  IdleTimes idle;
  int recognition_threads = 0;  // 0: one per physical core, at most 8
};

// The managed voice record: lives as long as the program, one per process.
class Voice {
 public:
  explicit Voice(VoiceEnv env);

  std::shared_ptr<ModelSlot> model = std::make_shared<ModelSlot>();
  std::shared_ptr<RecordingSlot> recording = std::make_shared<RecordingSlot>();
  std::atomic<std::uint64_t> download_done{0};
  std::atomic<std::uint64_t> download_total{0};
  Poisonable<std::optional<LiveWorker>> live;
  std::atomic<bool> download_cancel{false};
  std::atomic<bool> downloading{false};
  // Held while a download is claimed: the cancel flag is cleared before the
  // download shows as running, and never by a second, refused download.
  std::mutex download_claim;

  const VoiceEnv& env() const { return *env_; }

 private:
  std::shared_ptr<const VoiceEnv> env_;
};

using CommandResult = std::expected<json, std::string>;

// The voice commands: JSON arguments by name, JSON answer or an error text.
CommandResult voice_start(const json& args, Voice& voice, EventSink& events);
CommandResult voice_level(const json& args, Voice& voice, EventSink& events);
CommandResult voice_gain(const json& args, Voice& voice, EventSink& events);
CommandResult voice_cancel(const json& args, Voice& voice, EventSink& events);
CommandResult voice_mics(const json& args, Voice& voice, EventSink& events);
CommandResult voice_stop(const json& args, Voice& voice, EventSink& events);
CommandResult voice_download(const json& args, Voice& voice, EventSink& events);
CommandResult voice_download_progress(const json& args, Voice& voice, EventSink& events);
CommandResult voice_download_cancel(const json& args, Voice& voice, EventSink& events);
CommandResult voice_status(const json& args, Voice& voice, EventSink& events);
CommandResult voice_remove(const json& args, Voice& voice, EventSink& events);

// Swaps the live worker; the previous one, if any, is told to stop.
std::optional<LiveWorker> replace_live_worker(Voice& voice, std::optional<LiveWorker> next);

// (id, name) of every device that offers input, ids as "coreaudio:<uid>".
std::vector<std::pair<std::string, std::string>> list_microphones(AudioInput& audio);

// "small" for 1 to 5 GiB of memory (rounded), else "turbo".
std::string_view suggested_model(std::optional<std::uint64_t> ram_mb);

}  // namespace kolvex::voice
