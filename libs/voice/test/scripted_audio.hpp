#pragma once
// An audio layer that plays back prepared buffers, for tests that need odd
// formats, sizes and failures the real server cannot be talked into.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <kolvex/voice/audio_input.hpp>

namespace kolvex::voice::testing {

struct ScriptedAudio final : AudioInput {
  std::vector<AudioDevice> device_list{{"mic-1", "Desk Mic", true}};
  std::expected<std::string, std::string> default_id = std::string("mic-1");
  std::expected<InputFormat, std::string> format = InputFormat{16000, 1, SampleFormat::F32};
  std::optional<std::string> open_error, start_error;
  bool list_fails = false;
  // Each buffer is raw bytes in the stream format; played one after another.
  std::vector<std::vector<unsigned char>> buffers;
  std::chrono::milliseconds pace{0};
  std::chrono::milliseconds open_delay{0};  // how long input_format takes

  std::mutex m;
  std::vector<std::string> opened;  // device ids streams were opened on
  std::atomic<int> live_streams{0};

  template <class T>
  void add_buffer(const std::vector<T>& samples) {
    std::vector<unsigned char> raw(samples.size() * sizeof(T));
    if (!raw.empty()) std::memcpy(raw.data(), samples.data(), raw.size());
    buffers.push_back(std::move(raw));
  }

  std::expected<std::vector<AudioDevice>, std::string> devices() override {
    if (list_fails) return std::unexpected(std::string("device list unreadable"));
    return device_list;
  }
  std::expected<std::string, std::string> default_input() override { return default_id; }
  std::expected<std::string, std::string> device_name(const std::string& id) override {
    for (auto& d : device_list) {
      if (d.id == id && d.name) return *d.name;
    }
    return std::unexpected(std::string("no name"));
  }
  std::expected<InputFormat, std::string> input_format(const std::string&) override {
    std::this_thread::sleep_for(open_delay);
    return format;
  }

  struct Stream final : InputStream {
    ScriptedAudio* owner;
    InputFormat fmt;
    DataCallback on_data;
    std::jthread feeder;
    Stream(ScriptedAudio* o, InputFormat f, DataCallback d) : owner(o), fmt(f), on_data(std::move(d)) {
      ++owner->live_streams;
    }
    ~Stream() override {
      if (feeder.joinable()) {
        feeder.request_stop();
        feeder.join();
      }
      --owner->live_streams;
    }
    std::expected<void, std::string> start() override {
      if (owner->start_error) return std::unexpected(*owner->start_error);
      const std::size_t width = fmt.format == SampleFormat::I16 ? 2 : 4;
      feeder = std::jthread([this, width](std::stop_token st) {
        for (const auto& b : owner->buffers) {
          if (st.stop_requested()) return;
          on_data(b.data(), b.size() / width);
          if (owner->pace.count() > 0) std::this_thread::sleep_for(owner->pace);
        }
      });
      return {};
    }
  };

  std::expected<std::unique_ptr<InputStream>, std::string> open_input(const std::string& id, const InputFormat& f,
                                                                      DataCallback d, ErrorCallback) override {
    if (open_error) return std::unexpected(*open_error);
    if (f.channels == 0 || f.sample_rate <= 0) return std::unexpected(std::string("bad stream format"));
    {
      std::lock_guard lock(m);
      opened.push_back(id);
    }
    return std::make_unique<Stream>(this, f, std::move(d));
  }
};

}  // namespace kolvex::voice::testing
