#include "spawn_detail.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include <kolvex/platform/command_runner.hpp>

namespace kolvex::platform::detail {

int open_private_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  // A larger pipe lets a chatty program hand over its output in fewer,
  // larger pieces; pages are only taken when written. Failing to grow it
  // changes nothing else.
  (void)fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
  return 0;
}

int keep_only_named_descriptors(posix_spawn_file_actions_t* actions, short*) {
  // Closing from 3 up runs after the dup2s onto 0, 1 and 2.
  return posix_spawn_file_actions_addclosefrom_np(actions, 3);
}

int no_sigpipe_on_write(int) { return 0; }

}  // namespace kolvex::platform::detail

namespace kolvex::platform {

void close_on_exec_from_3() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // A kernel without that flag: the descriptors the process has, one by one.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd >= 3) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace kolvex::platform
