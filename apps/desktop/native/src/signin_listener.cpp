#include "signin_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace kolvex::app {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kCallbackPath = "/kolvex-signin";
constexpr std::size_t kCodeLength = 43;
constexpr std::size_t kRequestLimit = 4096;
// How often an idle listener looks whether it has been replaced.
constexpr auto kIdleCheck = 200ms;
// Bytes a closing connection still swallows, so that the answer is not cut
// off by a reset for data the peer sent beyond what was read.
constexpr std::size_t kDrainLimit = 1024 * 1024;

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string system_text(int err) { return std::system_category().message(err); }

bool set_cloexec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A peer that goes away while being answered must not raise SIGPIPE, which
// would end the whole program.
void no_sigpipe([[maybe_unused]] int fd) {
#ifdef SO_NOSIGPIPE
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

// Positive when `fd` is ready, 0 at the deadline, negative when waiting failed.
int wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX)));
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

bool is_loopback(const sockaddr_in& peer, socklen_t len) {
  return len >= static_cast<socklen_t>(sizeof peer) && peer.sin_family == AF_INET &&
         (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
}

// Reads until the request line has ended, the buffer is full, the peer
// closes or the deadline passes. The deadline covers the whole request, so a
// peer that trickles bytes cannot hold the listener any longer than a silent one.
std::string read_request(int fd, Clock::time_point deadline) {
  std::string got;
  char chunk[kRequestLimit];
  while (got.size() < kRequestLimit && got.find("\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, chunk, kRequestLimit - got.size(), 0);
    if (n > 0) {
      got.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    if (wait_for(fd, POLLIN, deadline) <= 0) break;
  }
  return got;
}

// Errors are ignored: the peer may be gone, and there is nobody to tell.
void send_answer(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), kSendFlags);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline) > 0) continue;
    return;
  }
}

// Closing with unread data would reset the connection and could cost the
// peer the answer it has not read yet, so what it still sends is read and
// dropped until it closes too, within the answer's deadline.
void close_gently(int fd, Clock::time_point deadline) {
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  std::size_t drained = 0;
  while (drained < kDrainLimit) {
    ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n > 0) {
      drained += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLIN, deadline) > 0) continue;
    return;
  }
}

// The generation is checked under the lock that `start_signin_listener` holds
// while it clears the code and raises the generation, so a
// listener that has been replaced can never leave its code behind for the
// newer sign-in.
bool store_code(SigninState& state, std::uint64_t generation, std::string code) {
  std::lock_guard lock(state.mutex);
  if (state.generation.load() != generation) return false;
  state.code = std::move(code);
  return true;
}

void listen_loop(Fd listener, std::shared_ptr<SigninState> state, std::string title, std::string text,
                 std::uint64_t generation, SigninListenerOptions options) noexcept {
  try {
    const std::string found = http_answer("200 OK", signin_page(title, text));
    const std::string not_found = http_answer("404 Not Found", "");
    const auto deadline = Clock::now() + options.lifetime;
    while (Clock::now() < deadline && state->generation.load() == generation) {
      // Waiting on the socket instead of sleeping answers a browser at once
      // while still looking at the generation every 200 ms.
      int ready = wait_for(listener.get(), POLLIN, std::min(deadline, Clock::now() + kIdleCheck));
      if (ready < 0) std::this_thread::sleep_for(kIdleCheck);
      if (ready <= 0) continue;

      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      int accepted = ::accept(listener.get(), reinterpret_cast<sockaddr*>(&peer), &len);
      if (accepted < 0) {
        // Out of descriptors and the like: do not spin on a socket that stays readable.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) std::this_thread::sleep_for(kIdleCheck);
        continue;
      }
      Fd conn(accepted);
      if (!set_cloexec(conn.get())) {
        std::this_thread::sleep_for(kIdleCheck);
        continue;
      }
      // Deadlines below rely on the connection never blocking.
      if (!is_loopback(peer, len) || !set_nonblocking(conn.get())) continue;
      no_sigpipe(conn.get());

      auto code = signin_code_in_request(read_request(conn.get(), Clock::now() + options.request_timeout));
      bool stored = code && store_code(*state, generation, std::move(*code));
      const auto answer_by = Clock::now() + options.request_timeout;
      send_answer(conn.get(), stored ? found : not_found, answer_by);
      close_gently(conn.get(), answer_by);
      if (stored) return;
    }
  } catch (...) {
    // Nothing may leave the thread; the socket closes as the loop unwinds.
  }
}

bool is_code_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string signin_page(std::string_view title, std::string_view text) {
  const std::string t = escape_html(title);
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width,initial-scale=1\"><title>";
  page += t;
  page +=
      "</title><style>body{font:18px/1.5 system-ui,sans-serif;margin:0;display:grid;place-items:center;"
      "min-height:100vh;background:#f6f7f9;color:#1b1f24}main{max-width:30rem;padding:2rem;background:#fff;"
      "border-radius:16px}h1{font-size:1.5rem;margin:0 0 1rem}@media (prefers-color-scheme:dark){body{"
      "background:#14171c;color:#e8eaee}main{background:#1e2229}}</style></head><body><main><h1>";
  page += t;
  page += "</h1><p>";
  page += escape_html(text);
  page += "</p></main></body></html>";
  return page;
}

std::string http_answer(std::string_view status, std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

std::optional<std::string> signin_code_in_request(std::string_view request) {
  // The request counts as UTF-8 with invalid sequences replaced. A
  // replacement never swallows an ASCII byte and every check here looks for
  // ASCII only, so the raw bytes give the same answer.
  auto end = request.find('\n');
  auto line = request.substr(0, end);
  if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

  auto space = line.find(' ');
  if (space == std::string_view::npos || line.substr(0, space) != "GET") return std::nullopt;
  auto rest = line.substr(space + 1);
  auto target = rest.substr(0, rest.find(' '));
  if (target.size() <= kCallbackPath.size() || !target.starts_with(kCallbackPath) ||
      target[kCallbackPath.size()] != '?')
    return std::nullopt;

  // The first "c=" member decides, even when a later one would be valid.
  auto query = target.substr(kCallbackPath.size() + 1);
  for (;;) {
    auto amp = query.find('&');
    auto member = query.substr(0, amp);
    if (member.starts_with("c=")) {
      auto code = member.substr(2);
      if (code.size() != kCodeLength || !std::all_of(code.begin(), code.end(), is_code_byte)) return std::nullopt;
      return std::string(code);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::optional<std::string> take_signin_code(SigninState& state) {
  std::lock_guard lock(state.mutex);
  return std::exchange(state.code, std::nullopt);
}

std::expected<std::uint16_t, std::string> start_signin_listener(std::shared_ptr<SigninState> state,
                                                                std::string title, std::string text,
                                                                const SigninListenerOptions& options) {
  int raw = ::socket(AF_INET, SOCK_STREAM, 0);
  if (raw < 0) return std::unexpected(system_text(errno));
  Fd listener(raw);
  // The port must not stay open in a tool the program starts meanwhile.
  if (!set_cloexec(listener.get())) return std::unexpected(system_text(errno));

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0)
    return std::unexpected(system_text(errno));
  socklen_t len = sizeof addr;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return std::unexpected(system_text(errno));
  if (!set_nonblocking(listener.get())) return std::unexpected(system_text(errno));
  const std::uint16_t port = ntohs(addr.sin_port);

  std::uint64_t generation = 0;
  {
    std::lock_guard lock(state->mutex);
    state->code.reset();
    generation = state->generation.fetch_add(1) + 1;
  }
  try {
    std::thread(listen_loop, std::move(listener), std::move(state), std::move(title), std::move(text), generation,
                options)
        .detach();
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  }
  return port;
}

}  // namespace kolvex::app
