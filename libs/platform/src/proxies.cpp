#include <kolvex/platform/proxies.hpp>
#include <kolvex/platform/mac_host.hpp>

#include <filesystem>

#include <kolvex/base/state_file.hpp>
#include <kolvex/base/strict_json.hpp>
#include <kolvex/platform/runners.hpp>

namespace kolvex::platform {
namespace {

constexpr ProxyKind kKinds[] = {ProxyKind::web, ProxyKind::secure_web, ProxyKind::socks,
                                ProxyKind::automatic};

HostError proxy_state_missing() { return HostError::not_found("proxy state"); }

HostResult<void> switch_all(const AdminContext& context, const std::vector<ProxyOff>& records,
                            bool on) {
  std::vector<AdminOp> ops;
  for (const auto& r : records) ops.emplace_back(AdminOp::ProxyState{r.service, r.kind, on});
  return run_admin_ops(context, ops);
}

HostResult<void> switch_off(const AdminContext& context, const std::string& home) {
  auto listing = run_command(context.runner, context.paths, "/usr/sbin/networksetup",
                             {"-listnetworkserviceorder"});
  if (!listing) return fail(listing.error());

  std::vector<ProxyOff> found;
  for (const auto& entry : parse_service_order(*listing)) {
    for (ProxyKind kind : kKinds) {
      auto out = run_command(context.runner, context.paths, "/usr/sbin/networksetup",
                             {std::string(proxy_read_arg(kind)), entry.name});
      if (out && parse_proxy_enabled(*out)) found.push_back({entry.name, kind});
    }
  }
  if (found.empty()) return {};

  std::filesystem::path file = context.paths.host_path(proxy_off_path(home));
  // A record left by an earlier switch-off whose undo has not run yet still
  // names proxies the owner had on: keep them, so that switching back on
  // restores both, not only the latest.
  std::vector<ProxyOff> records;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    auto text = read_file(file);
    if (!text) return fail(HostError::os(text.error()));
    auto earlier = parse_proxy_off(*text);
    if (!earlier) return fail(HostError::os("proxy-off.json is damaged and was left as it is"));
    records = std::move(*earlier);
  }
  for (const auto& f : found)
    if (std::find(records.begin(), records.end(), f) == records.end()) records.push_back(f);

  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail(HostError::os(ec.message()));
  if (auto written = write_file_atomic(file, write_proxy_off(records), 0644); !written)
    return fail(HostError::os(written.error()));

  return switch_all(context, found, false);
}

HostResult<void> switch_on(const AdminContext& context, const std::string& home) {
  std::filesystem::path file = context.paths.host_path(proxy_off_path(home));
  auto text = read_file(file);
  if (!text) return fail(proxy_state_missing());
  auto records = parse_proxy_off(*text);
  if (!records) return fail(proxy_state_missing());
  if (auto done = switch_all(context, *records, true); !done) return done;
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return {};
}

}  // namespace

std::string proxy_off_path(std::string_view home) {
  std::string path(home);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/Library/Application Support/com.kolvex.app/proxy-off.json";
}

bool parse_proxy_enabled(std::string_view output) {
  for (auto line : output_lines(output)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim_unicode(line) == "Enabled: Yes") return true;
  }
  return false;
}

std::string write_proxy_off(const std::vector<ProxyOff>& records) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& r : records)
    array.push_back({{"service", r.service}, {"kind", std::string(to_name(r.kind))}});
  return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::vector<ProxyOff>> parse_proxy_off(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc || !doc->is_array()) return std::nullopt;
  std::vector<ProxyOff> out;
  for (const auto& item : *doc) {
    if (!item.is_object()) return std::nullopt;
    auto service = item.find("service");
    auto kind = item.find("kind");
    if (service == item.end() || !service->is_string()) return std::nullopt;
    if (kind == item.end() || !kind->is_string()) return std::nullopt;
    auto k = from_name<ProxyKind>(kind->get_ref<const std::string&>());
    if (!k) return std::nullopt;
    out.push_back({service->get<std::string>(), *k});
  }
  return out;
}

HostResult<void> set_proxies_enabled(const AdminContext& context, bool on) {
  auto home = context.paths.home();
  if (!home) return fail(home.error());
  return on ? switch_on(context, *home) : switch_off(context, *home);
}

}  // namespace kolvex::platform

// ---------------------------------------------------------------- MacHost

namespace kolvex::platform {

HostResult<void> MacHost::set_proxies_enabled(bool on) {
  return platform::set_proxies_enabled(admin_context(), on);
}

}  // namespace kolvex::platform
