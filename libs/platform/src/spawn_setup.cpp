#include "spawn_detail.hpp"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>

namespace kolvex::platform::detail {

SpawnSetup::SpawnSetup() {
  ok_ = posix_spawn_file_actions_init(&actions_) == 0;
  ok_ = ok_ && posix_spawnattr_init(&attr_) == 0;
}

SpawnSetup::~SpawnSetup() {
  posix_spawn_file_actions_destroy(&actions_);
  posix_spawnattr_destroy(&attr_);
}

int SpawnSetup::prepare(std::array<int, 3> stdio, bool own_group) {
  if (!ok_) return ENOMEM;
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  for (int target = 0; target < 3; ++target) {
    const int fd = stdio[static_cast<std::size_t>(target)];
    const int e = fd < 0 ? posix_spawn_file_actions_addopen(&actions_, target, "/dev/null",
                                                            target == 0 ? O_RDONLY : O_WRONLY, 0)
                         : posix_spawn_file_actions_adddup2(&actions_, fd, target);
    if (e != 0) return e;
  }
  if (int e = keep_only_named_descriptors(&actions_, &flags)) return e;
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr_, &def);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr_, &none);
  if (own_group) {
    // A deadline kills the whole group, so grandchildren holding the pipes
    // open cannot keep the run waiting.
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr_, 0);
  }
  return posix_spawnattr_setflags(&attr_, flags);
}

}  // namespace kolvex::platform::detail
