#include "spawn_detail.hpp"

#include <fcntl.h>
#include <cerrno>
#include <unistd.h>

namespace kolvex::platform::detail {

int open_private_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

int keep_only_named_descriptors(posix_spawn_file_actions_t* actions, short*) {
  // Closing from 3 up runs after the dup2s onto 0, 1 and 2.
  return posix_spawn_file_actions_addclosefrom_np(actions, 3);
}

}  // namespace kolvex::platform::detail
