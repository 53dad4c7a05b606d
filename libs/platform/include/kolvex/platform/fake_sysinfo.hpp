#pragma once
// A SysInfo whose answers tests set by hand. Files not given a FileMeta fall
// back to the real file status (flags 0, no birth time), so tests only list
// the files whose special facts matter.
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>

#include <kolvex/platform/sysinfo.hpp>

namespace kolvex::platform {

class FakeSysInfo final : public SysInfo {
 public:
  std::map<std::string, FileMeta> files;              // by host path
  std::map<std::string, std::string> values;          // sysctl name -> raw bytes
  std::optional<VolumeStats> volume;                  // absent: answer volume_error
  std::string volume_error = "No such file or directory";
  std::optional<std::int64_t> capacity;               // important-usage capacity
  mutable std::string last_volume_path;               // what volume_stats was asked for

  std::optional<FileMeta> file_meta(const std::string& host_path, bool follow) const override {
    struct stat st{};
    if ((follow ? ::stat(host_path.c_str(), &st) : ::lstat(host_path.c_str(), &st)) != 0)
      return std::nullopt;
    if (auto it = files.find(host_path); it != files.end()) return it->second;
    return FileMeta{};
  }
  std::expected<VolumeStats, std::string> volume_stats(const std::string& host_path) const override {
    last_volume_path = host_path;
    if (!volume) return std::unexpected(volume_error);
    return *volume;
  }
  std::optional<std::int64_t> important_capacity(const std::string&) const override {
    return capacity;
  }
  std::expected<std::string, std::string> sysctl(const std::string& name) const override {
    if (auto it = values.find(name); it != values.end()) return it->second;
    return std::unexpected(std::string("No such file or directory"));
  }

  // Stores a number the way sysctl answers it on a little-endian machine.
  template <class T>
  void set_number(const std::string& name, T value) {
    std::string raw(sizeof(T), '\0');
    std::memcpy(raw.data(), &value, sizeof(T));
    values[name] = raw;
  }
  void set_text(const std::string& name, const std::string& text) {
    values[name] = text + std::string(1, '\0');
  }
  void set_boottime(std::int64_t seconds, std::int64_t microseconds = 0) {
    std::string raw(16, '\0');
    std::memcpy(raw.data(), &seconds, 8);
    std::memcpy(raw.data() + 8, &microseconds, 8);
    values["kern.boottime"] = raw;
  }
};

}  // namespace kolvex::platform
