#include "data_place.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace kolvex::shell {

std::optional<PrivateBase> private_base(uid_t uid) {
  // The runtime folder the system makes for each user who is logged in, by
  // its fixed name: the environment may name it or not, depending on how
  // Kolvex was started.
  const auto runtime = fmt::format("/run/user/{}", uid);
  if (check_owner_only_folder(runtime, uid)) return PrivateBase{runtime, false};
  // Else the shared temporary folder, by its fixed name too, only where its
  // sticky bit keeps others from taking back what is ours there.
  struct stat st {};
  if (::lstat("/tmp", &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 &&
      (st.st_uid == 0 || st.st_uid == uid))
    return PrivateBase{"/tmp", true};
  return std::nullopt;
}

// Access-control lists are not looked at here: the mode bits decide for
// what Kolvex makes.
bool others_may_write(int, const struct stat& st) { return (st.st_mode & 022) != 0; }

bool close_to_others(int fd, const struct stat& st) {
  return (st.st_mode & 022) == 0 || ::fchmod(fd, st.st_mode & 07755) == 0;
}

int rename_no_replace_at(int dir, const char* from, const char* to) {
  return ::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace kolvex::shell
