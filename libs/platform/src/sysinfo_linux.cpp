// Linux has no file flags of the macOS kind and no named system values. The
// program's MacHost reads the simulated Mac's values (use_machine_facts
// below); the plain SysInfo answers a few from the nearest Linux facts, for
// hosts made without them.
#include <kolvex/platform/sysinfo.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace kolvex::platform {

namespace {

template <class T>
std::string raw_number(T v) {
  std::string raw(sizeof(T), '\0');
  std::memcpy(raw.data(), &v, sizeof(T));
  return raw;
}

std::optional<std::string> cpuinfo_value(const std::string& key) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    return value;
  }
  return std::nullopt;
}

std::uint32_t physical_cores() {
  std::ifstream in("/proc/cpuinfo");
  std::string line, physical, core;
  std::set<std::pair<std::string, std::string>> seen;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    auto value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
    if (line.rfind("physical id", 0) == 0) physical = value;
    if (line.rfind("core id", 0) == 0) {
      core = value;
      seen.emplace(physical, core);
    }
  }
  if (!seen.empty()) return static_cast<std::uint32_t>(seen.size());
  return static_cast<std::uint32_t>(sysconf(_SC_NPROCESSORS_ONLN));
}

class LinuxSysInfo final : public SysInfo {
 public:
  std::optional<FileMeta> file_meta(const std::string& host_path, bool follow) const override {
    struct statx sx{};
    int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, host_path.c_str(), flags, STATX_BTIME, &sx) != 0) return std::nullopt;
    FileMeta meta;
    if (sx.stx_mask & STATX_BTIME) meta.birth_time = sx.stx_btime.tv_sec;
    return meta;
  }

  bool keeps_file_flags() const override { return false; }

  std::expected<VolumeStats, std::string> volume_stats(const std::string& host_path) const override {
    struct statvfs vs{};
    if (::statvfs(host_path.c_str(), &vs) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return VolumeStats{vs.f_blocks, vs.f_bavail, vs.f_frsize};
  }

  std::optional<std::int64_t> important_capacity(const std::string&) const override {
    return std::nullopt;
  }

  std::expected<std::string, std::string> sysctl(const std::string& name) const override {
    if (name == "kern.boottime") {
      std::ifstream in("/proc/stat");
      std::string key;
      std::int64_t value = 0;
      while (in >> key) {
        if (key == "btime" && in >> value) {
          std::string raw = raw_number<std::int64_t>(value) + raw_number<std::int64_t>(0);
          return raw;
        }
      }
    } else if (name == "hw.memsize") {
      auto pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
      if (pages > 0 && size > 0)
        return raw_number<std::uint64_t>(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size));
    } else if (name == "hw.ncpu" || name == "hw.logicalcpu") {
      return raw_number<std::int32_t>(static_cast<std::int32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    } else if (name == "hw.physicalcpu") {
      return raw_number<std::int32_t>(static_cast<std::int32_t>(physical_cores()));
    } else if (name == "machdep.cpu.brand_string") {
      if (auto v = cpuinfo_value("model name")) return *v + std::string(1, '\0');
    }
    return std::unexpected(std::string(std::strerror(ENOENT)));
  }
};

}  // namespace

std::shared_ptr<const SysInfo> make_system_info() { return std::make_shared<LinuxSysInfo>(); }

}  // namespace kolvex::platform

// ---------------------------------------------------------------- the simulated Mac's facts

#include <algorithm>

#include <kolvex/platform/machine_facts.hpp>
#include <kolvex/platform/runners.hpp>

namespace kolvex::platform {

namespace {

// Files are this machine's, as the simulated Mac keeps them here; the named
// values are the simulated Mac's own, as its `sysctl -n` prints them.
class SimSysInfo final : public SysInfo {
 public:
  SimSysInfo(std::shared_ptr<const CommandRunner> runner, SystemPaths paths)
      : runner_(std::move(runner)), paths_(std::move(paths)) {}

  std::optional<FileMeta> file_meta(const std::string& host_path, bool follow) const override {
    return files_.file_meta(host_path, follow);
  }
  bool keeps_file_flags() const override { return false; }
  std::expected<VolumeStats, std::string> volume_stats(const std::string& host_path) const override {
    return files_.volume_stats(host_path);
  }
  std::optional<std::int64_t> important_capacity(const std::string& host_path) const override {
    return files_.important_capacity(host_path);
  }

  std::expected<std::string, std::string> sysctl(const std::string& name) const override {
    auto run = run_tool(*runner_, paths_, "/usr/sbin/sysctl", {"-n", name});
    if (!run) return std::unexpected(run.error().display());
    if (!run->status.success()) {
      std::string err(trim_unicode(utf8_lossy(run->err)));
      return std::unexpected(err.empty() ? std::string(std::strerror(ENOENT)) : err);
    }
    return sysctl_raw_from_text(name, utf8_lossy(run->out));
  }

 private:
  std::shared_ptr<const CommandRunner> runner_;
  SystemPaths paths_;
  LinuxSysInfo files_;
};

}  // namespace

void use_machine_facts(MacHostConfig& config, std::shared_ptr<const CommandRunner> runner,
                       const SystemPaths& paths) {
  auto sys = std::make_shared<SimSysInfo>(std::move(runner), paths);
  config.sys = sys;
  config.online_processors = [sys] {
    auto n = sysctl_uint(*sys, "hw.logicalcpu");
    return n && *n > 0 ? static_cast<unsigned>(std::min<std::uint64_t>(*n, 4096)) : 1u;
  };
  config.load_average = [sys]() -> std::optional<double> {
    auto load = sysctl_load_average(*sys);
    return load ? std::optional<double>(*load) : std::nullopt;
  };
}

}  // namespace kolvex::platform
