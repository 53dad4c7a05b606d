#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <kolvex/platform/command_runner.hpp>
#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>
#include <kolvex/platform/system_paths.hpp>

// Changes that need administrator rights, gathered into one shell script run
// behind one password prompt.
namespace kolvex::platform {

// A system proxy setting of one network service.
enum class ProxyKind : std::uint8_t { web, secure_web, socks, automatic };

// "web", "secure_web", "socks", "auto": the names kept in proxy-off.json.
std::string_view to_name(ProxyKind kind);
template <> std::optional<ProxyKind> from_name<ProxyKind>(std::string_view name);
// The networksetup arguments that read and switch the setting.
std::string_view proxy_read_arg(ProxyKind kind);
std::string_view proxy_switch_arg(ProxyKind kind);

// One privileged change of the system.
struct AdminOp {
  struct FlushDns {
    bool operator==(const FlushDns&) const = default;
  };
  struct RestartBluetooth {
    bool operator==(const RestartBluetooth&) const = default;
  };
  struct RebuildSpotlight {
    bool operator==(const RebuildSpotlight&) const = default;
  };
  struct RemoveFontCaches {
    bool operator==(const RemoveFontCaches&) const = default;
  };
  struct ServiceEnabled {
    std::string service;
    bool on = false;
    bool operator==(const ServiceEnabled&) const = default;
  };
  struct RenewDhcp {
    std::string device;
    bool operator==(const RenewDhcp&) const = default;
  };
  struct SetDns {
    std::string service;
    std::vector<Ipv4> servers;
    bool operator==(const SetDns&) const = default;
  };
  struct ProxyState {
    std::string service;
    ProxyKind kind = ProxyKind::web;
    bool on = false;
    bool operator==(const ProxyState&) const = default;
  };
  using Variant = std::variant<FlushDns, RestartBluetooth, RebuildSpotlight, RemoveFontCaches,
                               ServiceEnabled, RenewDhcp, SetDns, ProxyState>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  AdminOp(T&& op) : value(std::forward<T>(op)) {}  // NOLINT: implicit on purpose

  Variant value;
  bool operator==(const AdminOp&) const = default;
};

// The text form used in errors: ServiceEnabled { service: "Wi-Fi", on: true }.
std::string to_string(const AdminOp& op);

// A text as a double-quoted literal with backslash escapes ("Bob\"s\n").
std::string debug_quoted(std::string_view text);

// The shell line of one op. Tool paths are mapped under the system root
// (as they stand when the root is "/"); service and device are quoted.
std::string admin_command_line(const AdminOp& op, const SystemPaths& paths);

// The fixed text of every administrator password prompt.
inline constexpr std::string_view admin_prompt = "Kolvex needs your password to change network settings.";

// The AppleScript that runs `script` with administrator privileges behind
// the password prompt.
std::string admin_script(std::string_view script);

// The sudo askpass script that shows the words file in a password dialog.
// The path is written inside a single-quoted shell word, so a path holding a
// quote, a line break or another control character is refused (Os) instead
// of being written into a script that receives the password.
HostResult<std::string> askpass_script(std::string_view words_path);

// What run_admin_ops needs besides its ops.
struct AdminContext {
  const CommandRunner& runner;
  const SystemPaths& paths;
  // Whether the process runs as the superuser (real user id 0): then the
  // script runs with /bin/sh and no prompt is shown.
  bool superuser = false;
};

// Whether this process runs as the superuser.
bool running_as_superuser();

// Carries out all ops as one script behind at most one password prompt. The
// services and devices named must be in the current service listing, else
// NotFound with the first such op's text form and nothing runs. A cancelled
// prompt is NeedsAdmin; any other failure Os with the trimmed standard error.
HostResult<void> run_admin_ops(const AdminContext& context, std::span<const AdminOp> ops);

}  // namespace kolvex::platform
