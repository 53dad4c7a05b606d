#pragma once
#include <spawn.h>

#include <array>

// The few steps of starting a child that differ between the systems.
namespace kolvex::platform::detail {

// A pipe whose two ends are close-on-exec from the moment they exist, so a
// child started at the same time by another thread cannot inherit them.
// Answers 0 or an errno value.
int open_private_pipe(int fds[2]);

// Makes the child start with nothing open but the descriptors the file
// actions name, whatever the rest of the process opened without
// close-on-exec. Answers 0 or an errno value; may add to `flags`.
int keep_only_named_descriptors(posix_spawn_file_actions_t* actions, short* flags);

// Makes a write to this pipe end whose reader went away fail with EPIPE and
// raise no SIGPIPE. On the Mac that signal goes to the whole process, so a
// thread's signal mask cannot hold it back; on Linux it goes to the writing
// thread, which blocks it. Answers 0 or an errno value.
int no_sigpipe_on_write(int fd);

// How every child of ours starts: with its standard input, output and error
// as given and nothing else open, the default handling of SIGPIPE even where
// this process ignores it, and no blocked signals of the calling thread.
class SpawnSetup {
 public:
  SpawnSetup();
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // `stdio` holds the descriptors for 0, 1 and 2; -1 stands for /dev/null.
  // With `own_group` the child leads a process group of its own. Answers 0
  // or an errno value.
  int prepare(std::array<int, 3> stdio, bool own_group);

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  bool ok_ = false;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace kolvex::platform::detail
