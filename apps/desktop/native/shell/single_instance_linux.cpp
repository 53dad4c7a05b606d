#include "single_instance.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace kolvex::shell {

std::optional<ShortSocketPath> short_socket_path(const std::string& folder, uid_t) {
  // The kernel reaches the folder through the link of an open descriptor of
  // it, however deep it lies.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  ShortSocketPath out{"", std::shared_ptr<void>(nullptr, [dir](void*) { ::close(dir); })};
  const auto link = fmt::format("/proc/self/fd/{}", dir);
  struct stat st {};
  if (::stat(link.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  out.path = fmt::format("{}/{}", link, kInstanceSocket);
  return out;
}

std::optional<uid_t> peer_uid(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
  return cred.uid;
}

}  // namespace kolvex::shell
