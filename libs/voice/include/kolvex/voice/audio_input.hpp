#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::voice {

// Sample formats the program records in; Other stands for anything a layer
// reports that the program does not handle.
enum class SampleFormat : unsigned char { I16, I32, F32, Other };
std::string_view short_name(SampleFormat f);

struct AudioDevice {
  std::string id;                   // the system's unique identifier
  std::optional<std::string> name;  // display name, when the system gives one
  bool has_input = false;           // offers at least one input format
};

struct InputFormat {
  double sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
};

// A running input stream; discarding the object stops it, and no callback
// runs after the destructor returns.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual std::expected<void, std::string> start() = 0;
};

// Called for every buffer: interleaved samples in the stream's own format,
// `count` samples (not frames).
using DataCallback = std::function<void(const void* data, std::size_t count)>;
using ErrorCallback = std::function<void(const std::string&)>;

// The microphone side of the operating system. Every failure carries a text.
class AudioInput {
 public:
  virtual ~AudioInput() = default;
  virtual std::expected<std::vector<AudioDevice>, std::string> devices() = 0;
  // Identifier of the system's default input device.
  virtual std::expected<std::string, std::string> default_input() = 0;
  virtual std::expected<std::string, std::string> device_name(const std::string& id) = 0;
  virtual std::expected<InputFormat, std::string> input_format(const std::string& id) = 0;
  virtual std::expected<std::unique_ptr<InputStream>, std::string> open_input(
      const std::string& id, const InputFormat& format, DataCallback on_data,
      ErrorCallback on_error) = 0;
};

// The platform's audio layer (PulseAudio on Linux, Core Audio on macOS).
std::shared_ptr<AudioInput> system_audio_input();

}  // namespace kolvex::voice
