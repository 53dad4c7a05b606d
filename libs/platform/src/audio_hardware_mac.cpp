// The sound outputs through Core Audio's hardware properties.
#include <kolvex/platform/audio_hardware.hpp>

#include <CoreAudio/CoreAudio.h>
#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>

namespace kolvex::platform {

namespace {

AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                   AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  return AudioObjectPropertyAddress{selector, scope, 0};
}

class CoreAudioHardware final : public AudioHardware {
 public:
  std::expected<std::uint32_t, AudioStatus> default_output() const override {
    auto where = address(kAudioHardwarePropertyDefaultOutputDevice);
    AudioDeviceID id = 0;
    UInt32 size = sizeof(id);
    const OSStatus st = AudioObjectGetPropertyData(kAudioObjectSystemObject, &where, 0, nullptr, &size, &id);
    if (st != noErr) return std::unexpected(st);
    return id;
  }

  std::expected<std::vector<std::uint32_t>, DeviceError> devices() const override {
    auto where = address(kAudioHardwarePropertyDevices);
    UInt32 size = 0;
    OSStatus st = AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &where, 0, nullptr, &size);
    if (st != noErr) return std::unexpected(DeviceError{true, st});
    std::vector<AudioDeviceID> ids(size / sizeof(AudioDeviceID));
    st = AudioObjectGetPropertyData(kAudioObjectSystemObject, &where, 0, nullptr, &size, ids.data());
    if (st != noErr) return std::unexpected(DeviceError{false, st});
    ids.resize(size / sizeof(AudioDeviceID));
    return std::vector<std::uint32_t>(ids.begin(), ids.end());
  }

  std::expected<std::uint32_t, AudioStatus> output_streams_size(std::uint32_t device) const override {
    auto where = address(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput);
    UInt32 size = 0;
    const OSStatus st = AudioObjectGetPropertyDataSize(device, &where, 0, nullptr, &size);
    if (st != noErr) return std::unexpected(st);
    return size;
  }

  std::expected<std::uint32_t, AudioStatus> transport_type(std::uint32_t device) const override {
    auto where = address(kAudioDevicePropertyTransportType);
    UInt32 type = 0;
    UInt32 size = sizeof(type);
    const OSStatus st = AudioObjectGetPropertyData(device, &where, 0, nullptr, &size, &type);
    if (st != noErr) return std::unexpected(st);
    return type;
  }

  std::expected<std::string, AudioStatus> text(std::uint32_t device, AudioText which) const override {
    auto where = address(static_cast<AudioObjectPropertySelector>(which));
    CFStringRef value = nullptr;
    UInt32 size = sizeof(value);
    const OSStatus st = AudioObjectGetPropertyData(device, &where, 0, nullptr, &size, &value);
    if (st != noErr) return std::unexpected(st);
    if (value == nullptr) return std::unexpected(AudioStatus{-1});
    const CFIndex longest = CFStringGetMaximumSizeForEncoding(CFStringGetLength(value), kCFStringEncodingUTF8) + 1;
    std::string buf(static_cast<std::size_t>(std::min<CFIndex>(longest, 4096)), '\0');
    const bool ok = CFStringGetCString(value, buf.data(), static_cast<CFIndex>(buf.size()), kCFStringEncodingUTF8);
    CFRelease(value);
    if (!ok) return std::unexpected(AudioStatus{-1});
    buf.resize(buf.find('\0'));
    return buf;
  }

  AudioStatus set_default_output(std::uint32_t device) const override {
    auto where = address(kAudioHardwarePropertyDefaultOutputDevice);
    AudioDeviceID id = device;
    return AudioObjectSetPropertyData(kAudioObjectSystemObject, &where, 0, nullptr, sizeof(id), &id);
  }
};

}  // namespace

std::shared_ptr<const AudioHardware> make_audio_hardware() { return std::make_shared<CoreAudioHardware>(); }

}  // namespace kolvex::platform
