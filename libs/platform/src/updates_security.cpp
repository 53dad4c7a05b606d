#include <kolvex/platform/updates_security.hpp>
#include <kolvex/platform/mac_host.hpp>

#include <sys/stat.h>

#include <kolvex/platform/runners.hpp>

#include "plist_reader.hpp"

namespace kolvex::platform {

std::expected<UpdateStatus, std::string> parse_install_history(std::string_view bytes, std::int64_t now) {
  auto doc = PlistDoc::parse(bytes);
  if (!doc) return std::unexpected(std::string("InstallHistory.plist is not a property list"));
  UpdateStatus status;
  plist_t root = doc->root();
  if (!plist_is_array(root)) return status;
  std::optional<std::int64_t> newest;
  const std::uint32_t n = plist_array_get_size(root);
  for (std::uint32_t i = 0; i < n; ++i) {
    plist_t item = plist_array_get_item(root, i);
    if (plist_text(plist_at(item, "processName")) != "softwareupdated") continue;
    // The silent XProtect, Gatekeeper and malware-removal data arrive every
    // few days through the same service; they say nothing of whether the
    // system itself is up to date.
    if (plist_text(plist_at(item, "contentType")) == "config-data") continue;
    auto date = plist_unix_date(plist_at(item, "date"));
    if (date && (!newest || *date > *newest)) newest = date;
  }
  if (newest && *newest <= now) {
    const std::uint64_t days = static_cast<std::uint64_t>(now - *newest) / 86'400;
    if (days <= 0xFFFFFFFFull) status.days_since_update = static_cast<std::uint32_t>(days);
  }
  return status;
}

std::vector<std::string> parse_softwareupdate_list(std::string_view output) {
  std::vector<std::string> titles;
  const std::string text = utf8_lossy(output);
  std::string_view rest = text;
  for (;;) {
    auto nl = rest.find('\n');
    std::string_view line = trim_unicode(rest.substr(0, nl));
    if (line.starts_with("Title: ")) {
      std::string_view title = line.substr(7);
      if (auto cut = title.find(", Version:"); cut != std::string_view::npos) title = title.substr(0, cut);
      title = trim_unicode(title);
      if (!title.empty()) titles.emplace_back(title);
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return titles;
}

std::optional<bool> parse_spctl_status(std::string_view output) {
  const std::string text = utf8_lossy(output);
  if (text.find("assessments enabled") != std::string::npos) return true;
  if (text.find("assessments disabled") != std::string::npos) return false;
  return std::nullopt;
}

HostResult<UpdateStatus> read_update_status(const SystemPaths& paths, std::int64_t now) {
  std::string error;
  auto bytes = read_file_limited(paths.host_path(install_history_path), max_plist_bytes, &error);
  if (!bytes) return fail(HostError::os(error));
  auto status = parse_install_history(*bytes, now);
  if (!status) return fail(HostError::os(status.error()));
  return *status;
}

HostResult<std::vector<std::string>> read_pending_updates(const CommandRunner& runner, const SystemPaths& paths) {
  auto out = run_tool(runner, paths, "/usr/sbin/softwareupdate", {"--list"});
  if (!out) return fail(out.error());
  return parse_softwareupdate_list(out->out);
}

HostResult<SecurityStatus> read_security_status(const CommandRunner& runner, const SystemPaths& paths) {
  SecurityStatus status;
  struct stat st{};
  status.defender_enabled =
      ::stat(paths.host_path("/Library/Apple/System/Library/CoreServices/XProtect.bundle").c_str(), &st) == 0 ||
      ::stat(paths.host_path("/System/Library/CoreServices/XProtect.bundle").c_str(), &st) == 0;
  auto out = run_tool(runner, paths, "/usr/sbin/spctl", {"--status"});
  if (!out) return fail(out.error());
  auto on = parse_spctl_status(out->out);
  if (!on) return fail(HostError::unsupported());
  status.realtime_protection = *on;
  return status;
}

HostResult<UpdateStatus> MacHost::update_status() {
  return read_update_status(paths_, config_.now().value_or(-1));
}

HostResult<std::vector<std::string>> MacHost::pending_system_updates() {
  return read_pending_updates(*runner_, paths_);
}

HostResult<SecurityStatus> MacHost::security_status() { return read_security_status(*runner_, paths_); }

}  // namespace kolvex::platform
