// The network fixes. Each apply makes its change through one Host call; what
// that call changed before it failed is the Host's matter.
#include <fmt/format.h>

#include <kolvex/platform/host.hpp>

#include "builtin.hpp"
#include "json_record.hpp"

namespace kolvex::actions::detail {
namespace {

// Resolved through the computer's own resolver after switching to the public
// resolvers; any well-known name they answer will do.
constexpr const char* kWellKnownHost = "www.wikipedia.org";

// The parts every network action shares: no arguments, one fixed line.
class NetworkAction : public Action {
 public:
  std::expected<ChangeLines, ActionError> plan(const json&, platform::Host&) const override {
    return ChangeLines{"action." + std::string(id())};
  }
};

class FlushDns final : public NetworkAction {
 public:
  std::string_view id() const override { return "network.flush_dns"; }
  bool can_undo() const override { return false; }
  bool checkable() const override { return false; }
  std::expected<json, ActionError> apply(const json&, platform::Host& host) const override {
    if (auto r = host.flush_dns_cache(); !r) return std::unexpected(ActionError(r.error()));
    return json::object();
  }
};

std::expected<std::vector<platform::DnsSetting>, std::string> read_dns_settings(const json& value) {
  if (!value.is_array()) return std::unexpected(fmt::format("invalid type: {}, expected a sequence", describe(value)));
  std::vector<platform::DnsSetting> out;
  for (const auto& element : value) {
    const json* adapter = nullptr;
    const json* servers = nullptr;
    if (element.is_array()) {
      if (element.size() != 2) {
        return std::unexpected(
            fmt::format("invalid length {}, expected struct DnsSetting with 2 elements", element.size()));
      }
      adapter = &element[0];
      servers = &element[1];
    } else if (element.is_object()) {
      for (const auto& [key, v] : element.items()) {
        if (key == "adapter") {
          adapter = &v;
        } else if (key == "servers") {
          servers = &v;
        } else {
          return std::unexpected(fmt::format("unknown field `{}`, expected `adapter` or `servers`", key));
        }
      }
      if (adapter == nullptr) return std::unexpected("missing field `adapter`");
      if (servers == nullptr) return std::unexpected("missing field `servers`");
    } else {
      return std::unexpected(fmt::format("invalid type: {}, expected struct DnsSetting", describe(element)));
    }
    platform::DnsSetting s;
    auto name = read_string(*adapter);
    if (!name) return std::unexpected(name.error());
    s.adapter = std::move(*name);
    auto texts = read_string_list(*servers);
    if (!texts) return std::unexpected(texts.error());
    for (const auto& t : *texts) {
      auto ip = t.size() > 15 ? std::nullopt : platform::Ipv4::parse(t);
      if (!ip) return std::unexpected(fmt::format("invalid value: string {}, expected an IPv4 address", json(t).dump()));
      s.servers.push_back(*ip);
    }
    out.push_back(std::move(s));
  }
  return out;
}

class UsePublicDns final : public NetworkAction {
 public:
  std::string_view id() const override { return "network.use_public_dns"; }
  bool can_undo() const override { return true; }
  bool checkable() const override { return true; }
  std::expected<json, ActionError> apply(const json&, platform::Host& host) const override {
    auto previous = host.set_public_dns();
    if (!previous) return std::unexpected(ActionError(previous.error()));
    json list = json::array();
    for (const auto& s : *previous) {
      json servers = json::array();
      for (const auto& ip : s.servers) servers.push_back(ip.to_string());
      list.push_back(json{{"adapter", s.adapter}, {"servers", std::move(servers)}});
    }
    return json{{"previous", std::move(list)}};
  }
  std::expected<bool, ActionError> verify(const json&, platform::Host& host) const override {
    auto r = host.resolves(kWellKnownHost, false);
    if (!r) return std::unexpected(ActionError(r.error()));
    return *r;
  }
  std::expected<void, ActionError> undo(const json& rollback, platform::Host& host) const override {
    auto settings = read_dns_settings(member_or_null(rollback, "previous"));
    if (!settings) return std::unexpected(ActionError::invalid_params(settings.error()));
    if (settings->empty()) return {};
    if (auto r = host.set_dns_servers(*settings); !r) return std::unexpected(ActionError(r.error()));
    return {};
  }
};

class ClearProxy final : public NetworkAction {
 public:
  std::string_view id() const override { return "network.clear_proxy"; }
  bool can_undo() const override { return true; }
  bool checkable() const override { return true; }
  std::expected<json, ActionError> apply(const json&, platform::Host& host) const override {
    auto status = host.network_status();
    if (!status) return std::unexpected(ActionError(status.error()));
    if (status->proxy_on) {
      if (auto r = host.set_proxies_enabled(false); !r) return std::unexpected(ActionError(r.error()));
    }
    return json{{"was_enabled", status->proxy_on}};
  }
  std::expected<bool, ActionError> verify(const json&, platform::Host& host) const override {
    auto status = host.network_status();
    if (!status) return std::unexpected(ActionError(status.error()));
    return !status->proxy_on;
  }
  // The Host keeps which proxies it turned off; the rollback only says
  // whether there were any.
  std::expected<void, ActionError> undo(const json& rollback, platform::Host& host) const override {
    json was = member_or_null(rollback, "was_enabled");
    if (!was.is_boolean() || !was.get<bool>()) return {};
    if (auto r = host.set_proxies_enabled(true); !r) return std::unexpected(ActionError(r.error()));
    return {};
  }
};

std::expected<bool, ActionError> some_adapter_on(platform::Host& host) {
  auto status = host.network_status();
  if (!status) return std::unexpected(ActionError(status.error()));
  for (const auto& a : status->adapters) {
    if (a.switched_on) return true;
  }
  return false;
}

class EnableAdapters final : public NetworkAction {
 public:
  std::string_view id() const override { return "network.enable_adapters"; }
  bool can_undo() const override { return true; }
  bool checkable() const override { return true; }
  std::expected<json, ActionError> apply(const json&, platform::Host& host) const override {
    auto names = host.enable_network_services();
    if (!names) return std::unexpected(ActionError(names.error()));
    return json{{"enabled", *names}};
  }
  std::expected<bool, ActionError> verify(const json&, platform::Host& host) const override {
    return some_adapter_on(host);
  }
  std::expected<void, ActionError> undo(const json& rollback, platform::Host& host) const override {
    auto names = read_string_list(member_or_null(rollback, "enabled"));
    if (!names) return std::unexpected(ActionError::invalid_params(names.error()));
    if (names->empty()) return {};
    if (auto r = host.disable_network_services(*names); !r) return std::unexpected(ActionError(r.error()));
    return {};
  }
};

class RenewIp final : public NetworkAction {
 public:
  std::string_view id() const override { return "network.renew_ip"; }
  bool can_undo() const override { return false; }
  bool checkable() const override { return false; }
  std::expected<json, ActionError> apply(const json&, platform::Host& host) const override {
    if (auto r = host.renew_dhcp(); !r) return std::unexpected(ActionError(r.error()));
    return json::object();
  }
};

class RestartAdapter final : public NetworkAction {
 public:
  std::string_view id() const override { return "network.restart_adapter"; }
  bool can_undo() const override { return false; }
  bool checkable() const override { return false; }
  std::expected<json, ActionError> apply(const json&, platform::Host& host) const override {
    if (auto r = host.restart_network_services(); !r) return std::unexpected(ActionError(r.error()));
    return json::object();
  }
  std::expected<bool, ActionError> verify(const json&, platform::Host& host) const override {
    return some_adapter_on(host);
  }
};

}  // namespace

#define KOLVEX_ACTION_INSTANCE(fn, cls) \
  const Action& fn() {                  \
    static const cls instance;          \
    return instance;                    \
  }
KOLVEX_ACTION_INSTANCE(network_flush_dns, FlushDns)
KOLVEX_ACTION_INSTANCE(network_use_public_dns, UsePublicDns)
KOLVEX_ACTION_INSTANCE(network_clear_proxy, ClearProxy)
KOLVEX_ACTION_INSTANCE(network_enable_adapters, EnableAdapters)
KOLVEX_ACTION_INSTANCE(network_renew_ip, RenewIp)
KOLVEX_ACTION_INSTANCE(network_restart_adapter, RestartAdapter)
#undef KOLVEX_ACTION_INSTANCE

}  // namespace kolvex::actions::detail
