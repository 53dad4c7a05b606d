#pragma once
// Switching the system proxies off and exactly those back on again. What was
// switched off is remembered in proxy-off.json in the application-data
// folder, written compactly: [{"service":"Wi-Fi","kind":"web"},...].
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/admin.hpp>
#include <kolvex/platform/host_error.hpp>

namespace kolvex::platform {

struct ProxyOff {
  std::string service;
  ProxyKind kind = ProxyKind::web;
  bool operator==(const ProxyOff&) const = default;
};

// The logical path of proxy-off.json under a home folder.
std::string proxy_off_path(std::string_view home);

// A proxy read (`networksetup -getwebproxy <service>` and the like) reports
// the setting switched on.
bool parse_proxy_enabled(std::string_view output);

// The file's text: compact, "service" before "kind".
std::string write_proxy_off(const std::vector<ProxyOff>& records);

// The file's records; nothing for anything but an array of objects each with
// exactly one string "service" and one known "kind" (other members ignored,
// a repeated key refused).
std::optional<std::vector<ProxyOff>> parse_proxy_off(std::string_view text);

// on false: records every proxy that is on, adds them to proxy-off.json and
// switches them off in one batch. on true: switches on what the file lists
// and removes the file when that worked.
HostResult<void> set_proxies_enabled(const AdminContext& context, bool on);

}  // namespace kolvex::platform
