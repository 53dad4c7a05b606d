// The direct DNS query: one A question sent to a public resolver, bypassing
// the system's settings, so that a broken DNS setting can be told from a
// blocked connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <kolvex/platform/reachability.hpp>

#include "net/socket.hpp"

namespace kolvex::platform {
namespace {
constexpr std::uint8_t kIdHigh = 0x50;
constexpr std::uint8_t kIdLow = 0x43;
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kMaxLabel = 63;
}  // namespace

std::optional<std::vector<std::uint8_t>> build_dns_query(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty()) return std::nullopt;

  std::vector<std::uint8_t> msg{kIdHigh, kIdLow, 0x01, 0x00, 0x00, 0x01,
                                0x00,    0x00,   0x00, 0x00, 0x00, 0x00};
  for (;;) {
    auto dot = name.find('.');
    auto label = name.substr(0, dot);
    if (label.empty() || label.size() > kMaxLabel) return std::nullopt;
    for (unsigned char c : label)
      if (c >= 0x80) return std::nullopt;
    msg.push_back(static_cast<std::uint8_t>(label.size()));
    msg.insert(msg.end(), label.begin(), label.end());
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  // End of the name, then type A and class IN.
  msg.insert(msg.end(), {0x00, 0x00, 0x01, 0x00, 0x01});
  return msg;
}

bool dns_reply_answers(std::span<const std::uint8_t> reply) {
  if (reply.size() < kHeaderBytes) return false;
  if (reply[0] != kIdHigh || reply[1] != kIdLow) return false;
  if ((reply[2] & 0x80) == 0) return false;  // not a response
  if ((reply[3] & 0x0F) != 0) return false;  // response code
  return reply[6] != 0 || reply[7] != 0;     // answer count
}

bool resolves_direct(std::string_view name, Ipv4 resolver, std::uint16_t port,
                     std::chrono::milliseconds wait) {
  auto query = build_dns_query(name);
  if (!query) return false;

  net::Fd fd = net::open_socket(AF_INET, SOCK_DGRAM);
  if (!fd) return false;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return false;

  // Connected, the socket only ever receives datagrams from the resolver's
  // address and port: a reply forged from elsewhere is dropped by the kernel.
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  std::memcpy(&to.sin_addr, resolver.octets.data(), 4);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return false;

  auto deadline = net::Clock::now() + wait;
  if (::send(fd.get(), query->data(), query->size(), net::kSendFlags) !=
      static_cast<ssize_t>(query->size()))
    return false;

  std::array<std::uint8_t, 512> buf{};
  for (;;) {
    if (!net::wait_ready(fd.get(), POLLIN, deadline)) return false;
    ssize_t n = ::recv(fd.get(), buf.data(), buf.size(), 0);
    if (n >= 0) return dns_reply_answers(std::span(buf.data(), static_cast<std::size_t>(n)));
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
  }
}

}  // namespace kolvex::platform
