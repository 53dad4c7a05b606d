#include "spawn_detail.hpp"

#include <fcntl.h>
#include <cerrno>
#include <unistd.h>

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
