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

}  // namespace kolvex::platform::detail
