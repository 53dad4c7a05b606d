#include <gtest/gtest.h>

#include <kolvex/voice/engine.hpp>
#include <kolvex/voice/live.hpp>

namespace kolvex::voice {
namespace {

// Pending audio built frame by frame: 'v' voiced (0.1), '.' silent.
std::vector<float> frames(const std::string& pattern) {
  std::vector<float> out;
  for (char c : pattern) out.insert(out.end(), 480, c == 'v' ? 0.1f : 0.0f);
  return out;
}

std::string run(char c, std::size_t n) { return std::string(n, c); }

TEST(CutPoint, Pauses) {
  struct Case {
    const char* what;
    std::string pattern;
    std::optional<std::size_t> cut;
  } cases[] = {
      {"pause from frame 134 to the end", run('v', 134) + run('.', 14), (134 + 148) / 2 * 480},
      {"pause from frame 133 starts too early", run('v', 133) + run('.', 14) + run('v', 3), std::nullopt},
      {"pause of 140..153 then voice", run('v', 140) + run('.', 14) + run('v', 3), 70'560},
      {"13 frames are too short", run('v', 140) + run('.', 13) + run('v', 3), std::nullopt},
      {"pause before any voice", run('.', 160), std::nullopt},
      {"the last pause wins", run('v', 140) + run('.', 14) + run('v', 10) + run('.', 20) + run('v', 2),
       (164 + 184) / 2 * 480},
      {"an open pause at the end beats earlier ones", run('v', 140) + run('.', 14) + run('v', 10) + run('.', 14),
       (164 + 178) / 2 * 480},
  };
  for (const auto& c : cases) EXPECT_EQ(find_cut_point(frames(c.pattern)), c.cut) << c.what;
}

TEST(CutPoint, TwentySecondsWithoutPauseCutAtTheQuietestFrame) {
  auto pending = frames(run('v', 667));  // 320,160 samples
  ASSERT_GE(pending.size(), 320'000u);
  EXPECT_EQ(find_cut_point(std::span(pending).first(319'999)), std::nullopt);
  // Two equally quiet frames (j = 10 and j = 20): the earlier one wins.
  for (std::size_t j : {10u, 20u}) {
    for (std::size_t i = 0; i < 480; ++i) pending[64'000 + j * 480 + i] = 0.02f;
  }
  EXPECT_EQ(find_cut_point(pending), 64'000u + 10 * 480 + 240);
}

TEST(VoicedFrame, LastFrameMeasuredOverItsOwnLength) {
  std::vector<float> tail(4'000, 0.0f);
  EXPECT_FALSE(has_voiced_frame(tail));
  tail.back() = 0.1f;  // the short last frame of 160 samples: rms 0.0079
  EXPECT_FALSE(has_voiced_frame(tail));
  tail[3'999 - 1] = 0.1f;
  EXPECT_TRUE(has_voiced_frame(tail));  // rms 0.0112
}

TEST(RecognitionParams, FollowTheClipLength) {
  struct Case {
    std::size_t n;
    int audio_ctx, max_tokens;
  } cases[] = {{0, 400, 32},          {15'999, 400, 32},      {16'000, 400, 36},      {160'000, 628, 144},
               {192'000, 728, 160},   {398'079, 1371, 160},   {398'080, 0, 160}};
  for (auto c : cases) {
    EXPECT_EQ(audio_ctx_for(c.n), c.audio_ctx) << c.n;
    EXPECT_EQ(max_tokens_for(c.n), c.max_tokens) << c.n;
  }
}

TEST(RecognitionParams, Languages) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"en", "en"}, {"uk", "uk"}, {"tr", "tr"},   {"nb", "no"}, {"pt-BR", "pt"},
               {"pt", "auto"}, {"EN", "auto"}, {"", "auto"}, {"zh", "auto"}};
  for (auto c : cases) EXPECT_STREQ(whisper_language(c.in), c.out) << c.in;
}

TEST(RecognitionParams, ThreadsStayWithinOneToEight) {
  const int n = recognition_threads();
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 8);
}

}  // namespace
}  // namespace kolvex::voice
