#include <kolvex/platform/network_status.hpp>

#include <kolvex/base/strict_json.hpp>
#include <kolvex/platform/mac_host.hpp>

#include <charconv>
#include <cstdint>

#include <nlohmann/json.hpp>

#include <kolvex/platform/runners.hpp>

namespace kolvex::platform {
namespace {

const std::string kNetworksetup = "/usr/sbin/networksetup";
const std::string kScutil = "/usr/sbin/scutil";

std::string_view trim(std::string_view s) { return trim_unicode(s); }

// The first word of `text` after leading white space.
std::string_view first_word(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t b = 0;
  while (b < text.size() && is_space(text[b])) ++b;
  std::size_t e = b;
  while (e < text.size() && !is_space(text[e])) ++e;
  return text.substr(b, e - b);
}

}  // namespace

std::optional<Ipv4> parse_short_ipv4(std::string_view text) {
  if (text.size() > 15) return std::nullopt;
  return Ipv4::parse(text);
}

std::optional<DefaultRoute> parse_default_route(std::string_view output) {
  auto gateway = line_value(output, "gateway:");
  if (!gateway) return std::nullopt;
  auto address = parse_short_ipv4(*gateway);
  if (!address) return std::nullopt;
  auto device = line_value(output, "interface:");
  if (!device || !valid_device_name(*device)) return std::nullopt;
  return DefaultRoute{*address, *device};
}

InterfaceFacts parse_ifconfig(std::string_view output) {
  InterfaceFacts facts;
  for (auto raw : output_lines(output)) {
    auto line = trim(raw);
    if (line == "status: active") facts.active = true;
    if (!facts.ipv4 && line.starts_with("inet ")) facts.ipv4 = parse_short_ipv4(first_word(line.substr(5)));
  }
  return facts;
}

std::optional<bool> parse_airport_power(std::string_view output) {
  auto text = trim(output);
  auto sep = text.find(": ");
  if (sep == std::string_view::npos) return std::nullopt;
  auto value = trim(text.substr(sep + 2));
  if (value == "On") return true;
  if (value == "Off") return false;
  return std::nullopt;
}

std::optional<Ipv4> parse_router_option(std::string_view output) {
  return parse_short_ipv4(trim(output));
}

bool parse_proxy_on(std::string_view output) {
  for (auto line : output_lines(output)) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    auto key = trim(line.substr(0, colon));
    auto rest = line.substr(colon + 1);
    auto value = trim(rest.substr(0, rest.find(':')));
    if (value != "1") continue;
    if (key == "HTTPEnable" || key == "HTTPSEnable" || key == "SOCKSEnable" ||
        key == "ProxyAutoConfigEnable")
      return true;
  }
  return false;
}

bool parse_vpn_connected(std::string_view output) {
  for (auto line : output_lines(output))
    if (line.find("(Connected)") != std::string_view::npos) return true;
  return false;
}

std::optional<std::uint8_t> parse_wifi_quality(std::string_view text) {
  auto parsed = parse_limited(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& doc = *parsed;
  auto top = doc.find("SPAirPortDataType");
  if (top == doc.end() || !top->is_array()) return std::nullopt;
  for (const auto& element : *top) {
    if (!element.is_object()) continue;
    auto ifaces = element.find("spairport_airport_interfaces");
    if (ifaces == element.end() || !ifaces->is_array()) continue;
    for (const auto& iface : *ifaces) {
      if (!iface.is_object()) continue;
      auto info = iface.find("spairport_current_network_information");
      if (info == iface.end() || !info->is_object()) continue;
      auto sn = info->find("spairport_signal_noise");
      if (sn == info->end() || !sn->is_string()) continue;
      auto word = first_word(sn->get_ref<const std::string&>());
      if (word.size() > 1 && word.front() == '+' && word[1] != '-') word.remove_prefix(1);
      std::int32_t dbm = 0;
      auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), dbm);
      if (ec != std::errc{} || end != word.data() + word.size() || word.empty()) continue;
      std::int64_t quality = 2 * static_cast<std::int64_t>(dbm) + 200;
      if (quality < 0) quality = 0;
      if (quality > 100) quality = 100;
      return static_cast<std::uint8_t>(quality);
    }
  }
  return std::nullopt;
}

HostResult<NetworkStatus> read_network_status(const CommandRunner& runner,
                                              const SystemPaths& paths) {
  std::optional<DefaultRoute> route;
  if (auto out = run_command(runner, paths, "/sbin/route", {"-n", "get", "default"}))
    route = parse_default_route(*out);

  auto listing = run_command(runner, paths, kNetworksetup, {"-listnetworkserviceorder"});
  if (!listing) return fail(listing.error());

  NetworkStatus status;
  for (const auto& entry : parse_service_order(*listing)) {
    InterfaceFacts facts;
    if (auto out = run_command(runner, paths, "/sbin/ifconfig", {entry.device}))
      facts = parse_ifconfig(*out);

    std::optional<bool> power;
    if (!entry.wired) {
      if (auto out = run_command(runner, paths, kNetworksetup, {"-getairportpower", entry.device}))
        power = parse_airport_power(*out);
    }

    std::optional<Ipv4> router;
    if (auto out = run_command(runner, paths, "/usr/sbin/ipconfig", {"getoption", entry.device, "router"}))
      router = parse_router_option(*out);
    if (!router && route && route->device == entry.device) router = route->gateway;

    NetworkAdapter adapter;
    adapter.wired = entry.wired;
    adapter.disabled = entry.disabled;
    adapter.switched_on = !entry.disabled && power != false;
    adapter.connected = facts.active && !entry.disabled;
    adapter.ipv4 = facts.ipv4;
    adapter.router = router;
    status.adapters.push_back(adapter);
  }

  if (auto out = run_command(runner, paths, kScutil, {"--proxy"})) status.proxy_on = parse_proxy_on(*out);
  if (auto out = run_command(runner, paths, kScutil, {"--nc", "list"}))
    status.vpn_active = parse_vpn_connected(*out);
  return status;
}

HostResult<std::optional<std::uint8_t>> read_wifi_quality(const CommandRunner& runner,
                                                          const SystemPaths& paths) {
  auto out = run_command(runner, paths, "/usr/sbin/system_profiler", {"SPAirPortDataType", "-json"});
  if (!out) return fail(out.error());
  return parse_wifi_quality(*out);
}

HostResult<bool> run_ping(const CommandRunner& runner, const SystemPaths& paths, Ipv4 address) {
  auto run = run_tool(runner, paths, "/sbin/ping", {"-c", "2", "-t", "3", address.to_string()});
  if (!run) return fail(run.error());
  return run->status.success();
}

}  // namespace kolvex::platform

// ---------------------------------------------------------------- MacHost

namespace kolvex::platform {

HostResult<NetworkStatus> MacHost::network_status() { return read_network_status(runner(), paths()); }

HostResult<bool> MacHost::ping(const Ipv4& address) { return run_ping(runner(), paths(), address); }

HostResult<std::optional<std::uint8_t>> MacHost::wifi_quality() {
  return read_wifi_quality(runner(), paths());
}

}  // namespace kolvex::platform
