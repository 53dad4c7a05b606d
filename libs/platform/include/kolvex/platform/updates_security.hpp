#pragma once
// System updates (install history, waiting updates) and the system's own
// malware protection.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/command_runner.hpp>
#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::platform {

inline constexpr std::string_view install_history_path = "/Library/Receipts/InstallHistory.plist";

// Days since the newest install by "softwareupdated" in InstallHistory.plist;
// an error text when the bytes do not parse as a property list.
std::expected<UpdateStatus, std::string> parse_install_history(std::string_view bytes, std::int64_t now);

// The titles of `softwareupdate --list`, in output order.
std::vector<std::string> parse_softwareupdate_list(std::string_view output);

// `spctl --status`: true for "assessments enabled", false for "assessments
// disabled", absent for neither.
std::optional<bool> parse_spctl_status(std::string_view output);

HostResult<UpdateStatus> read_update_status(const SystemPaths& paths, std::int64_t now);
HostResult<std::vector<std::string>> read_pending_updates(const CommandRunner& runner, const SystemPaths& paths);
HostResult<SecurityStatus> read_security_status(const CommandRunner& runner, const SystemPaths& paths);

}  // namespace kolvex::platform
