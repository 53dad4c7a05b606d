#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <functional>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include <kolvex/actions/journal.hpp>
#include <kolvex/platform/file_id.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

#include "single_instance.hpp"
#include "devtools.hpp"
#include "test_display.hpp"

using kolvex::shell::SingleInstance;
using kolvex::shell::testing::DevTools;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kolvex::shell::testing::ended;
using kolvex::shell::testing::free_tcp_port;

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

// Ends the processes it was given when the test ends, however it ends.
struct Reaper {
  std::vector<pid_t> pids;
  ~Reaper() {
    for (auto pid : pids) {
      // Only a child not yet waited for: the number of one already reaped
      // may name another test's program by now.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) continue;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Where the instance lock and socket live: a folder of the application-data
// folder of the simulated Mac's owner, however the program was started.
fs::path instance_folder_of(const kolvex::testsupport::SimMac& sim) {
  return fs::path(sim.root()) / "Users/ann/Library/Application Support/com.kolvex.app/run";
}

fs::path instance_socket_of(const kolvex::testsupport::SimMac& sim) {
  return instance_folder_of(sim) / kolvex::shell::kInstanceSocket;
}

// Removes the private folders elsewhere of the Kolvex of the data folder
// named `key`.
void remove_places_elsewhere(const std::string& key);

// The folders elsewhere that the programs these tests started made, named
// after their data folders, removed at the end once no program holds them.
class PlacesLeftElsewhere : public ::testing::Environment {
 public:
  void TearDown() override {
    const auto prefix = "kolvex-" + std::to_string(::geteuid()) + "-";
    for (const fs::path& base : {fs::path("/run/user") / std::to_string(::geteuid()), fs::path("/tmp")}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(base, ec)) {
        if (!e.path().filename().string().starts_with(prefix)) continue;
        const int fd = ::open(e.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && st.st_ctime >= started_ &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
          fs::remove_all(e.path(), ec);
        ::close(fd);
      }
    }
  }

 private:
  std::time_t started_ = std::time(nullptr) - 1;
};
[[maybe_unused]] const auto* const places_left_elsewhere =
    ::testing::AddGlobalTestEnvironment(new PlacesLeftElsewhere);

// The socket of the folder elsewhere where the one Kolvex of the simulated
// Mac's data folder listens too, named after that folder, once it is there.
fs::path beacon_socket_of(const kolvex::testsupport::SimMac& sim) {
  const auto stem = "kolvex-" + std::to_string(::geteuid()) + "-" +
                    kolvex::platform::file_id(instance_folder_of(sim).parent_path().string());
  for (const fs::path& base : {fs::path("/run/user") / std::to_string(::geteuid()), fs::path("/tmp")}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base, ec)) {
      struct stat st {};
      if (e.path().filename().string().starts_with(stem) && ::lstat(e.path().c_str(), &st) == 0 &&
          S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        return e.path() / kolvex::shell::kInstanceSocket;
    }
  }
  return {};
}

// What a tool run on the test's display writes on its standard output.
std::string output_of(std::vector<std::string> argv, const std::string& display) {
  TempDir tmp;
  auto out = tmp.path / "out.txt";
  pid_t pid = fork();
  if (pid == 0) {
    if (FILE* f = std::fopen(out.c_str(), "w")) ::dup2(fileno(f), 1);
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  wait_program(pid);
  return slurp(out);
}

// The windows on the test's display titled `title`, of the class `klass`
// when one is given, as the X server lists them ("0x20000a").
std::vector<std::string> windows_named(const std::string& display, const std::string& title,
                                       const std::string& klass = "") {
  std::vector<std::string> ids;
  std::istringstream lines(output_of({"xwininfo", "-root", "-tree"}, display));
  const std::string named = " \"" + title + "\": (" + klass;
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(named);
    if (at == std::string::npos) continue;
    const auto start = line.find("0x");
    if (start < at) ids.push_back(line.substr(start, at - start));
  }
  return ids;
}

// Whether the program's own window is shown on the test's display.
bool main_window_shown(const std::string& display) {
  for (const auto& id : windows_named(display, "Kolvex", "\"kolvex\" \"Kolvex\")"))
    if (output_of({"xwininfo", "-id", id}, display).find("Map State: IsViewable") != std::string::npos) return true;
  return false;
}

// The links a running program's page holds as those it was opened with (a
// launch's own, and those handed over by launches before its page asked),
// once they hold `want` or a minute has passed.
std::string start_links(int port, const std::string& want) {
  std::string links;
  wait_until([&] {
    DevTools tools;
    if (!tools.connect(port)) return false;
    auto got = tools.evaluate("window.__KOLVEX__.invoke('plugin:deep-link|get_current', '{}')");
    if (got && got->is_string()) links = got->get<std::string>();
    return links.find(want) != std::string::npos;
  });
  return links;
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
  auto pid = start_program({"--root", sim.root(), "--self-check", shot.string()}, {}, tmp.path / "out.txt");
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
  auto socket = instance_socket_of(sim);
  std::vector<std::string> args{"--root", sim.root(), "--minimized"};

  // On a display of its own, where its window can be seen to come forward.
  Reaper reaper;
  auto [xvfb, display] = kolvex::shell::testing::start_test_display(tmp.path / "xvfb.txt");
  reaper.pids.push_back(xvfb);
  ASSERT_FALSE(display.empty()) << slurp(tmp.path / "xvfb.txt");
  const std::vector<std::string> env{"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + display};
  auto first = start_program(args, env, tmp.path / "first.txt");
  ASSERT_TRUE(wait_until([&] { return listening(socket); })) << slurp(tmp.path / "first.txt");
  EXPECT_FALSE(main_window_shown(display)) << "started minimized";

  auto second_args = args;
  second_args.push_back("kolvex://open/scan");
  auto second = start_program(second_args, env, tmp.path / "second.txt");
  EXPECT_EQ(wait_program(second), 0);
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first instance must keep running";
  // Its window comes to the front.
  EXPECT_TRUE(wait_until([&] { return main_window_shown(display); })) << slurp(tmp.path / "first.txt");

  // A crash leaves the socket behind; the next start must not be blocked.
  kill(first, SIGKILL);
  wait_program(first);
  ASSERT_TRUE(fs::exists(socket));
  auto third = start_program(args, {}, tmp.path / "third.txt");
  EXPECT_TRUE(wait_until([&] { return listening(socket); })) << slurp(tmp.path / "third.txt");
  EXPECT_EQ(waitpid(third, nullptr, WNOHANG), 0);
  kill(third, SIGTERM);
  wait_program(third);
}

// Launches a moment apart, as a double-click made twice or a start at login
// while the owner clicks the icon, and launches started differently: whether
// the environment names a per-user runtime folder, and under which test
// instance name, does not matter. One data folder has one Kolvex, and it gets
// the other launch's links.
TEST(Shell, TwinLaunchesLeaveOneKolvexThatGetsTheOthersLinks) {
  struct Case {
    const char* what;
    std::chrono::milliseconds apart;
    bool runtime_first, runtime_second;
  } cases[] = {
      {"at once", 0ms, false, false},
      {"50 ms apart", 50ms, false, false},
      {"with and without a runtime folder, under other names", 50ms, true, false},
      {"without and with a runtime folder, under other names", 50ms, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    kolvex::testsupport::SimMac sim;
    auto runtime = tmp.private_folder("runtime");
    Reaper reaper;
    struct Launch {
      pid_t pid;
      int port;
      std::string link;
      fs::path out;
    };
    std::vector<Launch> launches;
    for (int i = 0; i < 2; ++i) {
      const bool with_runtime = i == 0 ? c.runtime_first : c.runtime_second;
      const std::string code = i == 0 ? "AAAA-2345" : "BBBB-2345";
      Launch l{0, free_tcp_port(), "kolvex://join/" + code, tmp.path / ("launch-" + std::to_string(i) + ".txt")};
      std::vector<std::string> env{"QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(l.port),
                                   "XDG_RUNTIME_DIR=" + (with_runtime ? runtime.string() : std::string()),
                                   "KOLVEX_INSTANCE_NAME=kolvex-twin-" + std::to_string(i)};
      if (i == 1) std::this_thread::sleep_for(c.apart);
      l.pid = start_program({"--root", sim.root(), "--minimized", l.link}, env, l.out);
      reaper.pids.push_back(l.pid);
      launches.push_back(l);
    }
    ASSERT_TRUE(wait_until([&] { return ended(launches[0].pid) || ended(launches[1].pid); }))
        << "both still run\n" << slurp(launches[0].out) << slurp(launches[1].out);
    const bool first_ended = ended(launches[0].pid);
    const auto& stayed = launches[first_ended ? 1 : 0];
    const auto& left = launches[first_ended ? 0 : 1];
    const auto left_said = slurp(left.out);
    EXPECT_EQ(wait_program(left.pid), 0) << left_said;
    reaper.pids = {stayed.pid};

    auto links = start_links(stayed.port, left.link);
    EXPECT_NE(links.find(left.link), std::string::npos) << links << "\n" << slurp(stayed.out);
    EXPECT_NE(links.find(stayed.link), std::string::npos) << links;
    EXPECT_FALSE(ended(stayed.pid)) << slurp(stayed.out);
    EXPECT_EQ(slurp(stayed.out).find("single-instance"), std::string::npos) << slurp(stayed.out);
  }
}

// Another user of the computer who listens where the instance socket once
// was, in the shared temporary folder, before Kolvex starts: Kolvex starts
// anyway, and neither its own links nor a later launch's reach them.
TEST(Shell, AStrangersSocketInTheSharedTemporaryFolderGetsNothing) {
  TempDir tmp;
  kolvex::testsupport::SimMac sim;
  auto name = "kolvex-" + std::to_string(::geteuid());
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

  // Kolvex keeps its own folder inside its data folder.
  std::vector<std::string> env{"TMPDIR=" + shared.string(), "XDG_RUNTIME_DIR="};
  std::vector<std::string> args{"--root", sim.root(), "--minimized"};
  auto own_folder = instance_folder_of(sim);
  auto socket = instance_socket_of(sim);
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
  std::vector<std::string> env{"QTWEBENGINE_REMOTE_DEBUGGING=0.0.0.0:" + std::to_string(port)};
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
    std::vector<std::string> env{"TMPDIR=" + shared.string(), "XDG_RUNTIME_DIR="};
    std::vector<std::string> args{"--root", sim.root(), "--minimized"};
    auto socket = instance_socket_of(sim);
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

// A Kolvex that does not answer: the next launch waits for it a while and
// then tells the owner, in their language, in a window of its own, rather
// than open a second Kolvex on the same data.
TEST(Shell, ALaunchThatFindsKolvexNotAnsweringSaysSoInAWindow) {
  TempDir tmp;
  kolvex::testsupport::SimMac sim;
  Reaper reaper;
  auto [xvfb, display] = kolvex::shell::testing::start_test_display(tmp.path / "xvfb.txt");
  reaper.pids.push_back(xvfb);
  ASSERT_FALSE(display.empty()) << slurp(tmp.path / "xvfb.txt");
  std::vector<std::string> args{"--root", sim.root(), "--minimized"};
  auto first = start_program(args, {}, tmp.path / "first.txt");
  reaper.pids.push_back(first);
  ASSERT_TRUE(wait_until([&] { return listening(instance_socket_of(sim)) || ended(first); }))
      << slurp(tmp.path / "first.txt");
  ASSERT_FALSE(ended(first)) << slurp(tmp.path / "first.txt");
  // Stopped, with its queues of waiting launches full, in the run folder and
  // in the folder elsewhere it listens in too: no launch gets through.
  const auto beacon = beacon_socket_of(sim);
  ASSERT_TRUE(wait_until([&] { return listening(beacon); })) << beacon << "\n" << slurp(tmp.path / "first.txt");
  struct Cleanup {
    std::string key;
    ~Cleanup() { remove_places_elsewhere(key); }
  } cleanup{instance_folder_of(sim).parent_path().string()};
  ::kill(first, SIGSTOP);
  std::vector<int> queued;
  for (const auto& socket : {instance_socket_of(sim), beacon}) {
    std::size_t filled = 0;
    for (; filled < 64; ++filled) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      auto addr = unix_address(socket);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        break;
      }
      queued.push_back(fd);
    }
    ASSERT_LT(filled, 64u) << "the queue never filled: " << socket;
  }

  auto with_link = args;
  with_link.push_back("kolvex://open/scan");
  auto second = start_program(with_link, {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + display, "LANG=de_DE.UTF-8",
                                          "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="},
                              tmp.path / "second.txt");
  reaper.pids.push_back(second);
  EXPECT_TRUE(wait_until([&] { return !windows_named(display, "Kolvex kann nicht geöffnet werden").empty() || ended(second); }))
      << slurp(tmp.path / "second.txt");
  EXPECT_FALSE(ended(second)) << slurp(tmp.path / "second.txt")
                              << kolvex::shell::testing::display_report(xvfb, display, tmp.path / "xvfb.txt");
  EXPECT_NE(slurp(tmp.path / "second.txt").find("did not take this launch's links"), std::string::npos);
  // The owner closes it, and this launch ends.
  for (const auto& w : windows_named(display, "Kolvex kann nicht geöffnet werden"))
    output_of({"xdotool", "key", "--window", w, "Return"}, display);
  EXPECT_TRUE(wait_until([&] { return ended(second); })) << "still open after the notice was closed";
  if (ended(second)) {
    EXPECT_EQ(wait_program(second), 1);
  }
  for (int fd : queued) ::close(fd);
  ::kill(first, SIGCONT);
  EXPECT_FALSE(ended(first));
}

// A data folder of another user: its journal could be written by them, and
// its fixes rolled back as this user. Kolvex does not start, and the owner is
// told so, and what to do, in a window in their language; nothing is made in
// that folder.
TEST(Shell, AnotherUsersDataFolderStartsNoKolvexAndSaysSoInAWindow) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder away";
  TempDir tmp;
  kolvex::testsupport::SimMac sim;
  const auto data = instance_folder_of(sim).parent_path();
  fs::create_directories(data);
  ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
  Reaper reaper;
  auto [xvfb, display] = kolvex::shell::testing::start_test_display(tmp.path / "xvfb.txt");
  reaper.pids.push_back(xvfb);
  ASSERT_FALSE(display.empty()) << slurp(tmp.path / "xvfb.txt");
  auto pid = start_program({"--root", sim.root()}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + display,
                                                    "LANG=ja_JP.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="},
                           tmp.path / "out.txt");
  reaper.pids.push_back(pid);
  const std::string title = "Kolvex を開けません";
  ASSERT_TRUE(wait_until([&] { return !windows_named(display, title).empty() || ended(pid); }))
      << slurp(tmp.path / "out.txt");
  ASSERT_FALSE(ended(pid)) << slurp(tmp.path / "out.txt")
                           << kolvex::shell::testing::display_report(xvfb, display, tmp.path / "xvfb.txt");
  EXPECT_TRUE(fs::is_empty(data));
  for (const auto& w : windows_named(display, title)) output_of({"xdotool", "key", "--window", w, "Return"}, display);
  ASSERT_TRUE(wait_until([&] { return ended(pid); }));
  EXPECT_EQ(wait_program(pid), 1);
  EXPECT_TRUE(fs::is_empty(data));
}

namespace {

// Whether `pid` holds an exclusive flock on the file or folder at `path`, as
// the kernel lists its locks.
bool holds_flock(pid_t pid, const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino);
  std::ifstream in("/proc/locks");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string slot, kind, mode, access, owner, place;
    fields >> slot >> kind >> mode >> access >> owner >> place;
    if (kind == "FLOCK" && access == "WRITE" && owner == std::to_string(pid) && place.ends_with(inode)) return true;
  }
  return false;
}

// Gives `path` to another user of the computer, as only the superuser can.
bool give_away(const fs::path& path) { return ::geteuid() == 0 && ::lchown(path.c_str(), 65534, 65534) == 0; }

bool folder_with_mode(const fs::path& p, mode_t mode) {
  fs::create_directories(p);
  return ::chmod(p.c_str(), mode) == 0;
}

bool owner_only_folder(const fs::path& p) { return folder_with_mode(p, 0700); }

// What a data folder, its run folder or the lock in it may be found as, and
// what each comes to. Every case leaves one Kolvex, which listens where a
// later launch finds it.
struct OddPlace {
  const char* name;
  // Makes it in the simulated Mac's data folder; false: cannot be made here.
  std::function<bool(const fs::path& data)> plant;
  // Where the one Kolvex keeps track of itself: its data folder's run folder,
  // or one of its own elsewhere.
  bool in_data_folder = true;
  std::vector<std::string> args;  // besides the simulated Mac's
  // What the place comes to, once one Kolvex runs.
  std::function<void(const fs::path& data)> check = [](const fs::path&) {};
};

void PrintTo(const OddPlace& place, std::ostream* os) { *os << place.name; }

class OddPlaces : public ::testing::TestWithParam<OddPlace> {};

// The private folder of a Kolvex whose data folder cannot hold its run
// folder, as it names it from `key`, and every one beside it.
void remove_places_elsewhere(const std::string& key) {
  const auto stem = "kolvex-" + std::to_string(::geteuid()) + "-" + kolvex::platform::file_id(key);
  for (const fs::path& base : {fs::path("/tmp"), fs::path("/run/user") / std::to_string(::geteuid())}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base, ec))
      if (e.path().filename().string().starts_with(stem)) fs::remove_all(e.path(), ec);
  }
}

// The links a running program's page was given by later launches, once it
// listens for them (listen_for_later_links).
bool listen_for_later_links(int port) {
  return wait_until([&] {
    DevTools tools;
    return tools.connect(port) &&
           // Once the page shows: it has then asked for the links it was
           // opened with (until then later ones join those) and set its own
           // event sink, which would otherwise replace this one.
           tools.evaluate("(async () => { const k = window.__KOLVEX__;"
                          "  if (!document.getElementById('root')?.firstElementChild) return false;"
                          "  window.__laterLinks = [];"
                          "  await k.invoke('plugin:deep-link|get_current', '{}');"
                          "  k.setEventSink((ev, id, p) => {"
                          "    if (ev === 'deep-link://new-url') window.__laterLinks.push(...JSON.parse(p)); });"
                          "  await k.invoke('plugin:event|listen', JSON.stringify("
                          "    {event: 'deep-link://new-url', target: {kind: 'Any'}, handler: 0}));"
                          "  return true; })()") == true;
  });
}

std::string later_links(int port) {
  DevTools tools;
  if (!tools.connect(port)) return "";
  auto got = tools.evaluate("JSON.stringify(window.__laterLinks || null)");
  return got && got->is_string() ? got->get<std::string>() : "";
}

}  // namespace

TEST_P(OddPlaces, TwinLaunchesLeaveOneKolvexThatLaterLaunchesReach) {
  const auto& c = GetParam();
  for (auto apart : {0ms, 50ms}) {
    SCOPED_TRACE(std::to_string(apart.count()) + " ms apart");
    TempDir tmp;
    kolvex::testsupport::SimMac sim;
    const auto data = instance_folder_of(sim).parent_path();
    fs::create_directories(data.parent_path());
    if (!c.plant(data)) GTEST_SKIP() << "only the superuser can give a file to another user";
    struct Cleanup {
      std::string key;
      ~Cleanup() { remove_places_elsewhere(key); }
    } cleanup{c.args.empty() ? data.string() : fs::path(sim.root()).string() + "/\n(no home folder)"};

    Reaper reaper;
    auto [xvfb, display] = kolvex::shell::testing::start_test_display(tmp.path / "xvfb.txt");
    reaper.pids.push_back(xvfb);
    ASSERT_FALSE(display.empty()) << slurp(tmp.path / "xvfb.txt");
    struct Launch {
      pid_t pid;
      int port;
      std::string link;
      fs::path out;
    };
    std::vector<Launch> launches;
    for (int i = 0; i < 2; ++i) {
      Launch l{0, free_tcp_port(), "kolvex://join/" + std::string(i == 0 ? "AAAA" : "BBBB") + "-2345",
               tmp.path / ("launch-" + std::to_string(i) + ".txt")};
      if (i == 1) std::this_thread::sleep_for(apart);
      auto args = c.args;
      args.insert(args.begin(), {"--root", sim.root(), "--minimized", l.link});
      l.pid = start_program(args,
                            {"QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(l.port),
                             "QT_QPA_PLATFORM=xcb", "DISPLAY=:" + display},
                            l.out);
      reaper.pids.push_back(l.pid);
      launches.push_back(l);
    }
    ASSERT_TRUE(wait_until([&] { return ended(launches[0].pid) || ended(launches[1].pid); }))
        << "both still run\n" << slurp(launches[0].out) << slurp(launches[1].out);
    const bool first_ended = ended(launches[0].pid);
    const auto& stayed = launches[first_ended ? 1 : 0];
    const auto& left = launches[first_ended ? 0 : 1];
    const auto left_said = slurp(left.out);
    EXPECT_EQ(wait_program(left.pid), 0) << left_said;
    reaper.pids = {xvfb, stayed.pid};

    auto links = start_links(stayed.port, left.link);
    EXPECT_NE(links.find(left.link), std::string::npos) << links << "\n" << slurp(stayed.out);
    const auto said = slurp(stayed.out);
    EXPECT_EQ(said.find("Cannot listen"), std::string::npos) << said;
    EXPECT_EQ(said.find("instead") != std::string::npos, !c.in_data_folder) << said;
    if (c.in_data_folder) {
      EXPECT_TRUE(holds_flock(stayed.pid, data / "run")) << said;
    }
    c.check(data);

    // Both started minimized: the window came to the front for the launch
    // that reached the other.
    EXPECT_TRUE(wait_until([&] { return main_window_shown(display); })) << slurp(stayed.out);

    // A later launch: its link reaches the one Kolvex.
    ASSERT_TRUE(listen_for_later_links(stayed.port)) << slurp(stayed.out);
    auto args = c.args;
    const std::string later = "kolvex://join/CCCC-2345";
    args.insert(args.begin(), {"--root", sim.root(), later});
    auto third = start_program(args, {}, tmp.path / "third.txt");
    reaper.pids.push_back(third);
    EXPECT_TRUE(wait_until([&] { return ended(third); })) << "two run at once";
    EXPECT_EQ(wait_program(third), 0) << slurp(tmp.path / "third.txt");
    reaper.pids = {xvfb, stayed.pid};
    std::string heard;
    EXPECT_TRUE(wait_until([&] { return (heard = later_links(stayed.port)).find(later) != std::string::npos; }))
        << heard << "\n" << slurp(stayed.out);
    EXPECT_FALSE(ended(stayed.pid)) << slurp(stayed.out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shell, OddPlaces,
    ::testing::Values(
        OddPlace{.name = "LockIsALinkToAFile",
                 .plant =
                     [](const fs::path& data) {
                       owner_only_folder(data / "run");
                       std::ofstream(data / "run/elsewhere") << "kept";
                       fs::create_symlink(data / "run/elsewhere", data / "run/kolvex.lock");
                       return true;
                     },
                 .check =
                     [](const fs::path& data) {
                       EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "run/kolvex.lock")));
                       EXPECT_EQ(slurp(data / "run/elsewhere"), "kept");
                     }},
        OddPlace{.name = "LockIsALinkToNothing",
                 .plant =
                     [](const fs::path& data) {
                       owner_only_folder(data / "run");
                       fs::create_symlink(data / "run/nowhere", data / "run/kolvex.lock");
                       return true;
                     },
                 .check =
                     [](const fs::path& data) {
                       EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "run/kolvex.lock")));
                       EXPECT_FALSE(fs::exists(data / "run/nowhere"));
                     }},
        OddPlace{.name = "LockIsAPipe",
                 .plant =
                     [](const fs::path& data) {
                       owner_only_folder(data / "run");
                       return ::mkfifo((data / "run/kolvex.lock").c_str(), 0600) == 0;
                     },
                 .check =
                     [](const fs::path& data) {
                       EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "run/kolvex.lock")));
                     }},
        OddPlace{.name = "LockIsAFolder",
                 .plant = [](const fs::path& data) { return owner_only_folder(data / "run/kolvex.lock/inside"); },
                 .check =
                     [](const fs::path& data) {
                       EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "run/kolvex.lock")));
                     }},
        OddPlace{.name = "LockIsAnotherUsersFile",
                 .plant =
                     [](const fs::path& data) {
                       owner_only_folder(data / "run");
                       std::ofstream(data / "run/kolvex.lock") << "";
                       return give_away(data / "run/kolvex.lock");
                     },
                 .check =
                     [](const fs::path& data) {
                       struct stat st {};
                       ASSERT_EQ(::lstat((data / "run/kolvex.lock").c_str(), &st), 0);
                       EXPECT_EQ(st.st_uid, ::geteuid());
                     }},
        OddPlace{.name = "RunFolderIsOpenToOthers",
                 .plant = [](const fs::path& data) { return owner_only_folder(data) && folder_with_mode(data / "run", 0777); }},
        OddPlace{.name = "RunFolderIsALinkToAnOwnerOnlyFolder",
                 .plant =
                     [](const fs::path& data) {
                       owner_only_folder(data / "elsewhere");
                       fs::create_directory_symlink(data / "elsewhere", data / "run");
                       return true;
                     },
                 .check = [](const fs::path& data) { EXPECT_TRUE(fs::is_empty(data / "elsewhere")); }},
        OddPlace{.name = "RunFolderIsALinkToAnotherUsersFolder",
                 .plant =
                     [](const fs::path& data) {
                       owner_only_folder(data / "strangers");
                       fs::create_directory_symlink(data / "strangers", data / "run");
                       return give_away(data / "strangers");
                     },
                 .check = [](const fs::path& data) { EXPECT_TRUE(fs::is_empty(data / "strangers")); }},
        OddPlace{.name = "RunFolderIsAnotherUsers",
                 .plant = [](const fs::path& data) { return owner_only_folder(data / "run") && give_away(data / "run"); },
                 .check =
                     [](const fs::path& data) {
                       // Set aside unopened, and made anew.
                       int aside = 0;
                       for (const auto& e : fs::directory_iterator(data)) {
                         if (!e.path().filename().string().starts_with("run.not-yours-")) continue;
                         ++aside;
                         struct stat st {};
                         ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
                         EXPECT_EQ(st.st_uid, 65534u);
                         EXPECT_TRUE(fs::is_empty(e.path()));
                       }
                       EXPECT_EQ(aside, 1);
                     }},
        // Where others may write in Application Support, another user's
        // link at the data folder's name to a folder of the owner's.
        OddPlace{.name = "DataFolderIsAnotherUsersLinkToAnOwnersFolder",
                 .plant =
                     [](const fs::path& data) {
                       const auto owners = data.parent_path() / "owners";
                       if (!folder_with_mode(owners / "run", 0755) || !folder_with_mode(owners, 0775)) return false;
                       std::ofstream(owners / "run/kolvex.socket") << "the owner's";
                       std::ofstream(owners / "load.json") << "the owner's";
                       ::chmod(data.parent_path().c_str(), 0777);
                       fs::create_directory_symlink(owners, data);
                       return give_away(data);
                     },
                 .in_data_folder = false,
                 .check =
                     [](const fs::path& data) {
                       const auto owners = data.parent_path() / "owners";
                       struct stat st {};
                       ASSERT_EQ(::lstat(owners.c_str(), &st), 0);
                       EXPECT_EQ(st.st_mode & 07777, 0775u);
                       EXPECT_EQ(slurp(owners / "run/kolvex.socket"), "the owner's");
                       EXPECT_EQ(slurp(owners / "load.json"), "the owner's");
                       EXPECT_FALSE(fs::exists(owners / "journal.db"));
                       EXPECT_FALSE(fs::exists(owners / "webview"));
                     }},
        // Kolvex's place elsewhere in the shared temporary folder, whose
        // names another user knows in advance: they hold the first many, in
        // every form.
        OddPlace{.name = "PlacesElsewhereTakenByAnotherUser",
                 .plant =
                     [](const fs::path& data) {
                       std::ofstream(data) << "mine";
                       const auto stem = "kolvex-" + std::to_string(::geteuid()) + "-" +
                                         kolvex::platform::file_id(data.string());
                       for (int i = 0; i < 24; ++i) {
                         const auto p = fs::path("/tmp") / (i == 0 ? stem : stem + "-" + std::to_string(i));
                         if (i % 3 == 2) std::ofstream(p) << "";
                         else if (!folder_with_mode(p, i % 3 == 0 ? 0700 : 0777)) return false;
                         if (!give_away(p)) return false;
                       }
                       return true;
                     },
                 .in_data_folder = false},
        OddPlace{.name = "RunFolderIsAFile",
                 .plant =
                     [](const fs::path& data) {
                       fs::create_directories(data);
                       std::ofstream(data / "run") << "";
                       return true;
                     }},
        OddPlace{.name = "PrivateDataFolderWithAnOpenRunFolder",
                 .plant = [](const fs::path& data) { return owner_only_folder(data) && folder_with_mode(data / "run", 0755); }},
        OddPlace{.name = "ReadOnlyDataFolderWithoutRunFolder",
                 .plant = [](const fs::path& data) { return folder_with_mode(data, 0500); },
                 // Its owner may write in it no more; the superuser still may.
                 .in_data_folder = ::geteuid() == 0},
        OddPlace{.name = "DataAndRunFolderRestoredWithMode0755",
                 .plant = [](const fs::path& data) { return folder_with_mode(data, 0755) && folder_with_mode(data / "run", 0755); },
                 .check =
                     [](const fs::path& data) {
                       struct stat st {};
                       ASSERT_EQ(::lstat(data.c_str(), &st), 0);
                       EXPECT_EQ(st.st_mode & 07777, 0755u) << "a sound data folder is left as it is";
                     }},
        OddPlace{.name = "DataFolderIsAFile",
                 .plant =
                     [](const fs::path& data) {
                       std::ofstream(data) << "mine";
                       return true;
                     },
                 .in_data_folder = false,
                 .check = [](const fs::path& data) { EXPECT_EQ(slurp(data), "mine"); }},
        OddPlace{.name = "DataFolderIsALinkToNothing",
                 .plant =
                     [](const fs::path& data) {
                       fs::create_symlink(data.parent_path() / "nowhere", data);
                       return true;
                     },
                 .in_data_folder = false},
        OddPlace{.name = "NoHomeFolder",
                 .plant = [](const fs::path&) { return true; },
                 .in_data_folder = false,
                 .args = {"--home", ""},
                 .check = [](const fs::path& data) { EXPECT_FALSE(fs::exists(data)); }},
        OddPlace{.name = "SocketPlaceIsAFolder",
                 .plant = [](const fs::path& data) { return owner_only_folder(data / "run/kolvex.socket/inside"); }}),
    [](const ::testing::TestParamInfo<OddPlace>& param) { return std::string(param.param.name); });

// A restart asked for by the page: the program comes back in the same
// process, without the links of its first launch (a join link would join
// again), and with none of the descriptors the first run had open without
// close-on-exec. Here that is the write end of a pipe the program inherited:
// its reader sees the end once the last holder has let it go.
TEST(Shell, ARestartBringsBackNeitherTheLinksNorTheOpenFiles) {
  TempDir tmp;
  kolvex::testsupport::SimMac sim;
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  ::fcntl(pipe_fds[1], F_SETFD, 0);  // the program inherits the write end
  const int port = free_tcp_port();
  const std::string link = "kolvex://join/ABCD-2345";
  auto pid = start_program({"--root", sim.root(), "--minimized", link},
                           {"QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port)}, tmp.path / "out.txt");
  ::close(pipe_fds[1]);
  Reaper reaper{{pid}};
  ASSERT_NE(start_links(port, link).find(link), std::string::npos) << slurp(tmp.path / "out.txt");

  auto cmdline = [pid] {
    std::string all = slurp("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(all.begin(), all.end(), '\0', ' ');
    return all;
  };
  {
    DevTools tools;
    ASSERT_TRUE(tools.connect(port));
    ASSERT_EQ(tools.evaluate("typeof window.__KOLVEX__.invoke"), "function");
    // The restart may end the page before its answer could come: asked for
    // without waiting for one, and seen by what it does.
    ASSERT_TRUE(tools.send("window.__KOLVEX__.invoke('restart_app', '{}')"));
  }
  // The new program's arguments: the window shown, the link left out.
  ASSERT_TRUE(wait_until([&] { return cmdline().find("--minimized") == std::string::npos || ended(pid); }))
      << cmdline();
  ASSERT_FALSE(ended(pid)) << slurp(tmp.path / "out.txt");
  EXPECT_EQ(cmdline().find("kolvex:"), std::string::npos) << cmdline();

  // Its page opens with no link at all.
  std::optional<nlohmann::json> links;
  EXPECT_TRUE(wait_until([&] {
    DevTools tools;
    if (!tools.connect(port)) return false;
    links = tools.evaluate("window.__KOLVEX__.invoke('plugin:deep-link|get_current', '{}')");
    return links.has_value();
  })) << slurp(tmp.path / "out.txt");
  EXPECT_EQ(links.value_or("unread"), "null") << links.value_or("unread").dump();  // the answer's JSON

  // The inherited write end is closed everywhere.
  pollfd p{pipe_fds[0], POLLIN, 0};
  char byte;
  const bool closed = ::poll(&p, 1, 60'000) == 1 && ::read(pipe_fds[0], &byte, 1) == 0;
  EXPECT_TRUE(closed) << "the restarted program still holds the first run's descriptor";
  ::close(pipe_fds[0]);
  EXPECT_FALSE(ended(pid)) << slurp(tmp.path / "out.txt");
}

// A web link from the page opens in the owner's browser, which Qt starts
// through xdg-open on a desktop with a display: that program, and so the
// browser, gets none of Kolvex's open files. Here Kolvex holds one it
// inherited without close-on-exec, and the web engine opens more.
TEST(Shell, ABrowserStartedForALinkGetsNoneOfKolvexsFiles) {
  TempDir tmp;
  kolvex::testsupport::SimMac sim;
  Reaper reaper;
  auto [xvfb, display] = kolvex::shell::testing::start_test_display(tmp.path / "xvfb.txt");
  reaper.pids.push_back(xvfb);
  ASSERT_FALSE(display.empty()) << slurp(tmp.path / "xvfb.txt");

  // xdg-open as the first in the search path: it lists what it was given.
  const auto bin = tmp.private_folder("bin");
  const auto listing = tmp.path / "fds.txt";
  {
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n/bin/sh -c 'ls -l /proc/$$/fd' >'" << listing.string()
                                   << ".part' && mv '" << listing.string() << ".part' '" << listing.string() << "'\n";
  }
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const int extra = ::open("/dev/zero", O_RDONLY);  // inherited by Kolvex without close-on-exec
  ASSERT_GE(extra, 3);
  const int port = free_tcp_port();
  auto pid = start_program({"--root", sim.root(), "--minimized"},
                           {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + display, "XDG_CURRENT_DESKTOP=",
                            "PATH=" + bin.string() + ":/usr/bin:/bin",
                            "QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port)},
                           tmp.path / "out.txt");
  ::close(extra);
  reaper.pids.push_back(pid);

  EXPECT_TRUE(wait_until([&] {
    DevTools tools;
    return tools.connect(port) &&
           tools.evaluate("window.__KOLVEX__.invoke('plugin:opener|open_url', "
                          "JSON.stringify({url: 'https://www.example.com/help'})).then(() => true)") == true;
  })) << slurp(tmp.path / "out.txt");
  ASSERT_TRUE(wait_until([&] { return fs::exists(listing); })) << slurp(tmp.path / "out.txt");

  std::istringstream lines(slurp(listing));
  std::set<std::string> fds;  // "lr-x------ 1 root root 64 Dec 17 19:38 0 -> pipe:[153918]"
  for (std::string line; std::getline(lines, line);) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const auto start = line.rfind(' ', arrow - 1) + 1;
    fds.insert(line.substr(start, arrow - start));
  }
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"})) << slurp(listing);
}

// After a `chmod -R 777` of the home folder, another user planted a journal
// in the open data folder, with a fix left half-done whose undo would move a
// file of the owner's out of the Trash, and the folder the page keeps its
// storage in. Kolvex closes the folder, sets both aside unopened, says so,
// and starts with a journal of its own: the owner's file stays where it is.
TEST(Shell, AnotherUsersJournalInAnOpenDataFolderIsNeverRolledBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file away";
  TempDir tmp;
  kolvex::testsupport::SimMac sim;
  const auto data = instance_folder_of(sim).parent_path();
  fs::create_directories(data);
  ::chmod(data.c_str(), 0777);
  const auto trashed = fs::path(sim.file("/Users/ann/.Trash/statement.pdf"));
  const auto desktop = fs::path(sim.file("/Users/ann/Desktop/statement.pdf"));
  fs::create_directories(trashed.parent_path());
  fs::create_directories(desktop.parent_path());
  std::ofstream(trashed) << "the owner's";
  ::chmod(trashed.c_str(), 0600);
  {
    auto db = kolvex::actions::JournalDb::open(data);
    ASSERT_TRUE(db) << db.error();
    auto entry = (*db)->insert_entry(1700000000, "fix.recycle", kolvex::actions::EntryStatus::applying);
    ASSERT_TRUE(entry);
    const nlohmann::json rollback{
        {"moved", {{{"from", "/Users/ann/Desktop/statement.pdf"}, {"trashed", "/Users/ann/.Trash/statement.pdf"}}}}};
    ASSERT_TRUE((*db)->insert_step(*entry, "files.recycle", rollback.dump()));
  }
  for (const auto& e : fs::directory_iterator(data)) {
    ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
    ::chmod(e.path().c_str(), 0666);
  }
  fs::create_directories(data / "webview");
  std::ofstream(data / "webview/theirs") << "theirs";
  ASSERT_EQ(::chown((data / "webview").c_str(), 65534, 65534), 0);
  struct Cleanup {
    std::string key;
    ~Cleanup() { remove_places_elsewhere(key); }
  } cleanup{data.string()};

  Reaper reaper;
  const int port = free_tcp_port();
  auto pid = start_program({"--root", sim.root(), "--minimized"},
                           {"QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port)}, tmp.path / "out.txt");
  reaper.pids.push_back(pid);
  // Its history answers once the journal is open, and after any recovery.
  std::string history;
  ASSERT_TRUE(wait_until([&] {
    DevTools tools;
    if (!tools.connect(port)) return false;
    auto got = tools.evaluate("window.__KOLVEX__.invoke('history', '{}')");
    if (got && got->is_string()) history = got->get<std::string>();
    return !history.empty();
  })) << slurp(tmp.path / "out.txt");
  EXPECT_EQ(history, "[]") << history;
  EXPECT_EQ(slurp(trashed), "the owner's");
  EXPECT_FALSE(fs::exists(desktop)) << "the other user's entry was rolled back";

  struct stat st {};
  ASSERT_EQ(::lstat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 022, 0u);
  ASSERT_EQ(::lstat((data / "journal.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid()) << "a journal of its own";
  int journals_aside = 0, webviews_aside = 0;
  for (const auto& e : fs::directory_iterator(data)) {
    const auto name = e.path().filename().string();
    if (name.starts_with("journal.db.not-yours-")) {
      ++journals_aside;
      ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 65534u);
    }
    if (name.starts_with("webview.not-yours-")) {
      ++webviews_aside;
      EXPECT_EQ(slurp(e.path() / "theirs"), "theirs");
    }
  }
  EXPECT_EQ(journals_aside, 1);
  EXPECT_EQ(webviews_aside, 1);
  const auto said = slurp(tmp.path / "out.txt");
  EXPECT_NE(said.find("journal.db belongs to user 65534"), std::string::npos) << said;
  EXPECT_NE(said.find("set aside unopened as " + data.string() + "/journal.db.not-yours-"), std::string::npos) << said;
  EXPECT_NE(said.find(data.string() + "/webview belongs to user 65534"), std::string::npos) << said;
}

// While Kolvex runs, its data folder changes under it: the run folder or the
// socket is removed, the folder is renamed, or a plain file in its place at
// the start is mended into a folder. A later launch still finds the one
// Kolvex: it ends with status 0, its link reaches the first, and the first
// one's window comes forward.
TEST(Shell, ALaterLaunchFindsKolvexAfterItsDataFolderChanges) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& data)> before, after;
  } cases[] = {
      {"run folder removed", [](const fs::path&) {}, [](const fs::path& d) { fs::remove_all(d / "run"); }},
      {"socket removed", [](const fs::path&) {}, [](const fs::path& d) { fs::remove(d / "run/kolvex.socket"); }},
      {"data folder renamed", [](const fs::path&) {},
       [](const fs::path& d) { fs::rename(d, d.parent_path() / "com.kolvex.app.old"); }},
      {"a file in its place mended into a folder", [](const fs::path& d) { std::ofstream(d) << "mine"; },
       [](const fs::path& d) {
         fs::remove(d);
         fs::create_directory(d);
         ::chmod(d.c_str(), 0700);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    kolvex::testsupport::SimMac sim;
    const auto data = instance_folder_of(sim).parent_path();
    fs::create_directories(data.parent_path());
    c.before(data);
    struct Cleanup {
      std::string key;
      ~Cleanup() { remove_places_elsewhere(key); }
    } cleanup{data.string()};
    Reaper reaper;
    auto [xvfb, display] = kolvex::shell::testing::start_test_display(tmp.path / "xvfb.txt");
    reaper.pids.push_back(xvfb);
    ASSERT_FALSE(display.empty()) << slurp(tmp.path / "xvfb.txt");
    const std::vector<std::string> env{"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + display};
    const int port = free_tcp_port();
    auto first_env = env;
    first_env.push_back("QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port));
    auto first = start_program({"--root", sim.root(), "--minimized"}, first_env, tmp.path / "first.txt");
    reaper.pids.push_back(first);
    ASSERT_TRUE(listen_for_later_links(port)) << slurp(tmp.path / "first.txt");
    ASSERT_FALSE(main_window_shown(display));

    c.after(data);
    const std::string later = "kolvex://join/DDDD-2345";
    auto second = start_program({"--root", sim.root(), later}, env, tmp.path / "second.txt");
    reaper.pids.push_back(second);
    if (!wait_until([&] { return ended(second); })) {
      ADD_FAILURE() << "two run at once";
      kill(second, SIGKILL);
    }
    EXPECT_EQ(wait_program(second), 0) << slurp(tmp.path / "second.txt");
    reaper.pids = {xvfb, first};
    std::string heard;
    EXPECT_TRUE(wait_until([&] { return (heard = later_links(port)).find(later) != std::string::npos; }))
        << heard << "\n" << slurp(tmp.path / "first.txt") << slurp(tmp.path / "second.txt");
    EXPECT_TRUE(wait_until([&] { return main_window_shown(display); })) << slurp(tmp.path / "first.txt");
    EXPECT_FALSE(ended(first)) << slurp(tmp.path / "first.txt");
    if (std::string(c.what) == "data folder renamed") fs::remove_all(data.parent_path() / "com.kolvex.app.old");
  }
}

// Thousands of connections to the instance socket that send nothing and stay
// open, more than Kolvex may have files open: it does not spin, and a real
// later launch still gets through.
TEST(Shell, SilentConnectionsKeepNoLaterLaunchOut) {
  TempDir tmp;
  kolvex::testsupport::SimMac sim;
  struct Cleanup {
    std::string key;
    ~Cleanup() { remove_places_elsewhere(key); }
  } cleanup{instance_folder_of(sim).parent_path().string()};
  // This test may open more files than the silent ones.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max < 8192) GTEST_SKIP() << "this test may not open enough files";
  rlimit more{8192, before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &more), 0);
  struct Restore {
    rlimit r;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &r); }
  } restore{before};
  Reaper reaper;
  const int port = free_tcp_port();
  auto first = start_program({"--root", sim.root(), "--minimized"},
                             {"QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port)}, tmp.path / "first.txt");
  reaper.pids.push_back(first);
  ASSERT_TRUE(listen_for_later_links(port)) << slurp(tmp.path / "first.txt");
  // Kolvex may open 1024 files from now on. Set from here, since the web
  // engine raises its own limit as it starts.
  rlimit kolvex_limit{1024, 1024};
  ASSERT_EQ(::prlimit(first, RLIMIT_NOFILE, &kolvex_limit, nullptr), 0) << std::strerror(errno);

  std::vector<int> silent;
  auto addr = unix_address(instance_socket_of(sim));
  for (int i = 0; i < 3000; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      // A full queue empties as Kolvex takes them.
      std::this_thread::sleep_for(1ms);
      continue;
    }
    silent.push_back(fd);
  }
  auto cpu_seconds = [first] {
    std::istringstream fields(slurp("/proc/" + std::to_string(first) + "/stat"));
    std::string field;
    long ticks = 0;
    for (int i = 1; fields >> field && i <= 15; ++i)
      if (i == 14 || i == 15) ticks += std::stol(field);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  };
  const double cpu_before = cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();

  const std::string later = "kolvex://join/EEEE-2345";
  auto second = start_program({"--root", sim.root(), later}, {}, tmp.path / "second.txt");
  reaper.pids.push_back(second);
  if (!wait_until([&] { return ended(second); })) {
    ADD_FAILURE() << "two run at once";
    kill(second, SIGKILL);
  }
  EXPECT_EQ(wait_program(second), 0) << slurp(tmp.path / "second.txt");
  reaper.pids = {first};
  std::string heard;
  EXPECT_TRUE(wait_until([&] { return (heard = later_links(port)).find(later) != std::string::npos; }))
      << heard << "\n" << slurp(tmp.path / "first.txt");
  // A Kolvex spinning on a full table of files uses a whole core the while.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  EXPECT_LT(cpu_seconds() - cpu_before, 0.5 * wall + 1.0) << "over " << wall << " s";
  EXPECT_FALSE(ended(first)) << slurp(tmp.path / "first.txt");
  for (int fd : silent) ::close(fd);
}
