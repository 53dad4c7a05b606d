#pragma once
// The read side of networking: the Wi-Fi and wired services with link,
// address and router, whether a system proxy is on and whether a VPN is up,
// and the Wi-Fi signal quality. Each tool's output has its own pure reader.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <kolvex/platform/command_runner.hpp>
#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::platform {

// A dotted quad of at most 15 bytes, nothing around it.
std::optional<Ipv4> parse_short_ipv4(std::string_view text);

struct DefaultRoute {
  Ipv4 gateway;
  std::string device;
  bool operator==(const DefaultRoute&) const = default;
};
// `/sbin/route -n get default`: the gateway and interface, both valid.
std::optional<DefaultRoute> parse_default_route(std::string_view output);

struct InterfaceFacts {
  bool active = false;
  std::optional<Ipv4> ipv4;
  bool operator==(const InterfaceFacts&) const = default;
};
// `/sbin/ifconfig <device>`: "status: active" and the first usable inet line.
InterfaceFacts parse_ifconfig(std::string_view output);

// `networksetup -getairportpower <device>`: true for "On", false for "Off",
// nothing for anything else.
std::optional<bool> parse_airport_power(std::string_view output);

// `ipconfig getoption <device> router`.
std::optional<Ipv4> parse_router_option(std::string_view output);

// `scutil --proxy`: a web, secure web, SOCKS or automatic proxy is on.
bool parse_proxy_on(std::string_view output);

// `scutil --nc list`: some VPN service is connected.
bool parse_vpn_connected(std::string_view output);

// `system_profiler SPAirPortDataType -json`: the signal quality in percent of
// the first interface that is associated with a network.
std::optional<std::uint8_t> parse_wifi_quality(std::string_view json);

// The whole status, from the tools above run through `runner`. Fails only
// when the service listing cannot be read.
HostResult<NetworkStatus> read_network_status(const CommandRunner& runner,
                                             const SystemPaths& paths);

// The signal quality; the error of system_profiler is passed on.
HostResult<std::optional<std::uint8_t>> read_wifi_quality(const CommandRunner& runner,
                                             const SystemPaths& paths);

// `/sbin/ping -c 2 -t 3 <address>`: true when some reply came back; fails
// only when ping cannot be started.
HostResult<bool> run_ping(const CommandRunner& runner, const SystemPaths& paths, Ipv4 address);

}  // namespace kolvex::platform
