#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/base/poisonable.hpp>
#include <kolvex/voice/models.hpp>
#include <kolvex/voice/voice_log.hpp>

namespace kolvex::voice {

// A loaded whisper.cpp context; freed when the last holder lets go.
class WhisperContext;

struct LoadedModel {
  std::shared_ptr<WhisperContext> context;
  ModelKind kind = ModelKind::Small;
  std::chrono::steady_clock::time_point last_used;
};

// The one model in memory. Its lock is held for a whole load or recognition,
// so whisper.cpp never runs two recognitions at once.
using ModelSlot = Poisonable<std::optional<LoadedModel>>;

// Where the models are: the application-data folder and the model table.
struct ModelPlace {
  std::filesystem::path data_dir;
  ModelTable table;
  int threads = 0;  // whisper.cpp threads; 0 for recognition_threads()
};

// A cheap look at a model file before whisper.cpp reads it: whisper.cpp
// takes a file that ends after its header for an empty test model and later
// computes with weights it never loaded.
bool plausible_model_file(const std::filesystem::path& path);

// Whether the file is the table's model: a regular file of its size and,
// when a digest is published, of that digest. Checked before every load, so
// a damaged or swapped file never reaches whisper.cpp.
bool model_intact(const std::filesystem::path& path, const ModelFile& expected);

// Recognition parameters that depend on the clip (n samples at 16 kHz).
int audio_ctx_for(std::size_t n);
int max_tokens_for(std::size_t n);
// The language code whisper.cpp gets for the page's language code.
const char* whisper_language(std::string_view code);
// Threads for whisper.cpp: physical cores, 1 to 8.
int recognition_threads();
// A 480-sample frame of `samples` has an rms of at least 0.01.
bool has_voiced_frame(std::span<const float> samples);

std::expected<void, std::string> ensure_model(ModelSlot& slot, ModelKind kind, const ModelPlace& place);
std::expected<std::string, std::string> transcribe(ModelSlot& slot, ModelKind kind, const ModelPlace& place,
                                                   std::span<const float> samples, std::string_view lang);

struct RecognitionJob {
  DataDirFn log_dir;  // where voice.log goes
  std::vector<float> samples;
  ModelPlace place;
  std::string lang;
  std::shared_ptr<ModelSlot> model;
  std::vector<std::string> parts;
  std::size_t consumed = 0;
  float secs = 0;
  ModelKind kind = ModelKind::Small;
};

std::expected<std::string, std::string> recognise_final(RecognitionJob job);

// Loads the installed model while the owner speaks; errors are dropped.
void preload_model(const ModelPlace& place, const std::shared_ptr<ModelSlot>& slot, ModelKind kind);

struct IdleTimes {
  std::chrono::milliseconds wait{301'000};
  std::chrono::milliseconds limit{300'000};
};
// Starts a detached thread that drops the model after `wait` unless it was
// used within `limit`.
void spawn_idle_unloader(std::shared_ptr<ModelSlot> slot, IdleTimes times = {});
void unload_if_idle(ModelSlot& slot, std::chrono::milliseconds limit);

}  // namespace kolvex::voice
