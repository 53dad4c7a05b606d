// Kolvex's Linux build serves a simulated Mac: it has no sound outputs of its
// own to show or switch, so it lists none and cannot name a default.
#include <kolvex/platform/audio_hardware.hpp>

namespace kolvex::platform {

namespace {

// The status Core Audio gives for an unknown object ('!obj').
constexpr AudioStatus no_such_object = 560947818;

class NoAudioHardware final : public AudioHardware {
 public:
  std::expected<std::uint32_t, AudioStatus> default_output() const override {
    return std::unexpected(no_such_object);
  }
  std::expected<std::vector<std::uint32_t>, DeviceError> devices() const override {
    return std::vector<std::uint32_t>{};
  }
  std::expected<std::uint32_t, AudioStatus> output_streams_size(std::uint32_t) const override {
    return std::unexpected(no_such_object);
  }
  std::expected<std::uint32_t, AudioStatus> transport_type(std::uint32_t) const override {
    return std::unexpected(no_such_object);
  }
  std::expected<std::string, AudioStatus> text(std::uint32_t, AudioText) const override {
    return std::unexpected(no_such_object);
  }
  AudioStatus set_default_output(std::uint32_t) const override { return no_such_object; }
};

}  // namespace

std::shared_ptr<const AudioHardware> make_audio_hardware() { return std::make_shared<NoAudioHardware>(); }

}  // namespace kolvex::platform
