#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <functional>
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

sockaddr_un unix_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  return addr;
}

// Whether something listens on the local socket at `path`.
bool listening(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto addr = unix_address(path);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  return done();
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
  // A folder only this user can enter, as a per-user runtime folder is.
  fs::path private_folder(const std::string& name) const {
    auto p = path / name;
    fs::create_directory(p);
    ::chmod(p.c_str(), 0700);
    return p;
  }
};

// The TCP ports listened on, with the address each is bound to, as the
// kernel lists them (IPv4 and IPv6).
std::vector<std::pair<std::string, int>> tcp_listeners() {
  std::vector<std::pair<std::string, int>> out;
  for (auto file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      auto colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
      out.emplace_back(local.substr(0, colon), std::stoi(local.substr(colon + 1), nullptr, 16));
    }
  }
  return out;
}

// Whether the child has ended, leaving it to be waited for.
bool ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Ends the processes it was given when the test ends, however it ends.
struct Reaper {
  std::vector<pid_t> pids;
  ~Reaper() {
    for (auto pid : pids) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

int free_tcp_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Where the instance socket lives without a runtime folder: a folder of the
// application-data folder of the simulated Mac's owner.
fs::path instance_folder_of(const kolvex::testsupport::SimMac& sim) {
  return fs::path(sim.root()) / "Users/ann/Library/Application Support/com.kolvex.app/run";
}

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
  auto runtime = tmp.private_folder("runtime");
  auto socket = runtime / name;
  std::vector<std::string> env{"KOLVEX_INSTANCE_NAME=" + name, "XDG_RUNTIME_DIR=" + runtime.string()};
  std::vector<std::string> args{"--root", sim.root(), "--minimized"};

  auto first = start_program(args, env, tmp.path / "first.txt");
  ASSERT_TRUE(wait_until([&] { return listening(socket); })) << slurp(tmp.path / "first.txt");

  auto second_args = args;
  second_args.push_back("kolvex://open/scan");
  auto second = start_program(second_args, env, tmp.path / "second.txt");
  EXPECT_EQ(wait_program(second), 0);
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first instance must keep running";

  // A crash leaves the socket behind; the next start must not be blocked.
  kill(first, SIGKILL);
  wait_program(first);
  auto third = start_program(args, env, tmp.path / "third.txt");
  EXPECT_TRUE(wait_until([&] { return listening(socket); })) << slurp(tmp.path / "third.txt");
  EXPECT_EQ(waitpid(third, nullptr, WNOHANG), 0);
  kill(third, SIGTERM);
  wait_program(third);
}

// Another user of the computer who listens where the instance socket once
// was, in the shared temporary folder, before Kolvex starts: Kolvex starts
// anyway, and neither its own links nor a later launch's reach them.
TEST(Shell, AStrangersSocketInTheSharedTemporaryFolderGetsNothing) {
  TempDir tmp;
  kolvex::testsupport::SimMac sim;
  auto name = "kolvex-test-stranger-" + std::to_string(::getpid());
  auto shared = tmp.path / "tmp";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  auto old_place = shared / name;

  Reaper reaper;
  int told[2];
  ASSERT_EQ(::pipe(told), 0);
  pid_t stranger = fork();
  if (stranger == 0) {
    ::close(told[0]);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto addr = unix_address(old_place);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
    ::chmod(old_place.c_str(), 0777);
    if (::geteuid() == 0) {
      (void)::chown(old_place.c_str(), 65534, 65534);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
    }
    if (::listen(fd, 8) != 0) _exit(4);
    (void)::write(told[1], "L", 1);
    for (;;) {
      int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) continue;
      char buf[4096];
      ssize_t n = ::read(c, buf, sizeof buf);
      (void)::write(told[1], n > 0 ? "B" : "C", 1);
      ::close(c);
    }
  }
  reaper.pids.push_back(stranger);
  ::close(told[1]);
  char first_word = 0;
  ASSERT_EQ(::read(told[0], &first_word, 1), 1);
  ASSERT_EQ(first_word, 'L');

  // No runtime folder: Kolvex makes its own inside its data folder.
  std::vector<std::string> env{"KOLVEX_INSTANCE_NAME=" + name, "TMPDIR=" + shared.string(), "XDG_RUNTIME_DIR="};
  std::vector<std::string> args{"--root", sim.root(), "--minimized"};
  auto own_folder = instance_folder_of(sim);
  auto socket = own_folder / name;
  auto with_link = args;
  with_link.push_back("kolvex://family/join?code=123456");
  auto first = start_program(with_link, env, tmp.path / "first.txt");
  reaper.pids.push_back(first);
  ASSERT_TRUE(wait_until([&] { return listening(socket) || ended(first); }));
  ASSERT_FALSE(ended(first)) << "Kolvex must start: " << slurp(tmp.path / "first.txt");
  struct stat st {};
  ASSERT_EQ(::lstat(own_folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  // A later launch reaches the running Kolvex, not the stranger.
  auto second = start_program(with_link, env, tmp.path / "second.txt");
  EXPECT_EQ(wait_program(second), 0) << slurp(tmp.path / "second.txt");

  ::fcntl(told[0], F_SETFL, O_NONBLOCK);
  char heard[64];
  auto n = ::read(told[0], heard, sizeof heard);
  EXPECT_LE(n, 0) << "the stranger was reached: " << std::string(heard, n > 0 ? n : 0);
  ::close(told[0]);
}

// The Linux build honours a remote-debugging address from the environment,
// as the walk of the program needs, but binds it to this computer only.
TEST(Shell, RemoteDebuggingListensOnThisComputerOnly) {
  TempDir tmp;
  kolvex::testsupport::SimMac sim;
  int port = free_tcp_port();
  auto runtime = tmp.private_folder("runtime");
  std::vector<std::string> env{"KOLVEX_INSTANCE_NAME=kolvex-test-debug-" + std::to_string(::getpid()),
                               "XDG_RUNTIME_DIR=" + runtime.string(),
                               "QTWEBENGINE_REMOTE_DEBUGGING=0.0.0.0:" + std::to_string(port)};
  auto pid = start_program({"--root", sim.root(), "--minimized"}, env, tmp.path / "out.txt");
  auto on_port = [port] {
    std::vector<std::string> out;
    for (const auto& [address, p] : tcp_listeners())
      if (p == port) out.push_back(address);
    return out;
  };
  bool opened = wait_until([&] { return !on_port().empty() || ended(pid); });
  auto addresses = on_port();
  kill(pid, SIGTERM);
  wait_program(pid);
  ASSERT_TRUE(opened && !addresses.empty()) << slurp(tmp.path / "out.txt");
  // 127.0.0.1 as the kernel writes it.
  for (const auto& a : addresses) EXPECT_EQ(a, "0100007F");
}

// Without a runtime folder, another user of the computer who makes the
// folder Kolvex once used in the shared temporary folder, as a folder or as a
// link, before Kolvex starts: a second launch still hands over to the first
// instead of opening a second window on the same data.
TEST(Shell, AFolderPlantedInTheSharedTemporaryFolderDoesNotSplitTheInstance) {
  for (const std::string plant : {"folder", "link"}) {
    SCOPED_TRACE(plant);
    TempDir tmp;
    kolvex::testsupport::SimMac sim;
    auto shared = tmp.path / "tmp";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    auto strangers = tmp.path / "strangers";
    fs::create_directory(strangers);
    ::chmod(strangers.c_str(), 0777);
    auto planted = shared / ("kolvex-run-" + std::to_string(::geteuid()));
    if (plant == "folder") {
      fs::create_directory(planted);
      ::chmod(planted.c_str(), 0777);
    } else {
      fs::create_directory_symlink(strangers, planted);
    }
    if (::geteuid() == 0) {
      ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chown(strangers.c_str(), 65534, 65534), 0);
    }

    Reaper reaper;
    auto name = "kx-plant-" + std::to_string(::getpid());
    std::vector<std::string> env{"KOLVEX_INSTANCE_NAME=" + name, "TMPDIR=" + shared.string(), "XDG_RUNTIME_DIR="};
    std::vector<std::string> args{"--root", sim.root(), "--minimized"};
    auto socket = instance_folder_of(sim) / name;
    auto first = start_program(args, env, tmp.path / "first.txt");
    reaper.pids.push_back(first);
    ASSERT_TRUE(wait_until([&] { return listening(socket) || ended(first); }));
    ASSERT_FALSE(ended(first)) << slurp(tmp.path / "first.txt");
    struct stat st {};
    ASSERT_EQ(::lstat(instance_folder_of(sim).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    auto with_link = args;
    with_link.push_back("kolvex://join/ABCD-2345");
    auto second = start_program(with_link, env, tmp.path / "second.txt");
    // A launch that found no one to hand over to would open its own window.
    if (!wait_until([&] { return ended(second); })) kill(second, SIGKILL);
    EXPECT_EQ(wait_program(second), 0) << slurp(tmp.path / "second.txt");
    EXPECT_FALSE(ended(first)) << "the first instance must keep running";
    // Nothing was made in the stranger's folder.
    EXPECT_TRUE(fs::is_empty(strangers));
    auto said = slurp(tmp.path / "first.txt");
    EXPECT_EQ(said.find("single-instance"), std::string::npos) << said;
  }
}

// Where no instance socket can be had or listened on, the owner is told on
// standard error, and Kolvex still starts.
TEST(Shell, AnInstanceThatCannotListenSaysSo) {
  struct Case {
    const char* what;
    bool folder_in_the_way;
    std::string name;
    const char* said;
  } cases[] = {
      // A socket address holds about a hundred bytes.
      {"a name too long", false, "kolvex-" + std::string(120, 'n'), "too long for a local socket"},
      {"a folder where the socket goes", true, "kx-taken-" + std::to_string(::getpid()),
       "Cannot listen for later launches"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    kolvex::testsupport::SimMac sim;
    auto runtime = tmp.private_folder("runtime");
    if (c.folder_in_the_way) fs::create_directory(runtime / c.name);
    std::vector<std::string> env{"KOLVEX_INSTANCE_NAME=" + c.name,
                                 "XDG_RUNTIME_DIR=" + (c.folder_in_the_way ? runtime.string() : std::string())};
    Reaper reaper;
    auto pid = start_program({"--root", sim.root(), "--minimized"}, env, tmp.path / "out.txt");
    reaper.pids.push_back(pid);
    bool said = wait_until(
        [&] { return slurp(tmp.path / "out.txt").find(c.said) != std::string::npos || ended(pid); });
    auto out = slurp(tmp.path / "out.txt");
    EXPECT_TRUE(said && !ended(pid)) << out;
  }
}
