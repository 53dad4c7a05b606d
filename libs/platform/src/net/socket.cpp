#include "net/socket.hpp"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>

namespace kolvex::platform::net {

int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, ms_left(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

Fd open_socket(int family, int type) {
  Fd fd(::socket(family, type, 0));
  if (!fd) return {};
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return {};
  ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
  return fd;
}

Fd connect_until(const sockaddr* addr, socklen_t len, Clock::time_point deadline) {
  Fd fd = open_socket(addr->sa_family, SOCK_STREAM);
  if (!fd) return {};
  if (::connect(fd.get(), addr, len) == 0) return fd;
  if (errno != EINPROGRESS && errno != EINTR) return {};
  if (!wait_ready(fd.get(), POLLOUT, deadline)) return {};
  int err = 0;
  socklen_t err_len = sizeof err;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &err_len) != 0 || err != 0) return {};
  return fd;
}

}  // namespace kolvex::platform::net
