/*
 * Reports the system volume's size and free space and the built-in disk's health. Sizes come from
 * SysInfo, while the volume name, media name and SMART status come from the property list printed
 * by diskutil for "/". The two readers treat a failed diskutil differently: read_volumes falls
 * back to a default name, read_disk_health answers unsupported.
 */
#include <kolvex/platform/disks.hpp>
#include <kolvex/platform/mac_host.hpp>

#include <sys/stat.h>

#include <kolvex/platform/runners.hpp>

#include "plist_reader.hpp"

namespace kolvex::platform {

std::optional<DiskutilInfo> parse_diskutil_info(std::string_view output) {
  auto doc = PlistDoc::parse(output);
  if (!doc || !plist_is_dict(doc->root())) return std::nullopt;
  plist_t root = doc->root();
  DiskutilInfo info;
  info.volume_name = plist_text(plist_at(root, "VolumeName"));
  info.media_name = plist_text(plist_at(root, "MediaName"));
  info.smart_status = plist_text(plist_at(root, "SMARTStatus"));
  info.solid_state = plist_flag(plist_at(root, "SolidState"));
  return info;
}

std::string volume_display_name(const std::optional<DiskutilInfo>& info) {
  if (info && info->volume_name) {
    const std::string& name = *info->volume_name;
    // A name made up solely of spaces and control characters 9 to 13 counts as missing; the first
    // other byte accepts the whole name unchanged.
    for (unsigned char c : name)
      if (!(c == ' ' || (c >= '\t' && c <= '\r'))) return name;
  }
  return "Macintosh HD";
}

Drive drive_from(std::string name, const VolumeStats& stats, std::optional<std::int64_t> important) {
  Drive d;
  d.letter = std::move(name);
  d.total_bytes = stats.blocks * stats.fragment_size;
  // A positive `important` figure wins. Otherwise free space is blocks times fragment size: 1,000
  // available blocks of 4,096 bytes give 4,096,000.
  d.free_bytes = important && *important > 0 ? static_cast<std::uint64_t>(*important)
                                             : stats.blocks_available * stats.fragment_size;
  d.is_system = true;
  return d;
}

DiskHealth disk_health_from(const DiskutilInfo& info) {
  DiskHealth h;
  h.name = info.media_name.value_or("Built-in disk");
  // Any other status, or none, leaves `healthy` at its default instead of guessing.
  if (info.smart_status == "Verified") h.healthy = true;
  else if (info.smart_status == "Failing") h.healthy = false;
  return h;
}

std::optional<DiskutilInfo> diskutil_root_info(const CommandRunner& runner, const SystemPaths& paths) {
  auto out = run_tool(runner, paths, "/usr/sbin/diskutil", {"info", "-plist", "/"});
  if (!out) return std::nullopt;
  return parse_diskutil_info(out->out);
}

HostResult<std::vector<Drive>> read_volumes(const CommandRunner& runner, const SystemPaths& paths,
                                            const SysInfo& sys) {
  struct stat st{};
  const std::string data = paths.host_path("/System/Volumes/Data");
  // Prefers the data volume where that directory exists, else the root. The same path serves both
  // volume_stats and important_capacity, so total and free describe one volume.
  const std::string volume = ::stat(data.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? data : paths.host_path("/");
  auto stats = sys.volume_stats(volume);
  if (!stats) return fail(HostError::os(stats.error()));
  const std::string name = volume_display_name(diskutil_root_info(runner, paths));
  return std::vector<Drive>{drive_from(name, *stats, sys.important_capacity(volume))};
}

HostResult<std::vector<DiskHealth>> read_disk_health(const CommandRunner& runner, const SystemPaths& paths) {
  auto info = diskutil_root_info(runner, paths);
  if (!info) return fail(HostError::unsupported());
  return std::vector<DiskHealth>{disk_health_from(*info)};
}

HostResult<std::vector<Drive>> MacHost::volumes() { return read_volumes(*runner_, paths_, *config_.sys); }

HostResult<std::vector<DiskHealth>> MacHost::disk_health() { return read_disk_health(*runner_, paths_); }

}  // namespace kolvex::platform
