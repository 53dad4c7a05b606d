#include <kolvex/platform/reachability.hpp>
#include <kolvex/platform/mac_host.hpp>
#include <kolvex/platform/runners.hpp>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "net/socket.hpp"

namespace kolvex::platform {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A decimal 0..65535 with an optional leading '+', nothing else.
std::optional<std::uint32_t> parse_u16(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    if (v > 65535) return std::nullopt;
  }
  return v;
}

}  // namespace

std::vector<SocketAddress> system_lookup(std::string_view host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string h(host);
  std::string service = std::to_string(port);
  if (::getaddrinfo(h.c_str(), service.c_str(), &hints, &list) != 0) return {};
  std::vector<SocketAddress> out;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addr == nullptr || ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress a;
    std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
    a.size = ai->ai_addrlen;
    out.push_back(a);
  }
  ::freeaddrinfo(list);
  return out;
}

bool resolves_system(std::string_view name) { return !system_lookup(name, 443).empty(); }

bool tcp_reachable(std::string_view host, std::uint16_t port, std::chrono::milliseconds wait,
                   const NameLookup& lookup) {
  auto list = lookup(host, port);
  for (std::size_t i = 0; i < list.size() && i < 2; ++i) {
    const auto& a = list[i];
    if (net::connect_until(reinterpret_cast<const sockaddr*>(&a.storage), a.size, net::Clock::now() + wait))
      return true;
  }
  return false;
}

InternetCheck classify_connect_test(std::string_view raw) {
  std::string reply = utf8_lossy(raw);
  std::string_view text = reply;

  auto head_end = text.find("\r\n\r\n");
  std::string_view body =
      head_end == std::string_view::npos ? std::string_view{} : text.substr(head_end + 4);

  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() < 9 || !line.starts_with("HTTP/1.")) return InternetCheck::no_answer;

  std::string_view rest = line.substr(9);
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  std::size_t end = 0;
  while (end < rest.size() && !is_space(rest[end])) ++end;
  auto status = parse_u16(rest.substr(0, end));
  if (!status) return InternetCheck::no_answer;

  switch (*status) {
    case 301: case 302: case 303: case 307: case 308:
      return InternetCheck::intercepted;
    case 200:
      return body.find(kConnectTestText) != std::string_view::npos ? InternetCheck::online
                                                                  : InternetCheck::intercepted;
    default:
      return InternetCheck::no_answer;
  }
}

InternetCheck internet_check(std::string_view host, std::uint16_t port,
                             std::chrono::milliseconds wait, const NameLookup& lookup) {
  auto list = lookup(host, port);
  if (list.empty()) return InternetCheck::no_answer;
  const auto& first = list.front();
  net::Fd fd = net::connect_until(reinterpret_cast<const sockaddr*>(&first.storage), first.size,
                                  net::Clock::now() + wait);
  if (!fd) return InternetCheck::no_answer;

  std::string request = "GET /connecttest.txt HTTP/1.1\r\nHost: ";
  request.append(host);
  request += "\r\nConnection: close\r\n\r\n";

  auto deadline = net::Clock::now() + wait;
  std::string_view left = request;
  while (!left.empty()) {
    if (!net::wait_ready(fd.get(), POLLOUT, deadline)) return InternetCheck::no_answer;
    ssize_t n = ::send(fd.get(), left.data(), left.size(), net::kSendFlags);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return InternetCheck::no_answer;
    }
    left.remove_prefix(static_cast<std::size_t>(n));
  }

  // One deadline for the whole reply: a per-read time-out would let a server
  // that sends a byte now and then keep us waiting for hours.
  deadline = net::Clock::now() + wait;
  std::string reply;
  char buf[4096];
  while (reply.size() < kConnectTestLimit) {
    if (!net::wait_ready(fd.get(), POLLIN, deadline)) break;
    std::size_t want = std::min(sizeof buf, kConnectTestLimit - reply.size());
    ssize_t n = ::recv(fd.get(), buf, want, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      break;
    }
    reply.append(buf, static_cast<std::size_t>(n));
  }
  fd.reset();
  return classify_connect_test(reply);
}

}  // namespace kolvex::platform

// ---------------------------------------------------------------- MacHost

namespace kolvex::platform {

HostResult<bool> MacHost::resolves(const std::string& name, bool direct) {
  const auto& c = config();
  if (direct) return resolves_direct(name, c.dns_resolver, c.dns_port, c.network_wait);
  return !c.lookup(name, 443).empty();
}

HostResult<bool> MacHost::tcp_reachable(const std::string& host, std::uint16_t port) {
  return platform::tcp_reachable(host, port, config().network_wait, config().lookup);
}

HostResult<InternetCheck> MacHost::internet_check() {
  const auto& c = config();
  return platform::internet_check(c.connect_test_host, c.connect_test_port, c.network_wait, c.lookup);
}

}  // namespace kolvex::platform
