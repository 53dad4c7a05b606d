#pragma once
// The sound hardware as the system's audio framework shows it: output
// devices by number, a few of their properties, and the default output.
// Each platform has its real implementation (make_audio_hardware); tests use
// FakeAudioHardware. Failures carry the framework's status code.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace kolvex::platform {

using AudioStatus = std::int32_t;

// The four-character codes of the properties read.
enum class AudioText : std::uint32_t { uid = 0x75696420 /* 'uid ' */, name = 0x6c6e616d /* 'lnam' */ };
inline constexpr std::uint32_t audio_transport_virtual = 0x76697274;  // 'virt'

class AudioHardware {
 public:
  virtual ~AudioHardware() = default;
  virtual std::expected<std::uint32_t, AudioStatus> default_output() const = 0;
  // Every audio device; the status of the size query or of the read.
  struct DeviceError {
    bool at_size = false;
    AudioStatus status = 0;
  };
  virtual std::expected<std::vector<std::uint32_t>, DeviceError> devices() const = 0;
  // The byte size of the device's output streams: 0 when it has none.
  virtual std::expected<std::uint32_t, AudioStatus> output_streams_size(std::uint32_t device) const = 0;
  virtual std::expected<std::uint32_t, AudioStatus> transport_type(std::uint32_t device) const = 0;
  virtual std::expected<std::string, AudioStatus> text(std::uint32_t device, AudioText which) const = 0;
  virtual AudioStatus set_default_output(std::uint32_t device) const = 0;
};

std::shared_ptr<const AudioHardware> make_audio_hardware();

}  // namespace kolvex::platform
