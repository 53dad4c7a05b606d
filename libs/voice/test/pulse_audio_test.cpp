// The real audio path: a PulseAudio server of the test's own, whose one
// microphone is a pipe fed with an espeak-ng recording and then silence.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kolvex/base/state_file.hpp>
#include <kolvex/testsupport/eventually.hpp>
#include <kolvex/voice/voice.hpp>

#include "temp_dir.hpp"

extern char** environ;

namespace kolvex::voice {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

bool on_path(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class PulseServer {
 public:
  explicit PulseServer(bool with_mic) {
    fs::create_directories(dir_.path / "run");
    fifo_ = dir_.path / "mic.fifo";
    const std::string socket = (dir_.path / "native").string();
    std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
                                     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket};
    if (with_mic) {
      args.push_back("-L");
      args.push_back("module-pipe-source source_name=testmic source_properties=device.description=TestMic file=" +
                     fifo_.string() + " format=s16le rate=22050 channels=1");
    }
    std::vector<std::string> env = {"HOME=" + dir_.path.string(), "XDG_RUNTIME_DIR=" + (dir_.path / "run").string(),
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, (dir_.path / "pa.log").c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (posix_spawnp(&pid_, "pulseaudio", &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pid_ > 0) testsupport::eventually([&] { return fs::exists(socket); });
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  }
  ~PulseServer() {
    stop_ = true;
    if (writer_.joinable()) writer_.join();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    unsetenv("PULSE_SERVER");
  }
  bool running() const { return pid_ > 0 && fs::exists(dir_.path / "native"); }
  std::string log() const { return read_file(dir_.path / "pa.log").value_or(""); }

  // Feeds 16-bit mono 22,050 Hz samples into the microphone pipe.
  void play(std::string pcm) {
    signal(SIGPIPE, SIG_IGN);
    writer_ = std::thread([this, pcm = std::move(pcm)] {
      // Non-blocking, so that a server that stops reading cannot hold the test.
      const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return;
      std::string_view rest = pcm;
      while (!rest.empty() && !stop_) {
        const ssize_t n = ::write(fd, rest.data(), std::min<std::size_t>(rest.size(), 4410));
        if (n < 0 && errno != EAGAIN) break;
        if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // about five times real time
      }
      ::close(fd);
    });
  }

 private:
  TempDir dir_;
  fs::path fifo_;
  pid_t pid_ = -1;
  std::thread writer_;
  std::atomic<bool> stop_{false};
};

std::string spoken_words(const fs::path& dir) {
  const auto wav = dir / "words.wav";
  const std::string cmd = "espeak-ng -w '" + wav.string() + "' 'hello, please check my computer' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  auto bytes = read_file(wav).value_or("");
  return bytes.size() > 44 ? bytes.substr(44) : std::string();
}

class RealAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("pulseaudio") || !on_path("espeak-ng")) {
      GTEST_SKIP() << "pulseaudio or espeak-ng is not installed (scripts/setup installs both)";
    }
  }
};

Voice make_voice(const fs::path& data) {
  VoiceEnv env;
  env.data_dir = [data] { return std::expected<fs::path, std::string>(data); };
  env.audio = system_audio_input();
  env.cpu_supported = [] { return true; };
  return Voice(std::move(env));
}

TEST_F(RealAudio, DevicesAndFormat) {
  PulseServer server(true);
  ASSERT_TRUE(server.running()) << server.log();
  auto audio = system_audio_input();
  auto devices = audio->devices();
  ASSERT_TRUE(devices) << devices.error();
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ(devices->front().id, "testmic");
  EXPECT_EQ(devices->front().name, "TestMic");
  EXPECT_EQ(audio->default_input().value_or("?"), "testmic");
  auto format = audio->input_format("testmic");
  ASSERT_TRUE(format);
  EXPECT_EQ(format->sample_rate, 22050);
  EXPECT_EQ(format->channels, 1);
  EXPECT_EQ(format->format, SampleFormat::I16);
  EXPECT_FALSE(audio->input_format("nope"));

  TempDir data;
  Voice voice = make_voice(data.path);
  NullSink events;
  EXPECT_EQ(voice_mics({}, voice, events)->dump(), R"([{"id":"coreaudio:testmic","name":"TestMic"}])");
}

TEST_F(RealAudio, SpeechThenSilenceEndsTheRecording) {
  PulseServer server(true);
  ASSERT_TRUE(server.running()) << server.log();
  TempDir data;
  std::string pcm = spoken_words(data.path);
  ASSERT_GT(pcm.size(), 22050u) << "espeak-ng wrote no speech";
  pcm += std::string(22050 * 2 * 3, '\0');  // three seconds of silence
  Voice voice = make_voice(data.path);
  NullSink events;
  server.play(pcm);
  ASSERT_EQ(*voice_start({{"mic", "coreaudio:testmic"}}, voice, events), nullptr);

  int loudest = 0;
  json level;
  const auto until = std::chrono::steady_clock::now() + testsupport::kGenerousWait;
  while (std::chrono::steady_clock::now() < until) {
    level = *voice_level({}, voice, events);
    loudest = std::max(loudest, level["level"].get<int>());
    if (level["ended"].get<bool>()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(level["ended"].get<bool>()) << "2 s of silence after speech end the recording";
  EXPECT_TRUE(level["heard"].get<bool>());
  EXPECT_TRUE(level["sound"].get<bool>());
  EXPECT_GT(loudest, 30);
  EXPECT_EQ(voice_stop({{"lang", "en"}}, voice, events).error(), "no_model") << "speech was heard";
  EXPECT_THAT(read_file(data.path / "voice.log").value_or(""),
              ::testing::MatchesRegex("[0-9]+ listen: TestMic, 1 ch, 22050 Hz, I16\n"));
}

TEST_F(RealAudio, NoMicrophone) {
  PulseServer server(false);
  ASSERT_TRUE(server.running()) << server.log();
  TempDir data;
  Voice voice = make_voice(data.path);
  NullSink events;
  EXPECT_EQ(voice_start({}, voice, events).error(), "no_mic");
  EXPECT_EQ(voice_mics({}, voice, events)->dump(), "[]");
}

TEST(NoAudioServer, AnswersNoMicAndAnEmptyList) {
  setenv("PULSE_SERVER", "unix:/nonexistent/kolvex-test-socket", 1);
  TempDir data;
  Voice voice = make_voice(data.path);
  NullSink events;
  EXPECT_EQ(voice_start({}, voice, events).error(), "no_mic");
  EXPECT_EQ(voice_mics({}, voice, events)->dump(), "[]");
  unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace kolvex::voice
