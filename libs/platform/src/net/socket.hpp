#pragma once
// Small pieces the network probes share: an owned descriptor, a monotonic
// deadline and a connect that gives up at it.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "../unique_fd.hpp"

namespace kolvex::platform::net {

using Fd = UniqueFd;

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, never negative.
int ms_left(Clock::time_point deadline);

// Waits for `events` on `fd` until the deadline; interrupted waits resume.
// True when the descriptor is ready.
bool wait_ready(int fd, short events, Clock::time_point deadline);

// A non-blocking, close-on-exec socket that never raises SIGPIPE.
Fd open_socket(int family, int type);

// Flags for send(): a peer that went away is an error, not a signal.
#ifdef MSG_NOSIGNAL
inline constexpr int kSendFlags = MSG_NOSIGNAL;
#else
inline constexpr int kSendFlags = 0;
#endif

// A non-blocking stream socket for `addr`, connected before the deadline;
// an invalid Fd when the connect failed or timed out.
Fd connect_until(const sockaddr* addr, socklen_t len, Clock::time_point deadline);

}  // namespace kolvex::platform::net
