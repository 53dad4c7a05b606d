#pragma once
// A display of a test's own, for what only a desktop with a display does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace kolvex::shell::testing {

// Starts Xvfb, leading a process group of its own, with its output in `log`;
// its process and the display number it chose, once it is ready (an empty
// number when it could not start).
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
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr);
    ::_exit(127);
  }
  ::close(ready[1]);
  std::string display;
  char c;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') display.push_back(c);
  ::close(ready[0]);
  return {pid, display};
}

}  // namespace kolvex::shell::testing
