#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kolvex/voice/capture.hpp>

#include "scripted_audio.hpp"

namespace kolvex::voice {
namespace {

using testing::ScriptedAudio;

TEST(Level, FollowsTheSquareRootOfTheRms) {
  struct Case {
    float rms;
    int level;
  } cases[] = {{0.0f, 0}, {0.0005f, 10}, {0.002f, 20}, {0.01f, 44}, {0.0125f, 50}, {0.05f, 100}, {0.7f, 100}};
  for (auto c : cases) EXPECT_EQ(level_of(c.rms), c.level) << c.rms;
}

TEST(GainRule, ClampsAndReplacesWhatIsNotAFiniteFloat) {
  struct Case {
    double in;
    float out;
  } cases[] = {{0.5, 1.0f},
               {1.0, 1.0f},
               {3.0, 3.0f},
               {20.0, 8.0f},
               {1e39, 1.0f},
               {-1e39, 1.0f},
               {std::numeric_limits<double>::quiet_NaN(), 1.0f},
               {std::numeric_limits<double>::infinity(), 1.0f}};
  for (auto c : cases) EXPECT_EQ(gain_rule(c.in), c.out) << c.in;
}

// A callback environment at 1000 Hz mono, where one sample lasts 1 ms.
struct Callback {
  CallbackEnv env;
  explicit Callback(std::uint32_t rate = 1000, std::uint16_t channels = 1, float gain = 1.0f) {
    env.shares = std::make_shared<CaptureShares>();
    env.shares->gain.store(gain);
    env.detector = std::make_shared<Poisonable<SpeechDetector>>();
    env.sample_rate = rate;
    env.channels = channels;
  }
  void feed(std::vector<float> xs) { on_input_data(env, xs); }
  void feed(std::size_t n, float value) { feed(std::vector<float>(n, value)); }
  bool ended() const { return env.shares->ended.load(); }
  std::vector<float> stored() { return *env.shares->samples.with([](auto& v) { return v; }); }
};

TEST(InputData, EmptyBufferChangesNothingButStillAppliesTheEndRules) {
  Callback cb;
  cb.feed(8000, 0.0f);  // no speech for 8 s ends the recording already
  cb.env.shares->ended.store(false);
  cb.env.shares->level.store(33);
  cb.feed(std::vector<float>{});
  EXPECT_EQ(cb.env.shares->level.load(), 0);
  EXPECT_FALSE(cb.env.shares->sound.load());
  EXPECT_EQ(cb.stored().size(), 8000u);
  EXPECT_TRUE(cb.ended());
}

TEST(InputData, GainActsBeforeEverythingAndClampsOnlyAboveOne) {
  Callback plain;
  plain.feed({1.5f, -2.0f, 0.25f});
  EXPECT_THAT(plain.stored(), ::testing::ElementsAre(1.5f, -2.0f, 0.25f));

  Callback gained(1000, 1, 1.5f);
  gained.feed({0.8f, -0.8f, 0.1f});
  EXPECT_THAT(gained.stored(), ::testing::ElementsAre(1.0f, -1.0f, 0.1f * 1.5f));

  // 0.008 is quiet; times 2 it is speech.
  Callback loud(1000, 1, 2.0f);
  loud.feed(10, 0.008f);
  EXPECT_TRUE(loud.env.shares->heard.load());
}

TEST(InputData, SoundAndHeardFlags) {
  Callback cb;
  cb.feed(100, 0.0f);
  EXPECT_FALSE(cb.env.shares->sound.load());
  cb.feed(1, 0.001f);
  EXPECT_TRUE(cb.env.shares->sound.load());
  EXPECT_FALSE(cb.env.shares->heard.load());
  cb.feed(1, 0.01f);  // exactly 0.01 is speech
  EXPECT_TRUE(cb.env.shares->heard.load());
  cb.feed(1, 0.0f);
  EXPECT_TRUE(cb.env.shares->sound.load()) << "never cleared";
}

TEST(InputData, JustBelowTheThresholdIsQuiet) {
  Callback cb;
  cb.feed(1, std::nextafter(0.01f, 0.0f));
  EXPECT_FALSE(cb.env.shares->heard.load());
}

TEST(SpeechDetector, EndRules) {
  struct Case {
    const char* what;
    bool speech_first;
    std::size_t ms;  // then this much audio of `value`
    float value;
    bool ended;
  } cases[] = {
      {"2000 ms quiet after speech", true, 2000, 0.0f, true},
      {"1999 ms quiet after speech", true, 1999, 0.0f, false},
      {"8000 ms without speech", false, 8000, 0.0f, true},
      {"7999 ms without speech", false, 7999, 0.005f, false},
      {"60000 ms of speech", false, 60000, 0.5f, true},
      {"59999 ms of speech", false, 59999, 0.5f, false},
  };
  for (const auto& c : cases) {
    Callback cb;
    if (c.speech_first) cb.feed(1, 0.5f);
    for (std::size_t left = c.ms; left > 0;) {
      const std::size_t n = std::min<std::size_t>(left, 500);
      cb.feed(n, c.value);
      left -= n;
    }
    EXPECT_EQ(cb.ended(), c.ended) << c.what;
  }
}

TEST(SpeechDetector, StereoAt48kCountsTenMillisecondsPerBuffer) {
  Callback cb(48000, 2);
  for (int i = 0; i < 5999; ++i) cb.feed(1024, 0.5f);
  EXPECT_FALSE(cb.ended());
  cb.feed(1024, 0.5f);
  EXPECT_TRUE(cb.ended());
}

TEST(SpeechDetector, TruncatedDurationsRunBehind) {
  // 44.1 kHz mono buffers of 441 * 2 - 1 samples last 19.98 ms but count 19.
  Callback cb(44100, 1);
  for (int i = 0; i < 421; ++i) cb.feed(881, 0.0f);  // 421 * 19 = 7999
  EXPECT_FALSE(cb.ended());
  cb.feed(881, 0.0f);
  EXPECT_TRUE(cb.ended());
}

TEST(IntegerFormats, ScaleToPlusMinusOne) {
  Callback cb;
  const std::int16_t s16[] = {-32768, 16384, 0};
  input_callback_i16(cb.env, s16, 3);
  const std::int32_t s32[] = {std::numeric_limits<std::int32_t>::min(), 1 << 30};
  input_callback_i32(cb.env, s32, 2);
  EXPECT_THAT(cb.stored(), ::testing::ElementsAre(-1.0f, 0.5f, 0.0f, -1.0f, 0.5f));
}

TEST(To16kMono, Lengths) {
  struct Case {
    std::size_t n;
    std::uint16_t channels;
    std::uint32_t rate;
    std::size_t out;
  } cases[] = {{4800, 2, 48000, 800}, {4800, 1, 44100, 1741}, {1000, 1, 8000, 2000},
               {5, 2, 16000, 3},      {0, 1, 48000, 0},       {10, 0, 0, 10}};
  for (auto c : cases) {
    std::vector<float> xs(c.n, 0.25f);
    EXPECT_EQ(to_16k_mono(xs, c.channels, c.rate).size(), c.out) << c.n << "/" << c.channels << "/" << c.rate;
  }
}

TEST(To16kMono, AveragesFramesAndInterpolates) {
  const std::vector<float> five = {1, 3, 5, 7, 9};
  EXPECT_THAT(to_16k_mono(five, 2, 16000), ::testing::ElementsAre(2.0f, 6.0f, 9.0f));

  const std::vector<float> up = {0, 1, 2};  // 8 kHz doubles; the end repeats
  EXPECT_THAT(to_16k_mono(up, 1, 8000), ::testing::ElementsAre(0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.0f));
}

TEST(TakeNewSamples, WholeFramesOnly) {
  CaptureSession rec;
  rec.shares = std::make_shared<CaptureShares>();
  rec.channels = 2;
  rec.sample_rate = 16000;
  (void)rec.shares->samples.with([](auto& v) { v = {1, 1, 2, 2, 3, 3, 4}; });
  auto [first, offset] = take_new_samples(rec, 0);
  EXPECT_THAT(first, ::testing::ElementsAre(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(offset, 6u);
  auto [again, same] = take_new_samples(rec, offset);
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(same, 6u);
  rec.shares->samples.poison();
  auto [none, kept] = take_new_samples(rec, 2);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(kept, 2u);
}

TEST(PickDevice, OnlyTheExactFormNamesADevice) {
  ScriptedAudio audio;
  audio.device_list = {{"mic-1", "One", true}, {"mic-2", "Two", true}};
  struct Case {
    std::optional<std::string> mic;
    std::optional<std::string> picked;
  } cases[] = {{std::nullopt, std::nullopt},       {"coreaudio:mic-2", "mic-2"}, {"CoreAudio:mic-2", "mic-2"},
               {"coreaudio", std::nullopt},        {"coreaudio:nope", std::nullopt},
               {"core:mic-2", std::nullopt},       {"coreaudiox:mic-2", std::nullopt},
               {"coreaudio:mic-2:x", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(pick_device(c.mic, audio), c.picked) << c.mic.value_or("<none>");
  audio.list_fails = true;
  EXPECT_EQ(pick_device("coreaudio:mic-2", audio), std::nullopt);
}

StartReport start_report(ScriptedAudio& audio, CaptureResult* result = nullptr) {
  auto shares = std::make_shared<CaptureShares>();
  auto channel = std::make_shared<OneShot<StartReport>>();
  shares->stop.store(true);  // end as soon as it runs
  auto r = capture_thread(std::nullopt, shares, OneShotSender<StartReport>(channel), audio);
  if (result) *result = r;
  std::optional<StartReport> report;
  if (channel->wait_for(std::chrono::milliseconds(0), report) != OneShot<StartReport>::Wait::Value) {
    return std::unexpected(VoiceError::microphone("<no report>"));
  }
  return *report;
}

TEST(CaptureThread, StartReports) {
  struct Case {
    const char* what;
    std::function<void(ScriptedAudio&)> setup;
    std::string report;  // "ready: <info>" or the error's display text
  } cases[] = {
      {"ready", [](ScriptedAudio& a) { a.format = InputFormat{48000.9, 1, SampleFormat::F32}; },
       "ready: Desk Mic, 1 ch, 48000 Hz, F32"},
      {"no name", [](ScriptedAudio& a) { a.device_list[0].name.reset(); }, "ready: ?, 1 ch, 16000 Hz, F32"},
      {"integer formats",
       [](ScriptedAudio& a) { a.format = InputFormat{44100, 2, SampleFormat::I16}; },
       "ready: Desk Mic, 2 ch, 44100 Hz, I16"},
      {"no default device", [](ScriptedAudio& a) { a.default_id = std::unexpected(std::string("none")); },
       "no microphone"},
      {"format unreadable", [](ScriptedAudio& a) { a.format = std::unexpected(std::string("busy")); },
       "microphone: busy"},
      {"format refused", [](ScriptedAudio& a) { a.format = InputFormat{48000, 1, SampleFormat::Other}; },
       "microphone: sample format other"},
      {"zero channels", [](ScriptedAudio& a) { a.format = InputFormat{48000, 0, SampleFormat::F32}; },
       "microphone: bad stream format"},
      {"negative rate", [](ScriptedAudio& a) { a.format = InputFormat{-5, 1, SampleFormat::F32}; },
       "microphone: bad stream format"},
      {"not opened", [](ScriptedAudio& a) { a.open_error = "device busy"; }, "microphone: device busy"},
      {"not started", [](ScriptedAudio& a) { a.start_error = "stalled"; }, "microphone: stalled"},
  };
  for (const auto& c : cases) {
    ScriptedAudio audio;
    c.setup(audio);
    CaptureResult result;
    auto report = start_report(audio, &result);
    EXPECT_EQ(report ? "ready: " + report->info : report.error().display(), c.report) << c.what;
    if (!report) {
      EXPECT_EQ(result.error(), VoiceError::microphone(report.error().display())) << c.what;
    }
  }
}

TEST(CaptureThread, RecordsUntilStoppedAndHandsOver16kMono) {
  auto audio = std::make_shared<ScriptedAudio>();
  audio->format = InputFormat{32000, 2, SampleFormat::I16};
  audio->add_buffer(std::vector<std::int16_t>(640, 8192));  // 10 ms stereo
  audio->add_buffer(std::vector<std::int16_t>(3, 8192));    // an odd size
  auto shares = std::make_shared<CaptureShares>();
  auto channel = std::make_shared<OneShot<StartReport>>();
  CaptureThread thread = spawn_capture(std::nullopt, shares, channel, audio);
  std::optional<StartReport> report;
  ASSERT_EQ(channel->wait_for(std::chrono::seconds(60), report), OneShot<StartReport>::Wait::Value);
  ASSERT_TRUE(*report);
  while (shares->samples.with([](auto& v) { return v.size(); }).value() < 643) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  shares->stop.store(true);
  auto result = thread.join();
  ASSERT_TRUE(result && *result);
  // 643 samples: 322 frames (the last one short) at 32 kHz give 161 samples.
  EXPECT_EQ((*result)->size(), 161u);
  EXPECT_FLOAT_EQ((*result)->front(), 0.25f);
  EXPECT_EQ(audio->live_streams.load(), 0) << "the stream was discarded";
}

TEST(CaptureThread, PoisonedSamplesAtTheEndGiveBuffer) {
  ScriptedAudio audio;
  auto shares = std::make_shared<CaptureShares>();
  shares->samples.poison();
  shares->stop.store(true);
  auto channel = std::make_shared<OneShot<StartReport>>();
  auto result = capture_thread(std::nullopt, shares, OneShotSender<StartReport>(channel), audio);
  EXPECT_EQ(result.error(), VoiceError::microphone("buffer"));
}

}  // namespace
}  // namespace kolvex::voice
