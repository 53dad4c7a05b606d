/*
 * Tests the recognition engine directly, without the voice commands. A ModelFolder provides a data
 * folder with a tiny model and a table that describes it, and the tests pass both on as a
 * ModelPlace. ensure_model loads a kind into a shared slot, transcribe does so itself when needed,
 * and recognise_final joins the live parts with the text of the remaining tail. Other tests cover
 * unloading of idle models and the slow marker. The last test uses a real model and skips itself
 * when that or the speech synthesiser is missing.
 */
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kolvex/base/state_file.hpp>
#include <kolvex/testsupport/eventually.hpp>
#include <kolvex/voice/engine.hpp>

#include "temp_dir.hpp"
#include "tiny_model.hpp"

namespace kolvex::voice {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A data folder whose voice folder holds the tiny model under the Small
// file name (and, on request, under the Turbo name too).
struct ModelFolder {
  // Must stay above place, whose initialiser reads dir.path.
  TempDir dir;
  // One thread: the tests run beside other test binaries.
  ModelPlace place{dir.path, default_model_table(), 1};
  ModelFolder() {
    fs::create_directories(voice_dir(dir.path));
    const auto small = model_path(place.table, ModelKind::Small, dir.path);
    testing::write_tiny_model(small);
    // Both rows describe the tiny model, so it passes the check before loading.
    for (auto& r : place.table) {
      r.size = fs::file_size(small);
      r.sha256 = sha256_file(small).value();
    }
  }
  // Copying the Small file is enough, because the constructor gave both rows the size and hash of
  // the same tiny model.
  void add_turbo() {
    fs::copy_file(model_path(place.table, ModelKind::Small, dir.path),
                  model_path(place.table, ModelKind::Turbo, dir.path));
  }
  std::string log() const { return read_file(dir.path / "voice.log").value_or(""); }
};

// A steady sine, about 178 Hz at 16 kHz, which gives the same input on each run.
std::vector<float> tone(std::size_t n, float amplitude = 0.2f) {
  std::vector<float> xs(n);
  for (std::size_t i = 0; i < n; ++i) xs[i] = amplitude * std::sin(static_cast<float>(i) * 0.07f);
  return xs;
}

// Gives nullopt for an empty slot. The slot must not be poisoned, since value() has no fallback.
std::optional<ModelKind> loaded(ModelSlot& slot) {
  return slot.with([](std::optional<LoadedModel>& m) { return m ? std::optional(m->kind) : std::nullopt; }).value();
}

TEST(EnsureModel, LoadsTheModelQuietly) {
  ModelFolder f;
  ModelSlot slot;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  auto ok = ensure_model(slot, ModelKind::Small, f.place);
  auto text = transcribe(slot, ModelKind::Small, f.place, tone(16'000), "en");
  // Both streams are read back before the first ASSERT, because an ASSERT that fails leaves the
  // test and would leave the output captured.
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(loaded(slot), ModelKind::Small);
  EXPECT_EQ(err, "") << "whisper.cpp and ggml logs are discarded";
  EXPECT_EQ(out, "");
}

TEST(EnsureModel, BrokenOrMissingModels) {
  ModelFolder f;
  const auto small = model_path(f.place.table, ModelKind::Small, f.dir.path);
  const auto bytes = read_file(small).value();
  struct Case {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"missing", [&] { fs::remove(small); }},
      {"empty", [&] { (void)write_file_atomic(small, ""); }},
      {"header only", [&] { (void)write_file_atomic(small, bytes.substr(0, 40)); }},
      {"cut in the weights", [&] { (void)write_file_atomic(small, bytes.substr(0, bytes.size() / 2)); }},
      {"not a model", [&] { (void)write_file_atomic(small, std::string(4096, 'x')); }},
      {"header without weights", [&] { (void)write_file_atomic(small, bytes.substr(0, 48)); }},
      {"header and vocabulary only", [&] { (void)write_file_atomic(small, bytes.substr(0, 600'000)); }},
      // Whole in size but not the published file: refused before whisper.cpp reads it.
      {"a byte changed in the weights",
       [&] {
         auto changed = bytes;
         // Flips bits in one byte and keeps the size, so comparing sizes cannot find the change;
         // the hash has to.
         changed[changed.size() - 100] ^= 0x55;
         (void)write_file_atomic(small, changed);
       }},
      {"longer than published", [&] { (void)write_file_atomic(small, bytes + "x"); }},
      {"a named pipe", [&] {
         // The path must be free before mkfifo can create the pipe. Opening a pipe for reading
         // normally blocks until a writer appears, so the load has to refuse it without waiting on
         // it.
         fs::remove(small);
         ::mkfifo(small.c_str(), 0600);
       }},
  };
  for (const auto& c : cases) {
    (void)write_file_atomic(small, bytes);
    // The whole file is restored before each damage, and each case gets a new slot, so no case
    // builds on the one before. All of them end in the same message and an empty slot.
    c.damage();
    ModelSlot slot;
    auto ok = ensure_model(slot, ModelKind::Small, f.place);
    ASSERT_FALSE(ok) << c.what;
    EXPECT_EQ(ok.error(), "model: Failed to create a new whisper context.") << c.what;
    EXPECT_EQ(loaded(slot), std::nullopt) << c.what;
  }
}

TEST(EnsureModel, PathsWhisperCannotTake) {
  ModelFolder f;
  ModelSlot slot;
  // The byte 0xff cannot occur in valid UTF-8.
  ModelPlace bad_utf8{f.dir.path / "\xff", f.place.table};
  EXPECT_EQ(ensure_model(slot, ModelKind::Small, bad_utf8).error(), "model: path is not UTF-8");

  ModelPlace nul = f.place;
  // The explicit length of 3 keeps the null byte in the name; without it the string would end
  // after "a".
  nul.table[1].file = std::string("a\0b", 3);
  // The reported index counts from the start of the full path. The length of the path up to and
  // including "a" is exactly the position of the null byte that follows.
  const auto index = (voice_dir(f.dir.path) / "a").native().size();
  EXPECT_EQ(ensure_model(slot, ModelKind::Small, nul).error(),
            "model: A null byte was detected in a user-provided string. Index: " + std::to_string(index));
}

TEST(EnsureModel, SwitchingKindsFreesTheOldModelFirst) {
  ModelFolder f;
  f.add_turbo();
  ModelSlot slot;
  ASSERT_TRUE(ensure_model(slot, ModelKind::Turbo, f.place));
  // Makes the second load fail. If the old model were released only after a successful load, Turbo
  // would still be in the slot; the empty slot shows that two models are not held at once.
  fs::remove(model_path(f.place.table, ModelKind::Small, f.dir.path));
  EXPECT_FALSE(ensure_model(slot, ModelKind::Small, f.place));
  EXPECT_EQ(loaded(slot), std::nullopt) << "Turbo was let go before Small failed";
}

TEST(EnsureModel, PoisonedSlot) {
  ModelFolder f;
  ModelSlot slot;
  slot.poison();
  EXPECT_EQ(ensure_model(slot, ModelKind::Small, f.place).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(transcribe(slot, ModelKind::Small, f.place, tone(100), "").error(),
            "poisoned lock: another task failed inside");
}

TEST(Transcribe, EngineErrors) {
  ModelFolder f;
  ModelSlot slot;
  // The model loads first and the empty input is refused afterwards, hence the "recognition:"
  // prefix where load errors have "model:".
  EXPECT_EQ(transcribe(slot, ModelKind::Small, f.place, {}, "en").error(),
            "recognition: Input sample buffer was empty.");
  EXPECT_EQ(loaded(slot), ModelKind::Small) << "a failed recognition keeps the model";
  fs::remove(model_path(f.place.table, ModelKind::Small, f.dir.path));
  // A new slot is needed because the first one still holds Small and so need not touch the removed
  // file.
  ModelSlot empty;
  EXPECT_EQ(transcribe(empty, ModelKind::Small, f.place, tone(100), "en").error(),
            "model: Failed to create a new whisper context.");
}

TEST(Transcribe, SlowMarkerOnlyForLongTurboClips) {
  ModelFolder f;
  f.add_turbo();
  const auto marker = slow_marker(f.dir.path);
  // The limit is 32,000 samples, 2 s at 16 kHz. A fast enough Turbo run of that length removes the
  // marker; one sample less, or a Small clip of 3 s, leaves it alone.
  struct Case {
    ModelKind kind;
    std::size_t n;
    bool marker_after;
  } cases[] = {{ModelKind::Small, 48'000, true}, {ModelKind::Turbo, 31'999, true}, {ModelKind::Turbo, 32'000, false}};
  ModelSlot slot;
  for (auto c : cases) {
    (void)write_file_atomic(marker, "");
    ASSERT_TRUE(transcribe(slot, c.kind, f.place, tone(c.n), "auto")) << c.n;
    // The tiny model is far quicker than three times real time.
    EXPECT_EQ(fs::exists(marker), c.marker_after) << kind_name(c.kind) << " " << c.n;
  }
}

TEST(IdleUnloader, DropsOnlyAModelUnusedForTheWholeLimit) {
  ModelFolder f;
  auto slot = std::make_shared<ModelSlot>();
  ASSERT_TRUE(ensure_model(*slot, ModelKind::Small, f.place));
  unload_if_idle(*slot, std::chrono::seconds(300));
  EXPECT_EQ(loaded(*slot), ModelKind::Small);
  (void)slot->with([](std::optional<LoadedModel>& m) { m->last_used -= std::chrono::seconds(300); });
  unload_if_idle(*slot, std::chrono::seconds(300));
  EXPECT_EQ(loaded(*slot), std::nullopt);

  ASSERT_TRUE(ensure_model(*slot, ModelKind::Small, f.place));
  // The unloader works in the background on the shared slot, so the test polls until the model is
  // gone.
  spawn_idle_unloader(slot, IdleTimes{std::chrono::milliseconds(20), std::chrono::milliseconds(0)});
  EXPECT_TRUE(testsupport::eventually([&] { return !loaded(*slot); }));
}

TEST(IdleUnloader, ARecognitionInUseKeepsItsContext) {
  // A context let go of by the slot lives on until the recognition holding
  // it ends; here the slot is emptied right after loading.
  ModelFolder f;
  ModelSlot slot;
  ASSERT_TRUE(ensure_model(slot, ModelKind::Small, f.place));
  std::shared_ptr<WhisperContext> held =
      slot.with([](std::optional<LoadedModel>& m) { return m->context; }).value();
  unload_if_idle(slot, std::chrono::milliseconds(0));
  EXPECT_EQ(loaded(slot), std::nullopt);
  // The test's own pointer is the sole owner left: the slot has let go, yet the context still
  // exists.
  EXPECT_EQ(held.use_count(), 1);
}

TEST(RecogniseFinal, TailsTooShortOrSilentGiveTheLiveParts) {
  ModelFolder f;
  auto slot = std::make_shared<ModelSlot>();
  // The first tail has 3,999 samples, just under a quarter of a second. The second is 4,000 long
  // but too quiet. The third has 20,000 samples of which 16,001 are consumed, which again leaves
  // 3,999.
  struct Case {
    std::vector<float> samples;
    std::size_t consumed;
  } cases[] = {{tone(3'999), 0}, {std::vector<float>(4'000, 0.005f), 0}, {tone(20'000), 16'001}};
  for (auto& c : cases) {
    RecognitionJob job{[&] { return std::expected<fs::path, std::string>(f.dir.path); }, c.samples, f.place, "en",
                       slot, {" one ", "two"}, c.consumed, 1.0f, ModelKind::Small};
    // The live texts are trimmed and joined with one space: " one " and "two" become "one two".
    EXPECT_EQ(recognise_final(job).value(), "one two");
  }
  EXPECT_EQ(f.log(), "") << "nothing logged";
  EXPECT_EQ(loaded(*slot), std::nullopt) << "and no model loaded";
}

TEST(RecogniseFinal, RecognisesTheTailAndLogsOneLine) {
  ModelFolder f;
  auto slot = std::make_shared<ModelSlot>();
  auto samples = tone(40'000);
  // 8,000 of the 40,000 samples are already consumed, so the tail is 32,000, logged as 2.0s. The
  // total of 2.5s is the length passed in with the job.
  RecognitionJob job{[&] { return std::expected<fs::path, std::string>(f.dir.path); }, samples, f.place, "de", slot,
                     {"live"}, 8'000, 2.5f, ModelKind::Small};
  auto text = recognise_final(job);
  ASSERT_TRUE(text) << text.error();
  // The live part comes first; what the tiny model adds after it is left open.
  EXPECT_THAT(*text, ::testing::StartsWith("live"));
  EXPECT_THAT(f.log(), ::testing::MatchesRegex(
                           "[0-9]+ Small sound 2\\.5s \\(1 parts while speaking, last 2\\.0s\\), waited for model "
                           "[0-9]+ ms, recognised in [0-9]+ ms, [0-9]+ chars\n"));
}

TEST(RecogniseFinal, LoadFailureIsLogged) {
  ModelFolder f;
  fs::remove(model_path(f.place.table, ModelKind::Small, f.dir.path));
  // One second of tone is long and loud enough to reach the model load. The load error is both
  // returned to the caller and logged.
  RecognitionJob job{[&] { return std::expected<fs::path, std::string>(f.dir.path); }, tone(16'000), f.place, "en",
                     std::make_shared<ModelSlot>(), {}, 0, 1.0f, ModelKind::Small};
  EXPECT_EQ(recognise_final(job).error(), "model: Failed to create a new whisper context.");
  EXPECT_THAT(f.log(), ::testing::MatchesRegex("[0-9]+ load failed: model: Failed to create a new whisper context.\n"));
}

// With a real model (KOLVEX_WHISPER_MODEL: path to ggml-small-q5_1.bin or
// another whisper.cpp model) and espeak-ng, the spoken words come back.
TEST(RealModel, RecognisesSpokenWords) {
  const char* model = std::getenv("KOLVEX_WHISPER_MODEL");
  if (!model || !fs::exists(model)) {
    GTEST_SKIP() << "no real speech model: set KOLVEX_WHISPER_MODEL to a whisper.cpp model file to check "
                    "the recognised text";
  }
  TempDir dir;
  const auto wav = dir.path / "speech.wav";
  const std::string cmd = "espeak-ng -s 140 -w '" + wav.string() + "' 'the weather is nice today' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "espeak-ng is not available";
  const std::string raw = read_file(wav).value();
  // espeak-ng writes 16-bit mono at 22,050 Hz after a 44-byte header.
  std::vector<float> pcm;
  // Each sample is stored low byte first. The unsigned casts stop a byte of 0x80 or more from
  // spreading its sign, and the 16-bit cast then restores the sample's sign: bytes 00 80 give
  // -32768, which becomes -1.0. A leftover odd byte is ignored.
  for (std::size_t i = 44; i + 1 < raw.size(); i += 2) {
    pcm.push_back(static_cast<float>(static_cast<std::int16_t>(static_cast<unsigned char>(raw[i]) |
                                                               (static_cast<unsigned char>(raw[i + 1]) << 8))) /
                  32768.0f);
  }
  std::vector<float> mono16k;
  // The step is 1.378125 input samples per output sample. Positions are cut to whole numbers, so
  // the first outputs take samples 0, 1, 2 and 4, without any smoothing.
  const double step = 22050 / 16000.0;
  for (double p = 0; p + 1 < pcm.size(); p += step) mono16k.push_back(pcm[static_cast<std::size_t>(p)]);
  ModelPlace place{dir.path, default_model_table()};
  fs::create_directories(voice_dir(dir.path));
  fs::copy_file(model, model_path(place.table, ModelKind::Small, dir.path));
  ModelSlot slot;
  auto text = transcribe(slot, ModelKind::Small, place, mono16k, "en");
  ASSERT_TRUE(text) << text.error();
  // Looks for one word in either case, because a real model's wording and punctuation can vary.
  EXPECT_THAT(*text, ::testing::ContainsRegex("[Ww]eather"));
}

}  // namespace
}  // namespace kolvex::voice
