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
#include <charconv>
#include <cstdio>
#include <fstream>
#include <limits>

#include <kolvex/platform/audio_hardware.hpp>
#include <kolvex/platform/machine_facts.hpp>
#include <kolvex/platform/runners.hpp>

#include "plist_reader.hpp"
#include "sim_internet.hpp"

namespace kolvex::platform {

namespace {

constexpr std::size_t max_disk_file_bytes = 4096;

// The simulated startup disk as statvfs would describe it, from lines of a
// field name and a whole number: f_frsize (bytes a block), f_blocks and
// f_bavail (blocks free to the owner). Blank lines and lines starting with
// "#" are left out; anything else, a missing or repeated field, or figures
// no disk could have is an error, so a broken file never passes for a disk.
std::expected<VolumeStats, std::string> read_sim_disk(const std::string& file) {
  std::string error;
  auto text = read_file_limited(file, max_disk_file_bytes, &error);
  if (!text) return std::unexpected("simulated disk: " + (error.empty() ? std::string("unreadable") : error));
  const auto bad = [](std::string_view why) { return std::unexpected("simulated disk: " + std::string(why)); };
  std::optional<std::uint64_t> frsize, blocks, bavail;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return bad("a line without a figure");
    const std::string_view key = line.substr(0, space), figure = line.substr(space + 1);
    std::optional<std::uint64_t>* slot = key == "f_frsize" ? &frsize
                                         : key == "f_blocks" ? &blocks
                                         : key == "f_bavail" ? &bavail
                                                             : nullptr;
    if (slot == nullptr) return bad("unknown field");
    if (slot->has_value()) return bad("a field given twice");
    std::uint64_t v = 0;
    auto [at, ec] = std::from_chars(figure.data(), figure.data() + figure.size(), v);
    if (figure.empty() || ec != std::errc() || at != figure.data() + figure.size()) return bad("not a whole number");
    *slot = v;
  }
  if (!frsize || !blocks || !bavail) return bad("a field is missing");
  if (*frsize == 0 || *frsize > (1u << 20) || *bavail > *blocks ||
      *blocks > std::numeric_limits<std::uint64_t>::max() / *frsize)
    return bad("figures no disk has");
  return VolumeStats{*blocks, *bavail, *frsize};
}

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
  // Every folder of the simulated Mac lies on its one startup disk, whose
  // figures are kept in a small file of its own: the disk holding the copy
  // here says nothing about the Mac.
  std::expected<VolumeStats, std::string> volume_stats(const std::string& host_path) const override {
    if (!paths_.logical_path(host_path)) return std::unexpected(std::string(std::strerror(ENOENT)));
    return read_sim_disk(paths_.host_path("/.sim/disk"));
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

// The simulated Mac's sound outputs, as Core Audio would list them, kept in
// a small file of its own: one output a line, its id, uid and name separated
// by tabs, the default output's line starting with "*". Choosing another
// default moves the star, as the real framework keeps the choice.
class SimAudioHardware final : public AudioHardware {
 public:
  explicit SimAudioHardware(std::string file) : file_(std::move(file)) {}

  std::expected<std::uint32_t, AudioStatus> default_output() const override {
    for (const auto& d : read())
      if (d.is_default) return d.id;
    return std::unexpected(no_such_object);
  }
  std::expected<std::vector<std::uint32_t>, DeviceError> devices() const override {
    std::vector<std::uint32_t> ids;
    for (const auto& d : read()) ids.push_back(d.id);
    return ids;
  }
  std::expected<std::uint32_t, AudioStatus> output_streams_size(std::uint32_t id) const override {
    if (!find(id)) return std::unexpected(no_such_object);
    return 8u;
  }
  std::expected<std::uint32_t, AudioStatus> transport_type(std::uint32_t id) const override {
    if (!find(id)) return std::unexpected(no_such_object);
    return 0x626c746eu;  // 'bltn'
  }
  std::expected<std::string, AudioStatus> text(std::uint32_t id, AudioText which) const override {
    auto d = find(id);
    if (!d) return std::unexpected(no_such_object);
    return which == AudioText::uid ? d->uid : d->name;
  }
  AudioStatus set_default_output(std::uint32_t id) const override {
    auto list = read();
    if (std::none_of(list.begin(), list.end(), [&](const Output& d) { return d.id == id; })) return no_such_object;
    std::string text;
    for (const auto& d : list)
      text += (d.id == id ? "*" : "") + std::to_string(d.id) + "\t" + d.uid + "\t" + d.name + "\n";
    const std::string temp = file_ + ".new";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out.flush()) return no_such_object;
    }
    return std::rename(temp.c_str(), file_.c_str()) == 0 ? 0 : no_such_object;
  }

 private:
  // The status Core Audio gives for an unknown object ('!obj').
  static constexpr AudioStatus no_such_object = 560947818;
  struct Output {
    std::uint32_t id = 0;
    bool is_default = false;
    std::string uid, name;
  };

  std::vector<Output> read() const {
    std::vector<Output> list;
    std::ifstream in(file_, std::ios::binary);
    std::string line;
    for (std::size_t lines = 0; lines < 64 && std::getline(in, line); ++lines) {
      if (line.empty() || line.front() == '#') continue;
      Output d;
      if (line.front() == '*') {
        d.is_default = true;
        line.erase(0, 1);
      }
      auto tab = line.find('\t'), tab2 = tab == std::string::npos ? tab : line.find('\t', tab + 1);
      if (tab2 == std::string::npos) continue;
      auto [end, ec] = std::from_chars(line.data(), line.data() + tab, d.id);
      if (ec != std::errc() || end != line.data() + tab) continue;
      d.uid = line.substr(tab + 1, tab2 - tab - 1);
      d.name = line.substr(tab2 + 1);
      list.push_back(std::move(d));
    }
    return list;
  }
  std::optional<Output> find(std::uint32_t id) const {
    for (auto& d : read())
      if (d.id == id) return d;
    return std::nullopt;
  }

  std::string file_;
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
  config.audio = std::make_shared<SimAudioHardware>(paths.host_path("/.sim/audio"));
  config.load_average = [sys]() -> std::optional<double> {
    auto load = sysctl_load_average(*sys);
    return load ? std::optional<double>(*load) : std::nullopt;
  };
  use_sim_internet(config, paths);
}

}  // namespace kolvex::platform
