#include <kolvex/voice/capture.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace kolvex::voice {

std::string_view short_name(SampleFormat f) {
  switch (f) {
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::F32: return "F32";
    case SampleFormat::Other: return "other";
  }
  return "other";
}

float gain_rule(double requested) {
  // A value beyond the f32 range turns into an infinity when narrowed.
  const float g = static_cast<float>(requested);
  if (!std::isfinite(g)) return 1.0f;
  return std::min(8.0f, std::max(1.0f, g));
}

std::uint8_t level_of(float rms) {
  // The divisor is the float just below 0.05f, so that rms 0.0125 lands
  // exactly on 50 and 0.05 on 100.
  constexpr float full = 0.049999997f;
  const float level = 100.0f * std::sqrt(rms / full);
  if (!(level > 0.0f)) return 0;
  if (level >= 100.0f) return 100;
  return static_cast<std::uint8_t>(level);
}

void on_input_data(CallbackEnv& env, std::span<const float> buffer) {
  CaptureShares& sh = *env.shares;
  const std::size_t n = buffer.size();
  const float g = sh.gain.load(std::memory_order_relaxed);
  std::span<const float> xs = buffer;
  if (g > 1.0f) {
    if (buffer.data() != env.scratch.data()) env.scratch.assign(buffer.begin(), buffer.end());
    for (float& x : env.scratch) x = std::clamp(x * g, -1.0f, 1.0f);
    xs = std::span<const float>(env.scratch.data(), n);
  }

  float sum = 0.0f;
  for (float x : xs) sum += x * x;
  const float mean_square = n == 0 ? 0.0f : sum / static_cast<float>(n);
  const float rms = std::sqrt(mean_square);
  if (mean_square > 0.0f) sh.sound.store(true);
  sh.level.store(level_of(rms));

  const std::uint64_t per_second =
      std::uint64_t{env.sample_rate} * std::max<std::uint16_t>(env.channels, 1);
  const auto ms = per_second == 0 ? 0u : static_cast<std::uint32_t>(n * 1000ull / per_second);

  try {
    (void)env.detector->with([&](SpeechDetector& d) {
      d.total_ms += ms;
      if (rms >= 0.01f) {
        d.speech = true;
        d.silence_ms = 0;
      } else {
        d.silence_ms += ms;
      }
      if (d.total_ms > 59'999 || (d.speech && d.silence_ms >= 2'000) ||
          (!d.speech && d.total_ms >= 8'000)) {
        sh.ended.store(true);
      }
      sh.heard.store(d.speech);
    });
    (void)sh.samples.with([&](std::vector<float>& all) { all.insert(all.end(), xs.begin(), xs.end()); });
  } catch (...) {
    // Out of memory while growing the recording: this buffer is lost, the
    // stream goes on (the lock stays poisoned and says so at the end).
  }
}

void input_callback_f32(CallbackEnv& env, const float* data, std::size_t count) {
  on_input_data(env, std::span<const float>(data, count));
}

void input_callback_i32(CallbackEnv& env, const std::int32_t* data, std::size_t count) {
  env.scratch.resize(count);
  for (std::size_t i = 0; i < count; ++i) env.scratch[i] = static_cast<float>(data[i]) * 0x1p-31f;
  on_input_data(env, std::span<const float>(env.scratch.data(), count));
}

void input_callback_i16(CallbackEnv& env, const std::int16_t* data, std::size_t count) {
  env.scratch.resize(count);
  for (std::size_t i = 0; i < count; ++i) env.scratch[i] = static_cast<float>(data[i]) * 0x1p-15f;
  on_input_data(env, std::span<const float>(env.scratch.data(), count));
}

std::vector<float> to_16k_mono(std::span<const float> samples, std::uint16_t channels,
                               std::uint32_t sample_rate) {
  const std::size_t c = std::max<std::uint16_t>(channels, 1);
  std::vector<float> mono;
  mono.reserve((samples.size() + c - 1) / c);
  for (std::size_t i = 0; i < samples.size(); i += c) {
    const std::size_t len = std::min(c, samples.size() - i);
    float sum = -0.0f;
    for (std::size_t k = 0; k < len; ++k) sum += samples[i + k];
    mono.push_back(sum / static_cast<float>(len));
  }
  if (sample_rate == 16'000 || mono.empty() || sample_rate == 0) return mono;

  const double step = sample_rate / 16000.0;
  const auto out_len = static_cast<std::size_t>(std::floor(static_cast<double>(mono.size()) / step));
  std::vector<float> out(out_len);
  for (std::size_t j = 0; j < out_len; ++j) {
    const double p = static_cast<double>(j) * step;
    const auto i = static_cast<std::size_t>(std::floor(p));
    const float a = mono[i];
    const float b = i + 1 < mono.size() ? mono[i + 1] : a;
    out[j] = (b - a) * static_cast<float>(p - static_cast<double>(i)) + a;
  }
  return out;
}

std::pair<std::vector<float>, std::size_t> take_new_samples(const CaptureSession& rec,
                                                            std::size_t offset) {
  auto taken = rec.shares->samples.with([&](std::vector<float>& all) {
    const std::size_t c = std::max<std::uint16_t>(rec.channels, 1);
    const std::size_t end = all.size() - all.size() % c;
    if (end <= offset) return std::pair<std::vector<float>, std::size_t>{{}, offset};
    return std::pair{to_16k_mono(std::span<const float>(all).subspan(offset, end - offset),
                                 rec.channels, rec.sample_rate),
                     end};
  });
  if (!taken) return {{}, offset};
  return std::move(*taken);
}

std::optional<std::string> pick_device(const std::optional<std::string>& mic, AudioInput& audio) {
  if (!mic) return std::nullopt;
  const auto colon = mic->find(':');
  if (colon == std::string::npos || colon != 9) return std::nullopt;
  std::string host = mic->substr(0, colon);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); });
  if (host != "coreaudio") return std::nullopt;
  const std::string id = mic->substr(colon + 1);
  auto list = audio.devices();
  if (!list) return std::nullopt;
  for (const auto& d : *list) {
    if (d.id == id) return d.id;
  }
  return std::nullopt;
}

namespace {

CaptureResult send_capture_error(OneShotSender<StartReport>& started, VoiceError e) {
  auto text = e.display();
  started.send(std::unexpected(std::move(e)));
  return std::unexpected(VoiceError::microphone(std::move(text)));
}

DataCallback data_callback(SampleFormat f, std::shared_ptr<CallbackEnv> env) {
  switch (f) {
    case SampleFormat::F32:
      return [env](const void* d, std::size_t n) { input_callback_f32(*env, static_cast<const float*>(d), n); };
    case SampleFormat::I32:
      return [env](const void* d, std::size_t n) {
        input_callback_i32(*env, static_cast<const std::int32_t*>(d), n);
      };
    case SampleFormat::I16:
      return [env](const void* d, std::size_t n) {
        input_callback_i16(*env, static_cast<const std::int16_t*>(d), n);
      };
    case SampleFormat::Other: break;
  }
  return {};
}

}  // namespace

CaptureResult capture_thread(const std::optional<std::string>& mic,
                             std::shared_ptr<CaptureShares> shares,
                             OneShotSender<StartReport> started, AudioInput& audio) {
  std::string device;
  if (auto chosen = pick_device(mic, audio)) {
    device = std::move(*chosen);
  } else if (auto def = audio.default_input()) {
    device = std::move(*def);
  } else {
    return send_capture_error(started, VoiceError::no_microphone());
  }

  auto format = audio.input_format(device);
  if (!format) return send_capture_error(started, VoiceError::microphone(format.error()));
  const std::string name = audio.device_name(device).value_or("?");
  const double r = std::trunc(format->sample_rate);
  const std::uint32_t rate =
      !(r > 0) ? 0 : r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
  const std::uint16_t channels = format->channels;
  std::string info = fmt::format("{}, {} ch, {} Hz, {}", name, channels, rate, short_name(format->format));

  auto env = std::make_shared<CallbackEnv>();
  env->shares = shares;
  env->detector = std::make_shared<Poisonable<SpeechDetector>>();
  env->sample_rate = rate;
  env->channels = channels;
  auto on_data = data_callback(format->format, env);
  if (!on_data) {
    return send_capture_error(started,
                              VoiceError::microphone(fmt::format("sample format {}", short_name(format->format))));
  }
  // The recording ends at one minute; room for it up front keeps the audio
  // callback from copying a growing buffer while it runs.
  const std::size_t minute = std::size_t{rate} * std::max<std::uint16_t>(channels, 1) * 61;
  if (minute > 0 && minute < (std::size_t{1} << 28)) {
    (void)shares->samples.with([&](std::vector<float>& all) { all.reserve(minute); });
  }

  InputFormat wanted{static_cast<double>(rate), channels, format->format};
  auto stream = audio.open_input(device, wanted, std::move(on_data), [](const std::string&) {});
  if (!stream) return send_capture_error(started, VoiceError::microphone(stream.error()));
  if (auto ok = (*stream)->start(); !ok) {
    return send_capture_error(started, VoiceError::microphone(ok.error()));
  }
  started.send(CaptureReady{rate, channels, std::move(info)});

  while (!shares->stop.load() && !shares->ended.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stream->reset();

  auto taken = shares->samples.with([](std::vector<float>& all) { return std::exchange(all, {}); });
  if (!taken) return std::unexpected(VoiceError::microphone("buffer"));
  return to_16k_mono(*taken, channels, rate);
}

CaptureThread spawn_capture(std::optional<std::string> mic, std::shared_ptr<CaptureShares> shares,
                            std::shared_ptr<OneShot<StartReport>> started,
                            std::shared_ptr<AudioInput> audio) {
  auto result = std::make_shared<OneShot<CaptureResult>>();
  std::thread t([mic = std::move(mic), shares, started = std::move(started), audio, result]() mutable {
    try {
      result->send(capture_thread(mic, shares, OneShotSender<StartReport>(std::move(started)), *audio));
    } catch (...) {
      // Leaves no result: the joiner reports the failed thread.
    }
  });
  return CaptureThread(std::move(t), std::move(result), std::move(shares));
}

std::optional<CaptureResult> CaptureThread::join() {
  if (!thread_.joinable()) return std::nullopt;
  thread_.join();
  return result_ ? result_->take() : std::nullopt;
}

void CaptureThread::detach() {
  if (!thread_.joinable()) return;
  if (shares_) shares_->stop.store(true);
  thread_.detach();
}

}  // namespace kolvex::voice
