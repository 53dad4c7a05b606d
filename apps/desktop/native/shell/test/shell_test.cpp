#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <kolvex/testsupport/sim_macos.hpp>

#include "single_instance.hpp"

using kolvex::shell::SingleInstance;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts the program as a child process with its output in `out_file`.
pid_t start_program(std::vector<std::string> args, std::vector<std::string> env, const fs::path& out_file) {
  pid_t pid = fork();
  if (pid == 0) {
    putenv(const_cast<char*>("QT_QPA_PLATFORM=offscreen"));
    for (auto& e : env) putenv(e.data());
    FILE* f = std::fopen(out_file.c_str(), "w");
    if (f) {
      dup2(fileno(f), 1);
      dup2(fileno(f), 2);
    }
    std::vector<char*> argv{const_cast<char*>(KOLVEX_BINARY)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(KOLVEX_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for the child; its exit status, or 128 + signal.
int wait_program(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether an instance listens under `name` (a local socket in the temp folder).
bool listening(const QString& name) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  auto path = (fs::temp_directory_path() / name.toStdString()).string();
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("kolvex-shell-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(Shell, AFailedConfigurationEndsWithStatus101) {
  TempDir tmp;
  auto pid = start_program({}, {"KOLVEX_TEST_FAIL_CONFIG=1"}, tmp.path / "out.txt");
  EXPECT_EQ(wait_program(pid), 101);
  EXPECT_NE(slurp(tmp.path / "out.txt").find("configuration"), std::string::npos);
}

TEST(Shell, OnlyKolvexLinksCrossFromASecondLaunch) {
  QStringList args{"--evil", "kolvex://open/scan", "https://x.example", QString("kolvex:") + QString(3000, 'a')};
  EXPECT_EQ(SingleInstance::links_from(args), QStringList{"kolvex://open/scan"});
}

// A full check from the page, through the web channel and the router, into
// the check engine over the simulated Mac, and back with its events.
TEST(Shell, ThePageRunsACheckThroughTheBridge) {
  TempDir tmp;
  kolvex::testsupport::SimMac sim;
  auto shot = tmp.path / "window.png";
  std::string name = "KOLVEX_INSTANCE_NAME=kolvex-test-check-" + std::to_string(::getpid());
  auto pid = start_program({"--root", sim.root(), "--self-check", shot.string()}, {name},
                           tmp.path / "out.txt");
  int status = wait_program(pid);
  auto out = slurp(tmp.path / "out.txt");
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find(R"(self-check answer: {"ok":true,"steps":[")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("answer":"{\"findings\":)"), std::string::npos) << out;
  // One scan-step event per probe reached the page.
  for (auto probe : {"disk", "startup", "updates", "security", "uptime", "browsers"})
    EXPECT_NE(out.find(std::string("\"") + probe + "\""), std::string::npos) << probe;
  EXPECT_TRUE(fs::exists(shot));
  // The check started from the home screen ends with its tone, which the web
  // engine must not hold back for want of a real press.
  EXPECT_EQ(out.find("AudioContext was not allowed to start"), std::string::npos) << out;
}

TEST(Shell, ASecondLaunchHandsOverAndEndsAndAStaleSocketDoesNotBlock) {
  TempDir tmp;
  kolvex::testsupport::SimMac sim;
  auto name = "kolvex-test-single-" + std::to_string(::getpid());
  auto qname = QString::fromStdString(name);
  std::vector<std::string> env{"KOLVEX_INSTANCE_NAME=" + name};
  std::vector<std::string> args{"--root", sim.root(), "--minimized"};

  auto first = start_program(args, env, tmp.path / "first.txt");
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!listening(qname) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(listening(qname)) << slurp(tmp.path / "first.txt");

  auto second_args = args;
  second_args.push_back("kolvex://open/scan");
  auto second = start_program(second_args, env, tmp.path / "second.txt");
  EXPECT_EQ(wait_program(second), 0);
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first instance must keep running";

  // A crash leaves the socket behind; the next start must not be blocked.
  kill(first, SIGKILL);
  wait_program(first);
  auto third = start_program(args, env, tmp.path / "third.txt");
  deadline = std::chrono::steady_clock::now() + 60s;
  while (!listening(qname) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(listening(qname)) << slurp(tmp.path / "third.txt");
  EXPECT_EQ(waitpid(third, nullptr, WNOHANG), 0);
  kill(third, SIGTERM);
  wait_program(third);
}
