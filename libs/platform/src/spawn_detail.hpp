#pragma once
#include <spawn.h>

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

}  // namespace kolvex::platform::detail
