#include <kolvex/voice/live.hpp>

#include <chrono>
#include <cmath>

#include <fmt/format.h>

namespace kolvex::voice {

namespace {

constexpr std::size_t frame = 480;
constexpr std::size_t needed = 70'400;
constexpr std::size_t earliest_pause = 64'000;
constexpr std::size_t shortest_pause = 14;
constexpr std::size_t force_cut = 320'000;
constexpr std::size_t searched_frames = 533;

float frame_rms(std::span<const float> f) {
  float sum = 0.0f;
  for (float x : f) sum += x * x;
  return std::sqrt(sum / static_cast<float>(f.size()));
}

}  // namespace

std::optional<std::size_t> find_cut_point(std::span<const float> pending) {
  const std::size_t frames = pending.size() / frame;
  bool voice_seen = false, in_pause = false;
  std::size_t pause_start = 0;
  std::optional<std::size_t> candidate;
  for (std::size_t k = 0; k < frames; ++k) {
    const bool voiced = frame_rms(pending.subspan(k * frame, frame)) >= 0.01f;
    if (!voiced) {
      if (!in_pause) pause_start = k;
      in_pause = true;
      continue;
    }
    if (in_pause && pause_start * frame >= earliest_pause && k - pause_start >= shortest_pause && voice_seen) {
      candidate = (pause_start + k) / 2 * frame;
    }
    voice_seen = true;
    in_pause = false;
  }
  if (in_pause && pause_start * frame >= earliest_pause && frames - pause_start >= shortest_pause && voice_seen) {
    return (pause_start + frames) / 2 * frame;
  }
  if (candidate) return candidate;
  if (pending.size() >= force_cut) {
    std::size_t best = 0;
    float lowest = INFINITY;
    for (std::size_t j = 0; j < searched_frames; ++j) {
      const float r = frame_rms(pending.subspan(earliest_pause + j * frame, frame));
      if (r < lowest) {
        lowest = r;
        best = j;
      }
    }
    return earliest_pause + best * frame + frame / 2;
  }
  return std::nullopt;
}

void live_worker(const LiveContext& cx) {
  std::size_t raw_offset = 0;
  std::vector<float> pending;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (cx.stop->load()) return;
    bool present = false;
    auto took = cx.recording->with([&](std::optional<CaptureSession>& rec) {
      if (!rec) return;
      present = true;
      auto [fresh, next] = take_new_samples(*rec, raw_offset);
      raw_offset = next;
      pending.insert(pending.end(), fresh.begin(), fresh.end());
    });
    if (!took || !present) return;
    if (pending.size() < needed) continue;
    const auto cut = find_cut_point(pending);
    if (!cut) continue;

    std::vector<float> part(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(*cut));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(*cut));
    if (!has_voiced_frame(part)) {
      (void)cx.parts->with([&](LiveParts& p) { p.consumed += *cut; });
      continue;
    }
    const auto t = std::chrono::steady_clock::now();
    auto text = transcribe(*cx.model, cx.kind, cx.place, part, cx.lang);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
    voice_log(cx.log_dir, fmt::format("part {:.1f}s recognised in {} ms{}", static_cast<double>(*cut) / 16000.0, ms,
                                      text ? std::string() : fmt::format(", error {}", text.error())));
    if (!text) return;
    (void)cx.parts->with([&](LiveParts& p) {
      p.texts.push_back(std::move(*text));
      p.consumed += *cut;
    });
  }
}

}  // namespace kolvex::voice
