#include <kolvex/platform/network_repairs.hpp>
#include <kolvex/platform/mac_host.hpp>

#include <kolvex/platform/network_status.hpp>
#include <kolvex/platform/reachability.hpp>
#include <kolvex/platform/runners.hpp>

namespace kolvex::platform {
namespace {

const std::string kNetworksetup = "/usr/sbin/networksetup";

HostResult<std::vector<ServiceEntry>> services(const AdminContext& context) {
  auto listing = run_command(context.runner, context.paths, kNetworksetup, {"-listnetworkserviceorder"});
  if (!listing) return fail(listing.error());
  return parse_service_order(*listing);
}

}  // namespace

std::vector<Ipv4> parse_dns_servers(std::string_view output) {
  std::vector<Ipv4> out;
  std::size_t start = 0;
  while (start <= output.size() && out.size() < 4) {
    auto end = output.find_first_of("\n\r ,", start);
    if (end == std::string_view::npos) end = output.size();
    auto piece = trim_unicode(output.substr(start, end - start));
    if (auto ip = parse_short_ipv4(piece)) out.push_back(*ip);
    start = end + 1;
  }
  return out;
}

bool parse_dhcp_configured(std::string_view output) {
  auto lines = output_lines(output);
  return !lines.empty() && trim_unicode(lines.front()) == "DHCP Configuration";
}

HostResult<std::vector<std::string>> enable_network_services(const AdminContext& context) {
  auto entries = services(context);
  if (!entries) return fail(entries.error());
  std::vector<std::string> names;
  std::vector<AdminOp> ops;
  for (const auto& e : *entries) {
    if (!e.disabled) continue;
    names.push_back(e.name);
    ops.emplace_back(AdminOp::ServiceEnabled{e.name, true});
  }
  if (auto done = run_admin_ops(context, ops); !done) return fail(done.error());
  return names;
}

HostResult<void> disable_network_services(const AdminContext& context,
                                          std::span<const std::string> names) {
  std::vector<AdminOp> ops;
  for (const auto& name : names) ops.emplace_back(AdminOp::ServiceEnabled{name, false});
  return run_admin_ops(context, ops);
}

HostResult<void> renew_dhcp(const AdminContext& context) {
  auto entries = services(context);
  if (!entries) return fail(entries.error());
  std::vector<AdminOp> ops;
  for (const auto& e : *entries) {
    if (e.disabled) continue;
    auto info = run_command(context.runner, context.paths, kNetworksetup, {"-getinfo", e.name});
    if (info && parse_dhcp_configured(*info)) ops.emplace_back(AdminOp::RenewDhcp{e.device});
  }
  if (ops.empty()) return fail(HostError::not_found("DHCP connection"));
  return run_admin_ops(context, ops);
}

HostResult<void> restart_network_services(const AdminContext& context) {
  auto entries = services(context);
  if (!entries) return fail(entries.error());
  std::vector<AdminOp> ops;
  for (const auto& e : *entries) {
    if (e.disabled) continue;
    ops.emplace_back(AdminOp::ServiceEnabled{e.name, false});
    ops.emplace_back(AdminOp::ServiceEnabled{e.name, true});
  }
  if (ops.empty()) return fail(HostError::not_found("network service"));
  return run_admin_ops(context, ops);
}

HostResult<std::vector<DnsSetting>> set_public_dns(const AdminContext& context) {
  auto entries = services(context);
  if (!entries) return fail(entries.error());
  const std::vector<Ipv4> pair{kPublicDnsPrimary, kPublicDnsSecondary};
  std::vector<DnsSetting> before;
  std::vector<AdminOp> ops;
  for (const auto& e : *entries) {
    if (e.disabled) continue;
    auto out = run_command(context.runner, context.paths, kNetworksetup, {"-getdnsservers", e.name});
    if (!out) return fail(out.error());
    auto servers = parse_dns_servers(*out);
    if (servers == pair) continue;
    ops.emplace_back(AdminOp::SetDns{e.name, pair});
    before.push_back({e.name, std::move(servers)});
  }
  if (auto done = run_admin_ops(context, ops); !done) return fail(done.error());
  return before;
}

HostResult<void> set_dns_servers(const AdminContext& context, std::span<const DnsSetting> settings) {
  std::vector<AdminOp> ops;
  for (const auto& s : settings) {
    std::vector<Ipv4> servers(s.servers.begin(),
                              s.servers.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, s.servers.size())));
    ops.emplace_back(AdminOp::SetDns{s.adapter, std::move(servers)});
  }
  return run_admin_ops(context, ops);
}

}  // namespace kolvex::platform

// ---------------------------------------------------------------- MacHost

namespace kolvex::platform {

HostResult<std::vector<std::string>> MacHost::enable_network_services() {
  return platform::enable_network_services(admin_context());
}

HostResult<void> MacHost::disable_network_services(const std::vector<std::string>& services) {
  return platform::disable_network_services(admin_context(), services);
}

HostResult<void> MacHost::renew_dhcp() { return platform::renew_dhcp(admin_context()); }

HostResult<void> MacHost::restart_network_services() {
  return platform::restart_network_services(admin_context());
}

HostResult<std::vector<DnsSetting>> MacHost::set_public_dns() {
  return platform::set_public_dns(admin_context());
}

HostResult<void> MacHost::set_dns_servers(const std::vector<DnsSetting>& settings) {
  return platform::set_dns_servers(admin_context(), settings);
}

}  // namespace kolvex::platform
