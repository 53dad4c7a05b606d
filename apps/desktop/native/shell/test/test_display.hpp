#pragma once
// A display of a test's own, for what only a desktop with a display does.
#include <fcntl.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace kolvex::shell::testing {

// Whether the child has ended, leaving it to be waited for.
inline bool ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Starts Xvfb, leading a process group of its own, with its output in `log`;
// its process and the display number it chose, once it is ready (an empty
// number when it could not start). The server never resets: by default it
// resets whenever its last client leaves, and drops a client that connected
// in that moment, so a program starting while a test's probe (xdotool) ends
// would find no display.
inline std::pair<pid_t, std::string> start_test_display(const std::filesystem::path& log) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return {-1, ""};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(ready[1], 3);
    if (FILE* f = std::fopen(log.c_str(), "w")) {
      ::dup2(::fileno(f), 1);
      ::dup2(::fileno(f), 2);
    }
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
             nullptr);
    ::_exit(127);
  }
  ::close(ready[1]);
  std::string display;
  char c;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') display.push_back(c);
  ::close(ready[0]);
  return {pid, display};
}

// What a failed test says of its display: whether its Xvfb still runs,
// what it wrote, and who holds the display's lock and sockets.
inline std::string display_report(pid_t xvfb, const std::string& display, const std::filesystem::path& log) {
  std::ostringstream out;
  out << "Xvfb " << xvfb << " on :" << display << (ended(xvfb) ? " has ended" : " runs") << "\n";
  std::ifstream in(log);
  out << "its output: " << std::string(std::istreambuf_iterator<char>(in), {}) << "\n";
  std::ifstream lock("/tmp/.X" + display + "-lock");
  std::string holder;
  lock >> holder;
  out << "lock held by: " << (holder.empty() ? "no one" : holder) << "\n";
  const std::string sockets = "/tmp/.X11-unix/X" + display;
  if (FILE* p = ::popen(("ss -xlpn 2>&1 | grep -F '" + sockets + " ' ; ls -l " + sockets + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out << buf;
    ::pclose(p);
  }
  return out.str();
}

}  // namespace kolvex::shell::testing
