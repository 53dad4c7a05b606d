#pragma once
// An AudioHardware whose devices tests set by hand.
#include <map>
#include <optional>

#include <kolvex/platform/audio_hardware.hpp>

namespace kolvex::platform {

class FakeAudioHardware final : public AudioHardware {
 public:
  struct Device {
    std::uint32_t id = 0;
    std::uint32_t streams_size = 8;   // 0: no output streams
    std::optional<std::uint32_t> transport = 0x626c746e;  // 'bltn'; absent: the read fails
    std::optional<std::string> uid;   // absent: the read fails
    std::optional<std::string> name;
  };
  std::vector<Device> list;
  std::optional<std::uint32_t> default_id;  // absent: the read fails
  std::optional<DeviceError> devices_error;
  AudioStatus set_status = 0;
  mutable std::vector<std::uint32_t> set_calls;

  std::expected<std::uint32_t, AudioStatus> default_output() const override {
    if (!default_id) return std::unexpected(AudioStatus{-10});
    return *default_id;
  }
  std::expected<std::vector<std::uint32_t>, DeviceError> devices() const override {
    if (devices_error) return std::unexpected(*devices_error);
    std::vector<std::uint32_t> ids;
    for (const auto& d : list) ids.push_back(d.id);
    return ids;
  }
  std::expected<std::uint32_t, AudioStatus> output_streams_size(std::uint32_t id) const override {
    const Device* d = find(id);
    if (d == nullptr) return std::unexpected(AudioStatus{-50});
    return d->streams_size;
  }
  std::expected<std::uint32_t, AudioStatus> transport_type(std::uint32_t id) const override {
    const Device* d = find(id);
    if (d == nullptr || !d->transport) return std::unexpected(AudioStatus{-50});
    return *d->transport;
  }
  std::expected<std::string, AudioStatus> text(std::uint32_t id, AudioText which) const override {
    const Device* d = find(id);
    if (d == nullptr) return std::unexpected(AudioStatus{-50});
    const auto& value = which == AudioText::uid ? d->uid : d->name;
    if (!value) return std::unexpected(AudioStatus{-1});
    return *value;
  }
  AudioStatus set_default_output(std::uint32_t id) const override {
    set_calls.push_back(id);
    return set_status;
  }

 private:
  const Device* find(std::uint32_t id) const {
    for (const auto& d : list)
      if (d.id == id) return &d;
    return nullptr;
  }
};

}  // namespace kolvex::platform
