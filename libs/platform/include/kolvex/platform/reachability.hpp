#pragma once
// How far a connection gets: name lookups (through the system resolver or by
// one DNS query of our own), TCP connects and the plain-HTTP connectivity
// test. Every wait is bounded by `wait`; none of these ever fails, a failure
// is simply a negative answer.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/records.hpp>

namespace kolvex::platform {

using namespace std::chrono_literals;

// Fixed settings of the program. The primary resolver is also the first of
// the public pair that set_public_dns writes.
inline constexpr Ipv4 kPublicDnsPrimary{{1, 1, 1, 1}};
inline constexpr Ipv4 kPublicDnsSecondary{{1, 0, 0, 1}};
inline constexpr std::string_view kConnectTestHost = "www.msftconnecttest.com";
inline constexpr std::string_view kConnectTestText = "Microsoft Connect Test";
inline constexpr std::chrono::milliseconds kNetworkWait = 3s;
// The connectivity reply is read up to this many bytes.
inline constexpr std::size_t kConnectTestLimit = 0x4000;

// ---------------------------------------------------------------- direct DNS query

// The A/IN query for `name` with the fixed identifier 0x5043, or nothing when
// a label is empty, longer than 63 bytes or not pure ASCII. Trailing points
// are dropped first.
std::optional<std::vector<std::uint8_t>> build_dns_query(std::string_view name);

// A reply answers the query when it echoes the identifier, is a response,
// carries no error code and holds at least one answer.
bool dns_reply_answers(std::span<const std::uint8_t> reply);

// Sends one query to the resolver from a socket connected to it (so datagrams
// from any other sender are never read) and waits up to `wait` for one reply.
bool resolves_direct(std::string_view name, Ipv4 resolver, std::uint16_t port = 53,
                     std::chrono::milliseconds wait = kNetworkWait);

// ---------------------------------------------------------------- system resolver, TCP, HTTP

// One address a connection can go to, as the socket calls take it.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t size = 0;
};

// Where a connection to `host` on `port` goes: its addresses in the order
// they are tried, none when the name does not resolve.
using NameLookup = std::function<std::vector<SocketAddress>(std::string_view host, std::uint16_t port)>;

// The system resolver's addresses (IPv4 and IPv6).
std::vector<SocketAddress> system_lookup(std::string_view host, std::uint16_t port);

// The system resolver yields at least one address for `name`.
bool resolves_system(std::string_view name);

// A TCP connection to the first, else the second, address of `host` opens
// within `wait` each.
bool tcp_reachable(std::string_view host, std::uint16_t port,
                   std::chrono::milliseconds wait = kNetworkWait,
                   const NameLookup& lookup = system_lookup);

// Judges the raw bytes of the connectivity test's reply.
InternetCheck classify_connect_test(std::string_view reply);

// Fetches http://host/connecttest.txt. The connect, the sending and the whole
// reading each have one deadline of `wait`, so a server that drips its answer
// cannot hold the caller for longer than that.
InternetCheck internet_check(std::string_view host, std::uint16_t port = 80,
                             std::chrono::milliseconds wait = kNetworkWait,
                             const NameLookup& lookup = system_lookup);

}  // namespace kolvex::platform
