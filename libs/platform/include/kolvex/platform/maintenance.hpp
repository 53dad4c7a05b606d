#pragma once
// Small repairs, the restart, the startup-volume check, opening settings and
// web pages, and three facts about the machine.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/command_runner.hpp>
#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>
#include <kolvex/platform/sysinfo.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::platform {

// The verdict of diskutil's verifyVolume output.
DiskCheck classify_verify_output(std::string_view output, bool exit_ok);

// The arguments of /usr/bin/open for a settings page; absent for the pages
// that have no Mac counterpart.
std::optional<std::vector<std::string>> settings_page_args(SystemPage page);
// The secure web address of a recommended program's site.
std::string_view program_site_url(Website site);

// The restart Apple event sent to the login window.
inline constexpr std::string_view restart_script = "tell application \"loginwindow\" to \xC2\xAB" "event aevtrrst\xC2\xBB";

// The value of the "IOPlatformUUID" line of `ioreg -rd1 -c
// IOPlatformExpertDevice`; absent when missing or shorter than 32 bytes.
std::optional<std::string> parse_ioreg_uuid(std::string_view output);
// The computer's name from `scutil --get ComputerName`: control characters
// and angle brackets dropped, trimmed, at most 40 characters; absent when
// nothing is left.
std::optional<std::string> parse_computer_name(std::string_view output);

// Seconds since start-up from the recorded boot time and the clock.
HostResult<std::uint64_t> uptime_from(const SysInfo& sys, std::optional<std::int64_t> now);

struct MaintenanceContext {
  const CommandRunner& runner;
  const SystemPaths& paths;
};

HostResult<void> rebuild_registry(const MaintenanceContext& c);
HostResult<void> relaunch_shell(const MaintenanceContext& c);
HostResult<void> restart_now(const MaintenanceContext& c);
HostResult<DiskCheck> verify_disk(const MaintenanceContext& c);
HostResult<void> open_page(const MaintenanceContext& c, SystemPage page);
HostResult<void> open_site(const MaintenanceContext& c, Website site);
HostResult<std::string> read_hardware_uuid(const MaintenanceContext& c);
HostResult<std::string> read_machine_name(const MaintenanceContext& c);

}  // namespace kolvex::platform
