// The microphone through Core Audio: the device list, the default input, a
// device's input format, and an input stream built with AudioQueue.
#include <kolvex/voice/audio_input.hpp>

#include <AudioToolbox/AudioToolbox.h>
#include <Block.h>
#include <CoreAudio/CoreAudio.h>
#include <dispatch/dispatch.h>

#include <fmt/format.h>

#include <memory>

#include "stream_error_report.hpp"

namespace kolvex::voice {
namespace {

std::string status_text(OSStatus s) { return fmt::format("Core Audio error {}", static_cast<int>(s)); }

template <class T>
OSStatus get(AudioObjectID obj, AudioObjectPropertySelector sel, AudioObjectPropertyScope scope, T& out) {
  AudioObjectPropertyAddress a{sel, scope, kAudioObjectPropertyElementMain};
  UInt32 size = sizeof(T);
  return AudioObjectGetPropertyData(obj, &a, 0, nullptr, &size, &out);
}

std::optional<std::string> cf_string(AudioObjectID obj, AudioObjectPropertySelector sel) {
  CFStringRef s = nullptr;
  if (get(obj, sel, kAudioObjectPropertyScopeGlobal, s) != noErr || !s) return std::nullopt;
  char buf[512];
  const bool ok = CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
  CFRelease(s);
  return ok ? std::optional<std::string>(buf) : std::nullopt;
}

std::vector<AudioObjectID> device_ids() {
  AudioObjectPropertyAddress a{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                               kAudioObjectPropertyElementMain};
  UInt32 size = 0;
  if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &a, 0, nullptr, &size) != noErr) return {};
  std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
  if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, ids.data()) != noErr) return {};
  return ids;
}

std::optional<AudioObjectID> find(const std::string& uid) {
  for (AudioObjectID id : device_ids()) {
    if (cf_string(id, kAudioDevicePropertyDeviceUID) == uid) return id;
  }
  return std::nullopt;
}

bool has_input(AudioObjectID id) {
  AudioObjectPropertyAddress a{kAudioDevicePropertyStreamFormats, kAudioObjectPropertyScopeInput,
                               kAudioObjectPropertyElementMain};
  UInt32 size = 0;
  return AudioObjectGetPropertyDataSize(id, &a, 0, nullptr, &size) == noErr && size > 0;
}

struct QueueUser {
  DataCallback fn;
  UInt32 width;  // bytes per sample
};

constexpr AudioObjectPropertyAddress kAlive{kAudioDevicePropertyDeviceIsAlive, kAudioObjectPropertyScopeGlobal,
                                            kAudioObjectPropertyElementMain};

bool device_alive(AudioObjectID device) {
  UInt32 alive = 0;
  return get(device, kAudioDevicePropertyDeviceIsAlive, kAudioObjectPropertyScopeGlobal, alive) == noErr && alive != 0;
}

// A device unplugged mid-recording stops being alive; the queue itself says
// nothing, so a listener on the device reports it.
class QueueStream final : public InputStream {
 public:
  QueueStream(AudioQueueRef q, std::unique_ptr<QueueUser> cb, AudioObjectID device, ErrorCallback on_error)
      : q_(q), cb_(std::move(cb)), device_(device),
        errors_(std::make_shared<StreamErrorReport>(std::move(on_error))) {
    // The listener runs on a queue of the stream's own, so that the
    // destructor can wait out a call under way: removing a listener does not
    // wait for one. Its block holds a share of the report, so a call the
    // system makes late still finds it alive, and closed.
    listener_queue_ = dispatch_queue_create("com.kolvex.input-device", DISPATCH_QUEUE_SERIAL);
    std::shared_ptr<StreamErrorReport> errors = errors_;
    const AudioObjectID watched = device_;
    listener_ = Block_copy(^(UInt32, const AudioObjectPropertyAddress*) {
      if (!device_alive(watched)) errors->report("Core Audio: the input device is gone");
    });
    // Without the listener the recording still works; only a lost device goes unreported.
    watching_ = listener_queue_ != nullptr &&
                AudioObjectAddPropertyListenerBlock(device_, &kAlive, listener_queue_, listener_) == noErr;
  }
  ~QueueStream() override {
    if (watching_) AudioObjectRemovePropertyListenerBlock(device_, &kAlive, listener_queue_, listener_);
    if (listener_queue_) {
      // Returns once a call already on the queue has run; none comes after the removal.
      dispatch_sync(listener_queue_, ^{});
      dispatch_release(listener_queue_);
    }
    errors_->close();
    Block_release(listener_);
    AudioQueueDispose(q_, true);
  }
  std::expected<void, std::string> start() override {
    const OSStatus s = AudioQueueStart(q_, nullptr);
    if (s != noErr) return std::unexpected(status_text(s));
    return {};
  }

 private:
  AudioQueueRef q_;
  std::unique_ptr<QueueUser> cb_;
  AudioObjectID device_;
  std::shared_ptr<StreamErrorReport> errors_;
  dispatch_queue_t listener_queue_ = nullptr;
  AudioObjectPropertyListenerBlock listener_ = nullptr;
  bool watching_ = false;
};

class CoreAudioInput final : public AudioInput {
 public:
  std::expected<std::vector<AudioDevice>, std::string> devices() override {
    std::vector<AudioDevice> out;
    for (AudioObjectID id : device_ids()) {
      out.push_back({cf_string(id, kAudioDevicePropertyDeviceUID).value_or(""),
                     cf_string(id, kAudioObjectPropertyName), has_input(id)});
    }
    return out;
  }
  std::expected<std::string, std::string> default_input() override {
    AudioObjectID id = kAudioObjectUnknown;
    const OSStatus s = get(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice,
                           kAudioObjectPropertyScopeGlobal, id);
    if (s != noErr || id == kAudioObjectUnknown) return std::unexpected(std::string("no default input device"));
    auto uid = cf_string(id, kAudioDevicePropertyDeviceUID);
    if (!uid) return std::unexpected(std::string("no device identifier"));
    return *uid;
  }
  std::expected<std::string, std::string> device_name(const std::string& uid) override {
    auto id = find(uid);
    auto name = id ? cf_string(*id, kAudioObjectPropertyName) : std::nullopt;
    if (!name) return std::unexpected(std::string("no name"));
    return *name;
  }
  std::expected<InputFormat, std::string> input_format(const std::string& uid) override {
    auto id = find(uid);
    if (!id) return std::unexpected(std::string("no such device"));
    AudioStreamBasicDescription d{};
    const OSStatus s = get(*id, kAudioDevicePropertyStreamFormat, kAudioObjectPropertyScopeInput, d);
    if (s != noErr) return std::unexpected(status_text(s));
    if (d.mFormatID != kAudioFormatLinearPCM || !(d.mFormatFlags & kAudioFormatFlagIsPacked)) {
      return std::unexpected(std::string("not packed linear PCM"));
    }
    SampleFormat f;
    if ((d.mFormatFlags & kAudioFormatFlagIsFloat) && d.mBitsPerChannel == 32) {
      f = SampleFormat::F32;
    } else if ((d.mFormatFlags & kAudioFormatFlagIsSignedInteger) && d.mBitsPerChannel == 16) {
      f = SampleFormat::I16;
    } else {
      return std::unexpected(std::string("unsupported sample format"));
    }
    return InputFormat{d.mSampleRate, static_cast<std::uint16_t>(d.mChannelsPerFrame), f};
  }
  std::expected<std::unique_ptr<InputStream>, std::string> open_input(const std::string& uid, const InputFormat& f,
                                                                      DataCallback on_data,
                                                                      ErrorCallback on_error) override {
    if (f.channels == 0 || f.sample_rate <= 0) return std::unexpected(std::string("bad stream format"));
    auto device = find(uid);
    if (!device) return std::unexpected(std::string("no such device"));
    // Null for bytes that are not UTF-8, and CFRelease must never see null.
    CFStringRef cf_uid = CFStringCreateWithCString(nullptr, uid.c_str(), kCFStringEncodingUTF8);
    if (!cf_uid) return std::unexpected(std::string("the device identifier is not UTF-8"));
    const UInt32 width = f.format == SampleFormat::I16 ? 2 : 4;
    AudioStreamBasicDescription d{};
    d.mSampleRate = f.sample_rate;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mFormatFlags = kAudioFormatFlagIsPacked |
                     (f.format == SampleFormat::F32 ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger);
    d.mChannelsPerFrame = f.channels;
    d.mBitsPerChannel = width * 8;
    d.mBytesPerFrame = d.mBytesPerPacket = width * f.channels;
    d.mFramesPerPacket = 1;
    auto cb = std::make_unique<QueueUser>(QueueUser{std::move(on_data), width});
    AudioQueueRef q = nullptr;
    OSStatus s = AudioQueueNewInput(
        &d,
        [](void* user, AudioQueueRef queue, AudioQueueBufferRef buf, const AudioTimeStamp*, UInt32,
           const AudioStreamPacketDescription*) {
          auto& u = *static_cast<QueueUser*>(user);
          u.fn(buf->mAudioData, buf->mAudioDataByteSize / u.width);
          AudioQueueEnqueueBuffer(queue, buf, 0, nullptr);
        },
        cb.get(), nullptr, nullptr, 0, &q);
    if (s != noErr) {
      CFRelease(cf_uid);
      return std::unexpected(status_text(s));
    }
    s = AudioQueueSetProperty(q, kAudioQueueProperty_CurrentDevice, &cf_uid, sizeof cf_uid);
    CFRelease(cf_uid);
    const UInt32 bytes = static_cast<UInt32>(f.sample_rate / 50) * d.mBytesPerFrame;  // 20 ms
    for (int i = 0; s == noErr && i < 3; ++i) {
      AudioQueueBufferRef buf = nullptr;
      s = AudioQueueAllocateBuffer(q, bytes, &buf);
      if (s == noErr) s = AudioQueueEnqueueBuffer(q, buf, 0, nullptr);
    }
    if (s != noErr) {
      AudioQueueDispose(q, true);
      return std::unexpected(status_text(s));
    }
    return std::make_unique<QueueStream>(q, std::move(cb), *device, std::move(on_error));
  }
};

}  // namespace

std::shared_ptr<AudioInput> system_audio_input() { return std::make_shared<CoreAudioInput>(); }

}  // namespace kolvex::voice
