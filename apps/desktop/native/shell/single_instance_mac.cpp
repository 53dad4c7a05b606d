#include "single_instance.hpp"

#include <unistd.h>

#include <kolvex/platform/file_id.hpp>

namespace kolvex::shell {

std::optional<ShortSocketPath> short_socket_path(const std::string& folder, uid_t uid) {
  // The socket is named there after the run folder, so each data folder
  // keeps its own.
  auto base = private_base(uid);
  if (!base) return std::nullopt;
  return ShortSocketPath{base->path + "/kolvex-" + platform::file_id(folder) + ".socket", nullptr};
}

std::optional<uid_t> peer_uid(int fd) {
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(fd, &uid, &gid) != 0) return std::nullopt;
  return uid;
}

}  // namespace kolvex::shell
