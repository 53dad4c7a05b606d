#pragma once
// The write side of networking: switching services on and off, renewing DHCP
// leases and pointing services at public DNS resolvers, each change one
// administrator batch that the result lets the caller turn back.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/admin.hpp>
#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>

namespace kolvex::platform {

// `networksetup -getdnsservers <service>`: up to four IPv4 servers in listed
// order; the sentence for "none of its own" and IPv6 servers give nothing.
std::vector<Ipv4> parse_dns_servers(std::string_view output);

// `networksetup -getinfo <service>` reports a DHCP configuration.
bool parse_dhcp_configured(std::string_view output);

HostResult<std::vector<std::string>> enable_network_services(const AdminContext& context);
HostResult<void> disable_network_services(const AdminContext& context,
                                          std::span<const std::string> services);
HostResult<void> renew_dhcp(const AdminContext& context);
HostResult<void> restart_network_services(const AdminContext& context);
// Answers the settings it replaced, for set_dns_servers to put back.
HostResult<std::vector<DnsSetting>> set_public_dns(const AdminContext& context);
HostResult<void> set_dns_servers(const AdminContext& context, std::span<const DnsSetting> settings);

}  // namespace kolvex::platform
