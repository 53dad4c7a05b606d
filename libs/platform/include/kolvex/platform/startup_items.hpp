#pragma once
// Launch agents that start at login, and switching them off for the owner
// through launchd's per-user override.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/command_runner.hpp>
#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::platform {

inline constexpr std::string_view startup_id_prefix = "LA:";

// 1 to 200 bytes of ASCII letters, digits, "-", "." and "_", not beginning
// with "-" or ".".
bool valid_label(std::string_view label);
// "LA:" followed by a valid label.
bool valid_startup_id(std::string_view id);

// The labels that `launchctl print-disabled gui/<uid>` marks as disabled
// (quoted label, "=>", then "disabled" or "true").
std::vector<std::string> parse_launchctl_disabled(std::string_view output);

// What one agent's property list says, when it is a startup item.
struct LaunchAgent {
  std::string label;
  std::optional<std::string> program;
  bool disabled = false;
  bool operator==(const LaunchAgent&) const = default;
};

// Absent when the bytes are not a dictionary property list (XML or binary),
// have no string Label, an invalid label, or neither RunAtLoad true nor
// KeepAlive true or a dictionary.
std::optional<LaunchAgent> parse_launch_agent(std::string_view bytes);

// The display name: the first path piece ending in ".app" without that
// suffix, else the last piece of the program path, else the label.
std::string startup_name(const std::optional<std::string>& program, const std::string& label);

// The agents of the owner's folder and then of /Library/LaunchAgents, the
// first of each label winning; `disabled` is launchd's override list.
std::vector<StartupEntry> read_launch_agents(const SystemPaths& paths, const std::string& home,
                                             const std::vector<std::string>& disabled);

// The two operations on a given runner, paths and user id.
HostResult<std::vector<StartupEntry>> list_startup_items(const CommandRunner& runner,
                                                         const SystemPaths& paths, unsigned uid);
HostResult<void> switch_startup_item(const CommandRunner& runner, const SystemPaths& paths,
                                     unsigned uid, const std::string& id, bool enabled);

}  // namespace kolvex::platform
