#pragma once
// Facts about files, volumes and the machine that the portable file interface
// does not give: the file flags that mark cloud-only files, a file's birth
// time, named system values (sysctl) and a volume's capacity. Each platform
// has its real implementation (make_system_info); tests use FakeSysInfo.
//
// Paths given here are host paths: the caller has already mapped the logical
// macOS path under the system root.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace kolvex::platform {

// The file flag of a file whose content lives only in the cloud.
inline constexpr std::uint32_t sf_dataless = 0x40000000u;

struct FileMeta {
  std::uint32_t flags = 0;                 // the file's flags; 0 where the system keeps none
  std::optional<std::int64_t> birth_time;  // seconds since the Unix epoch, when known
  bool operator==(const FileMeta&) const = default;
};

struct VolumeStats {
  std::uint64_t blocks = 0;            // f_blocks
  std::uint64_t blocks_available = 0;  // f_bavail: free blocks an unprivileged user may use
  std::uint64_t fragment_size = 0;     // f_frsize
  bool operator==(const VolumeStats&) const = default;
};

struct BootTimeValue {
  std::int64_t seconds = 0;
  std::int64_t microseconds = 0;
};

class SysInfo {
 public:
  virtual ~SysInfo() = default;

  // Flags and birth time of the file; `follow` follows a final symbolic link.
  // Absent when the file's status cannot be read.
  virtual std::optional<FileMeta> file_meta(const std::string& host_path, bool follow) const = 0;

  // False where no file ever carries flags, so walks need not ask per file.
  virtual bool keeps_file_flags() const { return true; }

  // The volume statistics of the volume holding the path; the system's error
  // text on failure.
  virtual std::expected<VolumeStats, std::string> volume_stats(
      const std::string& host_path) const = 0;

  // The volume's available capacity for important usage, as the system
  // reports it; absent where the system has no such figure.
  virtual std::optional<std::int64_t> important_capacity(const std::string& host_path) const = 0;

  // The raw bytes of a named system value, as sysctlbyname answers them; the
  // system's error text when there is no such value.
  virtual std::expected<std::string, std::string> sysctl(const std::string& name) const = 0;
};

// The platform's real facts.
std::shared_ptr<const SysInfo> make_system_info();

// The process's temporary folder as the system reports it: TMPDIR, else the
// system default.
std::string process_temp_folder();
// The process's real user id.
unsigned real_user_id();
// The wall clock in whole seconds since the Unix epoch; absent when it reads
// earlier than the epoch.
std::optional<std::int64_t> unix_now();

// Readers of sysctl values by their usual shapes. Each answers the error text
// of the read, or a text saying the value had an unexpected size.
std::expected<std::uint64_t, std::string> sysctl_uint(const SysInfo& sys, const std::string& name);
std::expected<std::string, std::string> sysctl_text(const SysInfo& sys, const std::string& name);
std::expected<BootTimeValue, std::string> sysctl_boottime(const SysInfo& sys);

}  // namespace kolvex::platform
