#include "spawn_detail.hpp"

#include <fcntl.h>
#include <cerrno>
#include <unistd.h>

#include <kolvex/platform/command_runner.hpp>

namespace kolvex::platform::detail {

// There is no pipe2 here. The window between pipe and fcntl does not matter:
// every child we start gets POSIX_SPAWN_CLOEXEC_DEFAULT, which closes all
// descriptors that its file actions do not name.
int open_private_pipe(int fds[2]) {
  if (pipe(fds) != 0) return errno;
  for (int i = 0; i < 2; ++i) {
    if (fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
      int e = errno;
      close(fds[0]);
      close(fds[1]);
      return e;
    }
  }
  return 0;
}

int keep_only_named_descriptors(posix_spawn_file_actions_t*, short* flags) {
  *flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  return 0;
}

int no_sigpipe_on_write(int fd) { return fcntl(fd, F_SETNOSIGPIPE, 1) == 0 ? 0 : errno; }

}  // namespace kolvex::platform::detail

namespace kolvex::platform {

void close_on_exec_from_3() {
  // Every number the process may use; fcntl fails at once on those not open.
  const int top = ::getdtablesize();
  for (int fd = 3; fd < top; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace kolvex::platform
