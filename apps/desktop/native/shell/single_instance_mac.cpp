#include "single_instance.hpp"

#include <limits.h>
#include <unistd.h>

#include <kolvex/platform/file_id.hpp>

namespace kolvex::shell {

namespace {

// The temporary folder the system keeps for each user (not the one the
// environment names, which depends on how Kolvex was started): short and
// owner-only.
std::optional<std::string> user_temp_folder(uid_t uid) {
  char tmp[PATH_MAX];
  const auto n = ::confstr(_CS_DARWIN_USER_TEMP_DIR, tmp, sizeof tmp);
  if (n == 0 || n > sizeof tmp) return std::nullopt;
  std::string dir(tmp);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!check_owner_only_folder(dir, uid)) return std::nullopt;
  return dir;
}

}  // namespace

std::optional<ShortSocketPath> short_socket_path(const std::string& folder, uid_t uid) {
  // The socket is named there after the run folder, so each data folder
  // keeps its own.
  auto dir = user_temp_folder(uid);
  if (!dir) return std::nullopt;
  return ShortSocketPath{*dir + "/kolvex-" + platform::file_id(folder) + ".socket", nullptr};
}

std::optional<PrivateBase> private_base(uid_t uid) {
  auto dir = user_temp_folder(uid);
  if (!dir) return std::nullopt;
  return PrivateBase{*dir, false};
}

std::optional<uid_t> peer_uid(int fd) {
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(fd, &uid, &gid) != 0) return std::nullopt;
  return uid;
}

}  // namespace kolvex::shell
