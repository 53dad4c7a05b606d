#pragma once
// Application bundles in the two Applications folders, and moving one into
// the Trash and back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>
#include <kolvex/platform/sysinfo.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::platform {

// What a bundle's Contents/Info.plist says about how it is listed.
struct BundleInfo {
  bool system_app = false;            // CFBundleIdentifier begins with "com.apple."
  std::optional<std::string> name;    // CFBundleDisplayName, else CFBundleName
  bool operator==(const BundleInfo&) const = default;
};

// Absent when the bytes are not a dictionary property list.
std::optional<BundleInfo> parse_info_plist(std::string_view bytes);

// Whole days from a bundle's birth time to now; absent when unknown, in the
// future or too large.
std::optional<std::uint32_t> days_since(std::optional<std::int64_t> then, std::int64_t now);

// /Applications, then Applications in the home folder.
std::vector<std::string> application_folders(const std::string& home);

std::vector<InstalledApp> list_installed_apps(const SystemPaths& paths, const SysInfo& sys,
                                              const std::string& home, std::int64_t now);
HostResult<AppMove> move_app_to_trash(const SystemPaths& paths, const std::string& id);
HostResult<void> move_app_back(const SystemPaths& paths, const std::string& from, const std::string& to);

}  // namespace kolvex::platform
