// Voice input against named peers on the same data in the same run:
//  - the capture callback against the duration of the buffer it handles
//    (and the allocations it makes per buffer);
//  - model verification against `sha256sum` on the same file;
//  - the model download against `curl -o` from the same local server;
//  - loading and recognising against whisper.cpp's own whisper-cli built
//    from the same tree (bench/voice/whisper-cli.sh), same model, same
//    threads, greedy decoding. The model is the random-weight test model, so
//    this compares the cost of the work, not what it recognises.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>

#include <benchmark/benchmark.h>

#include <kolvex/base/state_file.hpp>
#include <kolvex/voice/capture.hpp>
#include <kolvex/voice/engine.hpp>
#include <kolvex/voice/models.hpp>

#include "peer_process.hpp"

using kolvex::bench::run_peer;

#include "../libs/voice/test/http_server.hpp"
#include "../libs/voice/test/temp_dir.hpp"
#include "../libs/voice/test/tiny_model.hpp"

// Counting replacement of the global allocator (GCC cannot see that the
// pair matches).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<std::size_t> allocations{0};
void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kv = kolvex::voice;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 48 kHz stereo buffers of 512 frames, 10.67 ms each, in the given format.
template <class T>
void callback_bench(benchmark::State& state, T amplitude, float gain) {
  kv::CallbackEnv env;
  env.shares = std::make_shared<kv::CaptureShares>();
  env.shares->gain.store(gain);
  env.detector = std::make_shared<kolvex::Poisonable<kv::SpeechDetector>>();
  env.sample_rate = 48000;
  env.channels = 2;
  (void)env.shares->samples.with([](auto& v) { v.reserve(48000 * 2 * 61); });  // as the capture thread does
  std::vector<T> buf(1024);
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<T>(amplitude * std::sin(i * 0.05));
  on_input_data(env, {});  // warm the scratch list
  std::size_t allocs = 0, buffers = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    if (env.shares->samples.with([](auto& v) { return v.size(); }).value() > 48000 * 2 * 60) {
      (void)env.shares->samples.with([](auto& v) { v.clear(); });
    }
    const auto before = allocations.load();
    if constexpr (std::is_same_v<T, float>) {
      kv::input_callback_f32(env, buf.data(), buf.size());
    } else {
      kv::input_callback_i16(env, buf.data(), buf.size());
    }
    allocs += allocations.load() - before;
    ++buffers;
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  const double buffer_secs = 512.0 / 48000.0;
  state.counters["cost_per_buffer_duration"] = secs / (static_cast<double>(buffers) * buffer_secs);
  state.counters["allocs_per_buffer"] = static_cast<double>(allocs) / static_cast<double>(buffers);
}

void BM_CallbackF32(benchmark::State& s) { callback_bench<float>(s, 0.3f, 1.0f); }
void BM_CallbackF32Gain(benchmark::State& s) { callback_bench<float>(s, 0.3f, 2.0f); }
void BM_CallbackI16(benchmark::State& s) { callback_bench<std::int16_t>(s, 9000, 1.0f); }
BENCHMARK(BM_CallbackF32);
BENCHMARK(BM_CallbackF32Gain);
BENCHMARK(BM_CallbackI16);

struct BigFile {
  kv::testing::TempDir dir;
  fs::path path = dir.path / "model.bin";
  std::string bytes;
  BigFile() {
    bytes.resize(64u << 20);
    std::mt19937_64 rng(1);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const auto v = rng();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    (void)kolvex::write_file_atomic(path, bytes);
  }
};
BigFile& big() {
  static BigFile f;
  return f;
}

void BM_VerifyModel(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(kv::sha256_file(big().path));
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(big().bytes.size()));
}
void BM_Sha256sumTool(benchmark::State& s) {
  for (auto _ : s) run_peer({"sha256sum", big().path.string()}, true);
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(big().bytes.size()));
}
BENCHMARK(BM_VerifyModel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256sumTool)->Unit(benchmark::kMillisecond)->UseRealTime();

kv::testing::HttpServer& server() {
  static kv::testing::HttpServer srv;
  static bool ready = [] {
    srv.body = big().bytes;
    return true;
  }();
  (void)ready;
  return srv;
}

void BM_DownloadModel(benchmark::State& s) {
  kv::testing::TempDir d;
  kv::ModelTable t = kv::default_model_table();
  t[1] = {"small.bin", server().url(), big().bytes.size(), kv::sha256_file(big().path).value()};
  std::atomic<std::uint64_t> done{0}, total{0};
  std::atomic<bool> cancel{false};
  for (auto _ : s) {
    auto ok = kv::download_model(t, kv::ModelKind::Small, d.path, {done, total, cancel});
    if (!ok) s.SkipWithError(ok.error().c_str());
    fs::remove(kv::model_path(t, kv::ModelKind::Small, d.path));
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(big().bytes.size()));
}
void BM_DownloadModelWithoutVerify(benchmark::State& s) {
  // The transfer alone (the digest check is BM_VerifyModel): a table whose
  // digest never matches makes the download stop right after the size check.
  kv::testing::TempDir d;
  kv::ModelTable t = kv::default_model_table();
  t[1] = {"small.bin", server().url(), big().bytes.size() + 1, std::string(64, '0')};
  std::atomic<std::uint64_t> done{0}, total{0};
  std::atomic<bool> cancel{false};
  for (auto _ : s) (void)kv::download_model(t, kv::ModelKind::Small, d.path, {done, total, cancel});
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(big().bytes.size()));
}
void BM_CurlTool(benchmark::State& s) {
  kv::testing::TempDir d;
  for (auto _ : s) run_peer({"curl", "-s", "-o", (d.path / "out.bin").string(), server().url()}, true);
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(big().bytes.size()));
}
BENCHMARK(BM_DownloadModel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadModelWithoutVerify)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlTool)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten seconds of a tone at 16 kHz, and the same as a WAV file for whisper-cli.
struct Clip {
  kv::testing::TempDir dir;
  kv::ModelPlace place{dir.path, kv::default_model_table(), 4};
  std::vector<float> samples;
  fs::path wav = dir.path / "clip.wav";
  fs::path model;
  Clip() {
    if (const char* t = std::getenv("KOLVEX_BENCH_THREADS")) place.threads = std::atoi(t);
    fs::create_directories(kv::voice_dir(dir.path));
    model = kv::model_path(place.table, kv::ModelKind::Small, dir.path);
    kv::testing::write_tiny_model(model);
    samples.resize(160'000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.2f * std::sin(i * 0.07f);
    std::ofstream out(wav, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + static_cast<std::uint32_t>(samples.size() * 2));
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(static_cast<std::uint32_t>(samples.size() * 2));
    for (float x : samples) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(x * 32767)));
  }
};
Clip& clip() {
  static Clip c;
  return c;
}

void BM_LoadAndRecognise(benchmark::State& s) {
  for (auto _ : s) {
    kv::ModelSlot slot;  // a fresh load each time, as whisper-cli does
    auto text = kv::transcribe(slot, kv::ModelKind::Small, clip().place, clip().samples, "en");
    if (!text) s.SkipWithError(text.error().c_str());
  }
  s.counters["real_time_factor"] = benchmark::Counter(10.0 * static_cast<double>(s.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_WhisperCli(benchmark::State& s) {
  const char* cli = std::getenv("KOLVEX_WHISPER_CLI");
  if (!cli || !fs::exists(cli)) {
    s.SkipWithError("set KOLVEX_WHISPER_CLI (bench/voice/whisper-cli.sh builds it)");
    return;
  }
  const std::string threads = std::to_string(clip().place.threads);
  const std::string actx = std::to_string(kv::audio_ctx_for(clip().samples.size()));
  for (auto _ : s) {
    const int rc = run_peer({cli, "-m", clip().model.string(), "-f", clip().wav.string(), "-t", threads, "-l", "en",
                             "-bs", "1", "-bo", "1", "-nf", "-nt", "-sns", "-mc", "0", "-ac", actx, "--prompt",
                             "Kolvex, Wi-Fi, Chrome, Windows, macOS, Bluetooth.", "-np"},
                            true);
    if (rc != 0) s.SkipWithError("whisper-cli failed");
  }
  s.counters["real_time_factor"] = benchmark::Counter(10.0 * static_cast<double>(s.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadAndRecognise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WhisperCli)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
