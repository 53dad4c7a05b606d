#pragma once
// The system volume and the health of its disk, read from diskutil's
// property list of the root volume and the volume statistics.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/command_runner.hpp>
#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>
#include <kolvex/platform/system_paths.hpp>
#include <kolvex/platform/sysinfo.hpp>

namespace kolvex::platform {

// The keys read from `diskutil info -plist /`; a key whose value has another
// type than expected is absent here.
struct DiskutilInfo {
  std::optional<std::string> volume_name;   // "VolumeName"
  std::optional<std::string> media_name;    // "MediaName"
  std::optional<std::string> smart_status;  // "SMARTStatus"
  std::optional<bool> solid_state;          // "SolidState"
  bool operator==(const DiskutilInfo&) const = default;
};

// Absent when the output is not a property list whose top level is a
// dictionary.
std::optional<DiskutilInfo> parse_diskutil_info(std::string_view output);

// The name the owner knows the system volume by: "VolumeName" unless it is
// missing or only white space, then "Macintosh HD". Kept untrimmed.
std::string volume_display_name(const std::optional<DiskutilInfo>& info);

// The one drive from the volume statistics and, when the system gives one, the
// capacity available for important usage (used only when above 0).
Drive drive_from(std::string name, const VolumeStats& stats, std::optional<std::int64_t> important);

DiskHealth disk_health_from(const DiskutilInfo& info);

// `diskutil info -plist /`, whatever its exit status; absent on any failure.
std::optional<DiskutilInfo> diskutil_root_info(const CommandRunner& runner, const SystemPaths& paths);

HostResult<std::vector<Drive>> read_volumes(const CommandRunner& runner, const SystemPaths& paths,
                                            const SysInfo& sys);
HostResult<std::vector<DiskHealth>> read_disk_health(const CommandRunner& runner, const SystemPaths& paths);

}  // namespace kolvex::platform
