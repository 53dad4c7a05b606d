/*
 * Drives the voice commands end to end against a scripted microphone, a fake host and a temporary
 * data folder. A Rig holds these parts and builds the Voice on the first command, so a test
 * scripts the parts first; a ModelRig builds it at once around a tiny model file. Tests send
 * commands with JSON arguments, then judge them by the answer, the recording's shared state, the
 * live worker's slot and voice.log. Capture and live recognition go on in the background, so tests
 * poll that shared state with a time limit before checking it.
 */
#include <cmath>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kolvex/base/state_file.hpp>
#include <kolvex/testsupport/eventually.hpp>
#include <kolvex/testsupport/fake_host.hpp>
#include <kolvex/voice/voice.hpp>

#include "scripted_audio.hpp"
#include "temp_dir.hpp"
#include "tiny_model.hpp"

namespace kolvex::voice {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::ScriptedAudio;
using testing::TempDir;

// The temp folder is declared first and so destroyed last: it outlives the Voice that writes into
// it. The Voice keeps a pointer to the Rig through its processor check, so a Rig must stay where
// it was made.
struct Rig {
  TempDir dir;
  std::shared_ptr<ScriptedAudio> audio = std::make_shared<ScriptedAudio>();
  std::shared_ptr<testsupport::FakeHost> host = std::make_shared<testsupport::FakeHost>();
  bool cpu = true;
  // Far beyond what a busy machine needs to open the scripted microphone;
  // the case that is about the limit sets a short one.
  std::chrono::milliseconds mic_open_limit = std::chrono::minutes(1);
  NullSink events;
  std::unique_ptr<Voice> voice;

  // Builds the Voice on first use and returns the same one afterwards. Whatever is copied into the
  // environment here, such as the microphone limit, must be set before the first command; later
  // changes to the field do not reach the Voice.
  Voice& v() {
    if (!voice) {
      VoiceEnv env;
      env.data_dir = [p = dir.path] { return std::expected<fs::path, std::string>(p); };
      env.audio = audio;
      env.host = host;
      // Reads the field at the time of the check, unlike the values copied around it, so a test
      // can switch cpu after the Voice exists.
      env.cpu_supported = [this] { return cpu; };
      env.mic_open_limit = mic_open_limit;
      voice = std::make_unique<Voice>(std::move(env));
    }
    return *voice;
  }
  CommandResult call(CommandResult (*cmd)(const json&, Voice&, EventSink&), json args = json::object()) {
    return cmd(args, v(), events);
  }
  std::string log() const { return read_file(dir.path / "voice.log").value_or(""); }
  // Gives null when nothing is being recorded. The returned pointer keeps the shared state alive,
  // which lets a test look at the stop flag of a recording that has since been replaced or
  // cancelled. The lock must not be poisoned, because value() has no fallback here.
  std::shared_ptr<CaptureShares> shares() {
    return v().recording->with([](std::optional<CaptureSession>& r) { return r ? r->shares : nullptr; }).value();
  }
  bool has_live_worker() {
    return v().live.with([](std::optional<LiveWorker>& w) { return w.has_value(); }).value();
  }
  // Waits until the scripted buffers have all arrived.
  void wait_for_samples(std::size_t n) {
    // Needs a running recording, since the pointer is used unchecked. FAIL() leaves just this
    // helper: the calling test is marked as failed but carries on.
    auto sh = shares();
    if (!testsupport::eventually([&] { return sh->samples.with([](auto& s) { return s.size(); }).value() >= n; })) {
      FAIL() << "samples never arrived";
    }
  }
  void install_tiny_model() {
    fs::create_directories(voice_dir(dir.path));
    testing::write_tiny_model(model_path(v().env().models, ModelKind::Small, dir.path));
  }
  // Ends a recording that a test left running while the events sink and the other members still
  // exist. A test that sent no command has no Voice and nothing to cancel.
  ~Rig() {
    if (voice) (void)voice_cancel({}, *voice, events);
  }
};

// A Rig whose model table accepts the tiny model as the installed Small.
struct ModelRig : Rig {
  // Builds the Voice here because the model table has to be changed before the Voice takes the
  // environment over. From then on v() finds a Voice and skips its own setup, so setting cpu or
  // mic_open_limit on a ModelRig has no effect.
  ModelRig() {
    fs::create_directories(voice_dir(dir.path));
    const auto tmp = dir.path / "tiny.bin";
    testing::write_tiny_model(tmp);
    VoiceEnv env;
    env.data_dir = [p = dir.path] { return std::expected<fs::path, std::string>(p); };
    env.audio = audio;
    env.host = host;
    env.cpu_supported = [] { return true; };
    env.mic_open_limit = mic_open_limit;
    env.recognition_threads = 1;
    // The Small row describes the tiny model, so it passes the check before loading.
    env.models[1].size = fs::file_size(tmp);
    env.models[1].sha256 = sha256_file(tmp).value();
    // The final path is worked out from the table inside env, so the file must be moved into place
    // before env is moved away on the next line.
    fs::rename(tmp, model_path(env.models, ModelKind::Small, dir.path));
    voice = std::make_unique<Voice>(std::move(env));
  }
};

TEST(VoiceLevel, WithoutRecording) {
  Rig r;
  EXPECT_EQ(r.call(voice_level)->dump(), R"({"level":0,"ended":true,"sound":false,"heard":false,"text":""})");
  // A poisoned lock gives the same idle answer as no recording at all, where start and stop report
  // it as an error.
  r.v().recording->poison();
  EXPECT_EQ(r.call(voice_level)->dump(), R"({"level":0,"ended":true,"sound":false,"heard":false,"text":""})");
}

TEST(VoiceStart, ProcessorCheckComesBeforeTheMicrophone) {
  Rig r;
  r.cpu = false;
  EXPECT_EQ(r.call(voice_start).error(), "cpu");
  EXPECT_TRUE(r.audio->opened.empty());
  // A start in test mode is let through on the same unsupported processor, and it does open the
  // microphone.
  EXPECT_EQ(*r.call(voice_start, {{"test", true}}), nullptr);
  EXPECT_EQ(r.audio->opened.size(), 1u);

  // What the check asks of each processor family: every arm64 has NEON.
  struct Case {
    CpuArch arch;
    X86Features x86;
    bool ok;
  } cases[] = {
      {CpuArch::arm64, {}, true},
      {CpuArch::x86_64, {true, true, true}, true},
      {CpuArch::x86_64, {true, true, false}, false},
      {CpuArch::x86_64, {false, true, true}, false},
      {CpuArch::other, {true, true, true}, false},
  };
  // x86_64 passes with all three features and fails when the first or the last is missing;
  // CpuArch::other fails even with all three set.
  for (const auto& c : cases) EXPECT_EQ(voice_features_ok(c.arch, c.x86), c.ok) << static_cast<int>(c.arch);
}

// Two error codes are told apart: "no_mic" when there is no default device, and "mic" when a
// device exists but cannot be opened, has an unusable format or does not answer in time.
TEST(VoiceStart, MicrophoneFailures) {
  struct Case {
    const char* what;
    std::function<void(ScriptedAudio&)> setup;
    const char* answer;
  } cases[] = {
      {"no default device", [](ScriptedAudio& a) { a.default_id = std::unexpected(std::string("none")); }, "no_mic"},
      {"cannot open", [](ScriptedAudio& a) { a.open_error = "busy"; }, "mic"},
      {"unsupported format", [](ScriptedAudio& a) { a.format = InputFormat{48000, 2, SampleFormat::Other}; }, "mic"},
      {"device never answers", [](ScriptedAudio& a) { a.open_delay = std::chrono::hours(1); }, "mic"},
  };
  for (const auto& c : cases) {
    Rig r;
    c.setup(*r.audio);
    // Has to come before the first call, which copies the limit into the Voice. The scripted
    // device would take an hour to open, so the 300 ms limit is what ends the wait.
    if (r.audio->open_delay.count() > 0) r.mic_open_limit = std::chrono::milliseconds(300);
    const auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(r.call(voice_start).error(), c.answer) << c.what;
    // Failures answer at once, and a silent device at the limit: neither
    // waits out the minute a microphone is normally given.
    EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::seconds(30)) << c.what;
    // A failed start leaves no recording behind and writes no log line.
    EXPECT_EQ(r.shares(), nullptr) << c.what;
    EXPECT_EQ(r.log(), "") << c.what;
  }
}

TEST(VoiceStart, GainRuleAndVoiceGain) {
  // Values below 1 are raised to 1 (0.5 gives 1) and values above 8 are lowered to 8 (20 gives 8).
  // 1e39 is too large for a float and falls back to 1 instead of 8, as do null and a missing gain.
  // 2.5 lies in the range and is kept.
  struct Case {
    json args;
    float gain;
  } cases[] = {{json::object(), 1.0f},       {{{"gain", 0.5}}, 1.0f}, {{{"gain", 20}}, 8.0f},
               {{{"gain", 1e39}}, 1.0f},      {{{"gain", nullptr}}, 1.0f}, {{{"gain", 2.5}}, 2.5f}};
  Rig r;
  for (const auto& c : cases) {
    // The previous pass's recording is still running here, so each start after the first also
    // replaces one; the gain is read from the new recording's shared state.
    ASSERT_TRUE(r.call(voice_start, c.args)) << c.args.dump();
    EXPECT_EQ(r.shares()->gain.load(), c.gain) << c.args.dump();
  }
  // Changes the gain of the running recording in place. Unlike voice_start, this command has no
  // default: a call without a gain is an error.
  EXPECT_EQ(*r.call(voice_gain, {{"gain", 3}}), nullptr);
  EXPECT_EQ(r.shares()->gain.load(), 3.0f);
  EXPECT_FALSE(r.call(voice_gain, json::object())) << "gain is required";
  EXPECT_FALSE(r.call(voice_start, {{"gain", "loud"}})) << "wrong type";
}

TEST(VoiceGain, WithoutRecordingChangesNothing) {
  Rig r;
  // With no recording the command still succeeds with null, and it does not create one.
  EXPECT_EQ(*r.call(voice_gain, {{"gain", 3}}), nullptr);
  EXPECT_EQ(r.shares(), nullptr);
}

TEST(VoiceStart, ReplacesTheRunningRecording) {
  Rig r;
  ASSERT_TRUE(r.call(voice_start));
  // Kept so that the old recording's stop flag can be read after the second start has put a new
  // recording in its place.
  auto first = r.shares();
  ASSERT_TRUE(r.call(voice_start, {{"mic", "coreaudio:mic-1"}}));
  EXPECT_TRUE(first->stop.load());
  EXPECT_NE(r.shares(), first);
  EXPECT_FALSE(r.shares()->stop.load());
}

TEST(VoiceStart, OneLogLinePerRecording) {
  Rig r;
  ASSERT_TRUE(r.call(voice_start));
  ASSERT_TRUE(r.call(voice_start, {{"test", true}}));
  // The third start fails to open the device. The pattern has to match the whole log, so a line
  // from this failure would break it: just the "listen" line and the "check" line of test mode may
  // be there.
  r.audio->open_error = "busy";
  ASSERT_FALSE(r.call(voice_start));
  EXPECT_THAT(r.log(), MatchesRegex("[0-9]+ listen: Desk Mic, 1 ch, 16000 Hz, F32\n"
                                    "[0-9]+ check: Desk Mic, 1 ch, 16000 Hz, F32\n"));
}

TEST(VoiceStart, UnknownMicrophoneFallsBackToTheDefault) {
  Rig r;
  r.audio->device_list.push_back({"usb", "USB Mic", true});
  // No device is called "gone", so the default "mic-1" is opened. The second start shows that the
  // "coreaudio:" prefix is matched in any letter case and cut off before the device is looked up.
  ASSERT_TRUE(r.call(voice_start, {{"mic", "coreaudio:gone"}}));
  ASSERT_TRUE(r.call(voice_start, {{"mic", "COREAUDIO:usb"}}));
  EXPECT_THAT(r.audio->opened, ElementsAre("mic-1", "usb"));
}

// A live worker needs a language, an installed model and a start outside test mode. The first
// three starts lack one of these in turn, and the last one has them all.
TEST(VoiceStart, PreloadAndLiveWorkerNeedAnInstalledModel) {
  {
    Rig r;  // no model
    ASSERT_TRUE(r.call(voice_start, {{"lang", "en"}}));
    EXPECT_FALSE(r.has_live_worker());
  }
  {
    ModelRig r;
    ASSERT_TRUE(r.call(voice_start));
    EXPECT_FALSE(r.has_live_worker());
    ASSERT_TRUE(r.call(voice_start, {{"lang", "en"}, {"test", true}}));
    EXPECT_FALSE(r.has_live_worker()) << "never in test mode";
    ASSERT_TRUE(r.call(voice_start, {{"lang", "en"}}));
    EXPECT_TRUE(r.has_live_worker());
    // The preload fills the model slot while the owner speaks.
    EXPECT_TRUE(testsupport::eventually([&] { return r.v().model->with([](auto& m) { return m.has_value(); }).value(); }));
    // Cancelling takes the live worker out of its slot before the command returns, so no polling
    // is needed for the next check.
    EXPECT_EQ(*r.call(voice_cancel), nullptr);
    EXPECT_FALSE(r.has_live_worker());
  }
}

TEST(VoiceCancel, TwiceInARow) {
  Rig r;
  ASSERT_TRUE(r.call(voice_start));
  // The shared state is fetched before the cancel, because afterwards the slot is empty and the
  // stop flag could no longer be reached. The second cancel finds nothing to stop and still
  // answers null.
  auto sh = r.shares();
  EXPECT_EQ(*r.call(voice_cancel), nullptr);
  EXPECT_EQ(*r.call(voice_cancel), nullptr);
  EXPECT_TRUE(sh->stop.load());
  EXPECT_EQ(r.shares(), nullptr);
  EXPECT_THAT(r.log(), MatchesRegex("[0-9]+ listen: [^\n]*\n")) << "nothing logged by a cancel";
}

TEST(VoiceMics, InputDevicesWithIdAndName) {
  Rig r;
  // Only the first device qualifies: the second is not an input, the third has no name and the
  // fourth has an empty id. The id comes back with the "coreaudio:" prefix that voice_start
  // accepts.
  r.audio->device_list = {{"a", "Built-in", true}, {"b", "Speakers", false}, {"c", std::nullopt, true}, {"", "X", true}};
  EXPECT_EQ(r.call(voice_mics)->dump(), R"([{"id":"coreaudio:a","name":"Built-in"}])");
  // A failed device listing answers an empty list, just as having no devices does, and not an
  // error.
  r.audio->list_fails = true;
  EXPECT_EQ(r.call(voice_mics)->dump(), "[]");
  r.audio->list_fails = false;
  r.audio->device_list.clear();
  EXPECT_EQ(r.call(voice_mics)->dump(), "[]");
}

// Records the scripted buffers (16 kHz mono float) and stops.
CommandResult record_and_stop(Rig& r, const std::vector<std::vector<float>>& buffers, std::string lang = "en") {
  // The total tells how many samples must have arrived before stopping; stopping earlier could cut
  // the recording short and change the outcome under test.
  std::size_t total = 0;
  for (const auto& b : buffers) {
    r.audio->add_buffer(b);
    total += b.size();
  }
  // Starts without a language, so no live worker runs and voice_stop has to deal with the whole
  // recording. A failed start is handed back as the result.
  auto started = r.call(voice_start);
  if (!started) return started;
  r.wait_for_samples(total);
  return r.call(voice_stop, {{"lang", lang}});
}

// A sine of amplitude 0.3 stepping 0.05 radians per sample, about 127 Hz at 16 kHz. It is loud
// enough to count as speech and the same on each run.
std::vector<float> speech(std::size_t n) {
  std::vector<float> xs(n);
  for (std::size_t i = 0; i < n; ++i) xs[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
  return xs;
}

TEST(VoiceStop, Outcomes) {
  // At 16 kHz half a second is 8,000 samples, so 7,999 is one too few and gives an empty text, not
  // an error. All zeros answer "silent", while a steady 0.004 answers "quiet". The logged lengths
  // are samples divided by 16,000: 24,000 gives 1.5s.
  struct Case {
    const char* what;
    std::vector<std::vector<float>> buffers;
    std::string answer;  // "=" prefix for a success text, else the error
    const char* log_line;
  } cases[] = {
      {"shorter than half a second", {speech(7'999)}, "=", ""},
      {"only zeros", {std::vector<float>(16'000, 0.0f)}, "silent",
       "[0-9]+ listen: .*\n[0-9]+ no speech: Desk Mic, 1 ch, 16000 Hz, F32, 1\\.0s, loudest 0\\.0000\n"},
      {"noise without speech", {std::vector<float>(24'000, 0.004f)}, "quiet",
       "[0-9]+ listen: .*\n[0-9]+ no speech: Desk Mic, 1 ch, 16000 Hz, F32, 1\\.5s, loudest 0\\.0040\n"},
      {"speech but no model", {speech(16'000)}, "no_model", ""},
  };
  for (const auto& c : cases) {
    Rig r;
    auto got = record_and_stop(r, c.buffers);
    EXPECT_EQ(got ? "=" + got->get<std::string>() : got.error(), c.answer) << c.what;
    // An empty log_line means the log is not checked for that case, not that it must be empty.
    if (*c.log_line) {
      EXPECT_THAT(r.log(), MatchesRegex(c.log_line)) << c.what;
    }
    // Whatever the outcome, the first stop has taken the recording out of its slot, so a second
    // stop finds none.
    EXPECT_EQ(r.call(voice_stop, {{"lang", "en"}}).error(), "not recording") << c.what;
  }
}

TEST(VoiceStop, RecognisesWithTheInstalledModel) {
  ModelRig r;
  // 20,000 samples are 1.25 s, logged as 1.2s. No live worker ran, so the final recognition covers
  // the full length. What the tiny model recognises is not checked, just that the answer is a
  // string.
  auto text = record_and_stop(r, {speech(8'000), speech(12'000)}, "fr");
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(text->is_string());
  EXPECT_THAT(r.log(), HasSubstr(" Small sound 1.2s (0 parts while speaking, last 1.2s)"));
  EXPECT_EQ(r.call(voice_stop).error(), "not recording");
}

TEST(VoiceStop, CaptureFailureIsMic) {
  Rig r;
  ASSERT_TRUE(r.call(voice_start));
  // Poisoning the sample buffer's lock imitates a capture that failed midway. The stop answers
  // "mic" and still clears the recording, as the second stop shows.
  r.shares()->samples.poison();
  EXPECT_EQ(r.call(voice_stop, {{"lang", "en"}}).error(), "mic");
  EXPECT_EQ(r.call(voice_stop, {{"lang", "en"}}).error(), "not recording");
}

TEST(VoiceStop, PoisonedRecordingLock) {
  Rig r;
  // Here the lock around the recording slot itself is poisoned, and both commands pass on the
  // lock's own message.
  r.v().recording->poison();
  EXPECT_EQ(r.call(voice_stop).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(r.call(voice_start).error(), "poisoned lock: another task failed inside");
}

TEST(VoiceLog, KeepsTheNewest200Lines) {
  TempDir d;
  std::string old;
  for (int i = 0; i < 200; ++i) old += "1 line " + std::to_string(i) + "\n";
  old.pop_back();  // the last line lacks its newline
  (void)write_file_atomic(d.path / "voice.log", old);
  voice_log([&] { return std::expected<fs::path, std::string>(d.path); }, "new");
  const std::string now = read_file(d.path / "voice.log").value();
  EXPECT_THAT(now, ::testing::StartsWith("1 line 1\n"));
  EXPECT_THAT(now, HasSubstr("\n1 line 199\n"));
  EXPECT_THAT(now, MatchesRegex("(.*\n)*[0-9]+ new\n"));
  EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 200);

  // Logging fails silently: neither an unknown data folder nor a missing one may disturb the
  // caller.
  voice_log([] { return std::expected<fs::path, std::string>(std::unexpected(std::string("no home"))); }, "x");
  voice_log([&] { return std::expected<fs::path, std::string>(d.path / "missing"); }, "x");
  EXPECT_FALSE(fs::exists(d.path / "missing")) << "the folder is not created";
}

TEST(VoiceStatus, SuggestionAndState) {
  // The switch from small to turbo lies above 5530 and no higher than 5632 MB. The rule does not
  // simply grow with memory: 410 suggests turbo, as an unknown size does, while 1024 suggests
  // small.
  struct Case {
    std::optional<std::uint64_t> ram_mb;
    const char* suggested;
  } cases[] = {{5530, "small"}, {5632, "turbo"}, {8192, "turbo"}, {410, "turbo"}, {1024, "small"}, {std::nullopt, "turbo"}};
  for (auto c : cases) {
    Rig r;
    r.host->on_hardware_info = [&]() -> platform::HostResult<platform::HardwareInfo> {
      if (!c.ram_mb) return platform::fail(platform::HostError::os("sysctl failed"));
      platform::HardwareInfo hw;
      hw.ram_mb = *c.ram_mb;
      return hw;
    };
    auto status = r.call(voice_status);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["suggested"], c.suggested) << c.ram_mb.value_or(0);
  }
  Rig r;
  r.cpu = false;
  fs::create_directories(voice_dir(r.dir.path));
  (void)write_file_atomic(slow_marker(r.dir.path), "");
  // The marker file was written empty, so its mere existence makes slow true. The processor answer
  // is reported as supported, and having no model installed gives null.
  EXPECT_EQ(r.call(voice_status)->dump(),
            R"({"model":null,"turbo_bytes":574041195,"small_bytes":190085487,"suggested":"turbo","supported":false,"slow":true})");
}

TEST(VoiceRemove, EmptiesTheSlotAndTheFolder) {
  ModelRig r;
  const auto& t = r.v().env().models;
  for (auto p : {part_path(t, ModelKind::Small, r.dir.path), part_path(t, ModelKind::Turbo, r.dir.path),
                 slow_marker(r.dir.path)}) {
    (void)write_file_atomic(p, "x");
  }
  // Loads the model into the slot first, so that the removal has something to empty in memory as
  // well as on disk.
  ASSERT_TRUE(ensure_model(*r.v().model, ModelKind::Small, ModelPlace{r.dir.path, t, 1}));
  EXPECT_EQ(*r.call(voice_remove), nullptr);
  // All the files in the voice folder are gone, including the partial downloads of both kinds and
  // the slow marker, but the folder itself stays.
  EXPECT_TRUE(fs::is_empty(voice_dir(r.dir.path)));
  EXPECT_FALSE(r.v().model->with([](auto& m) { return m.has_value(); }).value());
  EXPECT_EQ(r.call(voice_status)->at("model"), nullptr);
}

TEST(DataFolder, CommandsAnswerTheShellsError) {
  // Built by hand because a Rig's data folder lookup always succeeds. The commands that need the
  // folder pass its error on word for word; the progress query does not need it and answers zeros.
  VoiceEnv env;
  env.data_dir = [] { return std::expected<fs::path, std::string>(std::unexpected(std::string("no home folder"))); };
  env.audio = std::make_shared<ScriptedAudio>();
  Voice v(std::move(env));
  NullSink events;
  EXPECT_EQ(voice_status({}, v, events).error(), "no home folder");
  EXPECT_EQ(voice_remove({}, v, events).error(), "no home folder");
  EXPECT_EQ(voice_download({{"model", "small"}}, v, events).error(), "no home folder");
  EXPECT_FALSE(v.downloading.load()) << "the download flag is reset on this way out too";
  EXPECT_EQ(voice_download_progress({}, v, events)->dump(), "[0,0]");
}

}  // namespace
}  // namespace kolvex::voice

namespace kolvex::voice {
namespace {

TEST(LiveWorker, RecognisesPartsWhileTheOwnerSpeaksAndVoiceStopTheRest) {
  ModelRig r;
  // 4.2 s of speech, a 0.6 s pause, then more speech: the worker cuts in the
  // middle of the pause (sample 72,000) and recognises the first part.
  r.audio->add_buffer(speech(67'200));
  r.audio->add_buffer(std::vector<float>(9'600, 0.0f));
  r.audio->add_buffer(speech(16'000));
  ASSERT_TRUE(r.call(voice_start, {{"lang", "en"}}));
  // Assumes the start above has created a worker, since the slot's content is used unchecked.
  // Holding the shared parts lets the test follow the worker without going through its slot again.
  std::shared_ptr<Poisonable<LiveParts>> parts =
      r.v().live.with([](std::optional<LiveWorker>& w) { return w->parts; }).value();
  const auto consumed = [&] { return parts->with([](LiveParts& p) { return p.consumed; }).value(); };
  // The result of the wait is not checked here: if it times out, the next line fails and shows the
  // value reached.
  testsupport::eventually([&] { return consumed() != 0; }, std::chrono::minutes(3));
  EXPECT_EQ(consumed(), 72'000u);
  EXPECT_EQ(parts->with([](LiveParts& p) { return p.texts.size(); }).value(), 1u);
  auto text = r.call(voice_stop, {{"lang", "en"}});
  ASSERT_TRUE(text) << text.error();
  const std::string log = r.log();
  EXPECT_THAT(log, HasSubstr(" part 4.5s recognised in "));
  // The three buffers add up to 92,800 samples, or 5.8 s. The worker consumed 72,000 (67,200 plus
  // half of the 9,600 pause), or 4.5 s, which leaves 20,800, or 1.3 s, for voice_stop.
  EXPECT_THAT(log, HasSubstr(" Small sound 5.8s (1 parts while speaking, last 1.3s)"));
  EXPECT_FALSE(r.has_live_worker());
}

TEST(LiveWorker, AFailedPartEndsTheWorkerAndTheFinalRecognitionCoversIt) {
  ModelRig r;
  r.audio->add_buffer(speech(67'200));
  r.audio->add_buffer(std::vector<float>(9'600, 0.0f));
  r.audio->add_buffer(speech(16'000));
  // A model file of the right size that whisper.cpp cannot load: the
  // preload and the live part fail.
  const auto file = model_path(r.v().env().models, ModelKind::Small, r.dir.path);
  const std::string good = read_file(file).value();
  (void)write_file_atomic(file, std::string(good.size(), 'x'));
  ASSERT_TRUE(r.call(voice_start, {{"lang", "en"}}));
  // The failed part must be in the log before the good file is put back; otherwise the worker
  // might still load the good model and succeed.
  testsupport::eventually([&] { return r.log().find("part ") != std::string::npos; }, std::chrono::minutes(3));
  EXPECT_THAT(r.log(), HasSubstr(", error model: Failed to create a new whisper context."));
  (void)write_file_atomic(file, good);
  auto text = r.call(voice_stop, {{"lang", "en"}});
  ASSERT_TRUE(text) << text.error();
  // The failed part was not counted as consumed, so the final recognition takes all 5.8 s and no
  // sound is lost.
  EXPECT_THAT(r.log(), HasSubstr(" Small sound 5.8s (0 parts while speaking, last 5.8s)"));
}

}  // namespace
}  // namespace kolvex::voice
