#include <atomic>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kolvex/base/state_file.hpp>
#include <kolvex/testsupport/eventually.hpp>
#include <kolvex/voice/voice.hpp>

#include "http_server.hpp"
#include "scripted_audio.hpp"
#include "temp_dir.hpp"

namespace kolvex::voice {
namespace {

namespace fs = std::filesystem;
using kolvex::testsupport::eventually;
using testing::HttpServer;
using testing::TempDir;
using Mode = HttpServer::Mode;

TEST(Sha256, FileDigest) {
  TempDir d;
  (void)write_file_atomic(d.path / "abc", "abc");
  EXPECT_EQ(sha256_file(d.path / "abc").value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  (void)write_file_atomic(d.path / "big", std::string(3 << 20, 'a'));  // crosses 1 MiB blocks
  EXPECT_EQ(sha256_file(d.path / "big").value(), "6f850bc94ae6f7de14297c01616c36d712d22864497b28a63b81d776b035e656");
  EXPECT_FALSE(sha256_file(d.path / "missing"));
}

TEST(InstalledModel, ExactSizeDecides) {
  ModelTable t = default_model_table();
  t[0].size = 10;
  t[1].size = 5;
  struct Case {
    const char* what;
    std::optional<std::size_t> turbo, small;  // file sizes; none: no file
    std::optional<ModelKind> installed;
  } cases[] = {
      {"nothing", std::nullopt, std::nullopt, std::nullopt},
      {"turbo", 10, std::nullopt, ModelKind::Turbo},
      {"both: turbo wins", 10, 5, ModelKind::Turbo},
      {"turbo one byte short falls back to small", 9, 5, ModelKind::Small},
      {"turbo one byte short alone", 9, std::nullopt, std::nullopt},
      {"small too long", std::nullopt, 6, std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir d;
    fs::create_directories(voice_dir(d.path));
    if (c.turbo) (void)write_file_atomic(model_path(t, ModelKind::Turbo, d.path), std::string(*c.turbo, 't'));
    if (c.small) (void)write_file_atomic(model_path(t, ModelKind::Small, d.path), std::string(*c.small, 's'));
    EXPECT_EQ(installed_model(t, d.path), c.installed) << c.what;
  }
  TempDir d;
  fs::create_directories(model_path(t, ModelKind::Turbo, d.path));  // a folder by that name
  (void)write_file_atomic(d.path / "real", std::string(5, 's'));
  fs::create_symlink(d.path / "real", model_path(t, ModelKind::Small, d.path));
  EXPECT_EQ(installed_model(t, d.path), ModelKind::Small) << "links are followed";
}

TEST(ReasonPhrase, StandardAndUnknown) {
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(416), "Range Not Satisfiable");
  EXPECT_EQ(reason_phrase(599), "<unknown status code>");
}

// A download rig: a served model of 50,000 random bytes that the table
// names as Small.
struct Download {
  TempDir dir;
  HttpServer server;
  std::string model;
  std::unique_ptr<Voice> voice;
  NullSink events;

  explicit Download(std::size_t size = 50'000) {
    std::mt19937 rng(3);
    model.resize(size);
    for (auto& ch : model) ch = static_cast<char>(rng());
    server.body = model;
    (void)write_file_atomic(dir.path / "m", model);
    VoiceEnv env;
    env.data_dir = [p = dir.path] { return std::expected<fs::path, std::string>(p); };
    env.audio = std::make_shared<testing::ScriptedAudio>();
    env.models[1] = ModelFile{"small.bin", server.url(), size, sha256_file(dir.path / "m").value()};
    env.models[0] = ModelFile{"turbo.bin", server.url("/turbo"), 7, std::string(64, '0')};
    fs::remove(dir.path / "m");
    voice = std::make_unique<Voice>(std::move(env));
  }
  const ModelTable& table() const { return voice->env().models; }
  fs::path part() const { return part_path(table(), ModelKind::Small, dir.path); }
  fs::path file() const { return model_path(table(), ModelKind::Small, dir.path); }
  void put_part(std::string bytes) {
    fs::create_directories(voice_dir(dir.path));
    (void)write_file_atomic(part(), bytes);
  }
  CommandResult run() { return voice_download({{"model", "small"}}, *voice, events); }
  std::pair<std::uint64_t, std::uint64_t> progress() {
    auto p = *voice_download_progress({}, *voice, events);
    return {p[0].get<std::uint64_t>(), p[1].get<std::uint64_t>()};
  }
};

TEST(Download, FreshDownloadInstallsAndClearsTheOtherKind) {
  Download d;
  fs::create_directories(voice_dir(d.dir.path));
  for (auto p : {model_path(d.table(), ModelKind::Turbo, d.dir.path), part_path(d.table(), ModelKind::Turbo, d.dir.path),
                 slow_marker(d.dir.path)}) {
    (void)write_file_atomic(p, "x");
  }
  ASSERT_EQ(*d.run(), nullptr);
  EXPECT_EQ(read_file(d.file()).value(), d.model);
  EXPECT_EQ(d.progress(), (std::pair<std::uint64_t, std::uint64_t>(50000, 50000)));
  EXPECT_THAT(d.server.ranges(), ::testing::ElementsAre(""));
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(voice_dir(d.dir.path))) left.push_back(e.path().filename());
  EXPECT_THAT(left, ::testing::ElementsAre("small.bin"));
  EXPECT_EQ(installed_model(d.table(), d.dir.path), ModelKind::Small);
  EXPECT_FALSE(d.voice->downloading.load());
}

TEST(Download, Resuming) {
  struct Case {
    const char* what;
    Mode mode;
    std::size_t part;       // bytes of the model already in ".part"
    bool garbage_part;      // ".part" holds other bytes
    const char* range;      // the Range value sent
  } cases[] = {
      {"server honours the range", Mode::HonourRanges, 100, false, "100-"},
      {"server ignores the range: start again", Mode::IgnoreRanges, 100, false, "100-"},
      {"complete part is fetched again", Mode::HonourRanges, 50'000, true, ""},
      {"partial answer to a request without range starts afresh", Mode::AlwaysPartial, 50'000, true, ""},
  };
  for (const auto& c : cases) {
    Download d;
    d.server.mode = c.mode;
    d.put_part(c.garbage_part ? std::string(c.part, 'g') + "extra" : d.model.substr(0, c.part));
    auto got = d.run();
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(read_file(d.file()).value(), d.model) << c.what;
    EXPECT_THAT(d.server.ranges(), ::testing::ElementsAre(c.range)) << c.what;
  }
}

TEST(Download, Failures) {
  struct Case {
    const char* what;
    std::function<void(Download&)> setup;
    std::string error;  // "*" for any text of the HTTP client
    bool part_kept;
  } cases[] = {
      {"not found", [](Download& d) { d.server.mode = Mode::Status; d.server.status = 404; },
       "download: HTTP 404 Not Found", true},
      {"bad range", [](Download& d) { d.server.mode = Mode::Status; d.server.status = 416; },
       "download: HTTP 416 Range Not Satisfiable", true},
      {"odd status", [](Download& d) { d.server.mode = Mode::Status; d.server.status = 599; },
       "download: HTTP 599 <unknown status code>", true},
      {"body breaks off", [](Download& d) { d.server.mode = Mode::BreakOff; d.server.break_after = 20'000; }, "*",
       true},
      {"body ends early without an error", [](Download& d) { d.server.mode = Mode::ShortBody; d.server.break_after = 20'000; },
       "the downloaded file is not the expected model", false},
      {"wrong digest", [](Download& d) { d.server.body[20'000] ^= 1; }, "the downloaded file is not the expected model",
       false},
      {"no digest to compare with",
       [](Download& d) {
         VoiceEnv env = d.voice->env();
         env.models[1].sha256.clear();
         d.voice = std::make_unique<Voice>(std::move(env));
       },
       "the downloaded file is not the expected model", false},
  };
  for (const auto& c : cases) {
    Download d;
    d.put_part(d.model.substr(0, 10));
    c.setup(d);
    auto got = d.run();
    ASSERT_FALSE(got) << c.what;
    if (c.error == "*") {
      EXPECT_FALSE(got.error().empty()) << c.what;
    } else {
      EXPECT_EQ(got.error(), c.error) << c.what;
    }
    EXPECT_EQ(fs::exists(d.part()), c.part_kept) << c.what;
    EXPECT_FALSE(fs::exists(d.file())) << c.what;
    EXPECT_FALSE(d.voice->downloading.load()) << c.what;
  }
}

// A server that never stops sending is cut off at the model's size: nothing
// past it is written, and what came is not kept to resume from.
TEST(Download, ABodyLongerThanTheModelIsStoppedAtItsSize) {
  for (std::size_t part : {std::size_t{0}, std::size_t{100}}) {
    Download d;
    d.server.mode = Mode::Endless;
    if (part) d.put_part(d.model.substr(0, part));
    auto got = d.run();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "download: the server sent more than 50000 bytes");
    EXPECT_FALSE(fs::exists(d.part()));
    EXPECT_FALSE(fs::exists(d.file()));
    EXPECT_LE(d.progress().first, 50'000u);
  }
}

TEST(Download, BrokenBodyResumesLater) {
  Download d;
  d.server.mode = Mode::BreakOff;
  d.server.break_after = 30'000;
  ASSERT_FALSE(d.run());
  EXPECT_EQ(fs::file_size(d.part()), 30'000u);
  d.server.mode = Mode::HonourRanges;
  ASSERT_TRUE(d.run());
  EXPECT_EQ(read_file(d.file()).value(), d.model);
  EXPECT_THAT(d.server.ranges(), ::testing::ElementsAre("", "30000-"));
}

TEST(Download, ConnectionRefused) {
  Download d;
  auto t = d.table();
  VoiceEnv env = d.voice->env();
  env.models[1].url = "http://127.0.0.1:1/model.bin";
  Voice v(std::move(env));
  auto got = voice_download({{"model", "small"}}, v, d.events);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error(), ::testing::HasSubstr("onnect"));
}

TEST(Download, CancelKeepsThePartForLater) {
  for (Mode mode : {Mode::Drip, Mode::Silent}) {
    Download d;
    d.server.mode = mode;
    // Cancelled once the download is under way: for the dripping server when
    // its first bytes are in the ".part" file, for the silent one when it has
    // the request.
    std::thread canceller([&] {
      eventually([&] {
        std::error_code ec;
        return mode == Mode::Drip ? fs::file_size(d.part(), ec) > 0 && !ec : !d.server.ranges().empty();
      });
      (void)voice_download_cancel({}, *d.voice, d.events);
    });
    auto got = d.run();
    canceller.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "cancelled");
    // What arrived stays for a resume; a server that sent nothing left nothing.
    EXPECT_EQ(fs::exists(d.part()), mode == Mode::Drip);
    EXPECT_FALSE(d.voice->downloading.load());
  }
}

// The owner may cancel the moment the download shows as running, while it
// is still setting itself up: that cancel is not lost. A small model drips
// out in about two seconds, so a lost cancel shows as a finished download.
TEST(Download, ACancelAsSoonAsItRunsStopsIt) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    Download d(2'000);
    d.server.mode = Mode::Drip;
    std::atomic<bool> finished{false};
    std::thread canceller([&] {
      while (!d.voice->downloading.load() && !finished.load()) std::this_thread::yield();
      (void)voice_download_cancel({}, *d.voice, d.events);
    });
    auto got = d.run();
    finished.store(true);
    canceller.join();
    ASSERT_FALSE(got) << "attempt " << attempt << ": the cancel was lost";
    EXPECT_EQ(got.error(), "cancelled");
  }
}

TEST(Download, OneAtATime) {
  Download d;
  d.server.mode = Mode::Drip;
  std::thread first([&] { (void)d.run(); });
  EXPECT_TRUE(eventually([&] { return !d.server.ranges().empty(); })) << "the download never reached the server";
  EXPECT_EQ(d.run().error(), "already downloading");
  EXPECT_TRUE(d.voice->downloading.load()) << "the running download keeps its flag";
  (void)voice_download_cancel({}, *d.voice, d.events);
  first.join();
  EXPECT_FALSE(d.voice->downloading.load());
}

// The built-in table names the published files by their exact size and
// SHA-256 under the repository's "resolve/main/".
TEST(Download, TheBuiltInTableHoldsBothPublishedDigests) {
  auto t = default_model_table();
  const auto& turbo = row(t, ModelKind::Turbo);
  const auto& small = row(t, ModelKind::Small);
  EXPECT_EQ(turbo.url, "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin");
  EXPECT_EQ(turbo.size, 574'041'195u);
  EXPECT_EQ(turbo.sha256, "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2");
  EXPECT_EQ(small.url, "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small-q5_1.bin");
  EXPECT_EQ(small.size, 190'085'487u);
  EXPECT_EQ(small.sha256, "ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb");
  Download d;
  EXPECT_FALSE(voice_download({{"model", "large"}}, *d.voice, d.events));
  EXPECT_TRUE(d.server.ranges().empty());
}

}  // namespace
}  // namespace kolvex::voice
