#include <kolvex/platform/sysinfo.hpp>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace kolvex::platform {

std::string process_temp_folder() {
  std::error_code ec;
  auto path = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : path.string();
}

unsigned real_user_id() { return static_cast<unsigned>(::getuid()); }

std::optional<std::int64_t> unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

std::expected<std::uint64_t, std::string> sysctl_uint(const SysInfo& sys, const std::string& name) {
  auto raw = sys.sysctl(name);
  if (!raw) return std::unexpected(raw.error());
  // Values are 32 or 64 bits wide depending on the name; both are read here.
  if (raw->size() == 4) {
    std::uint32_t v = 0;
    std::memcpy(&v, raw->data(), 4);
    return v;
  }
  if (raw->size() == 8) {
    std::uint64_t v = 0;
    std::memcpy(&v, raw->data(), 8);
    return v;
  }
  return std::unexpected(name + ": unexpected size " + std::to_string(raw->size()));
}

std::expected<std::string, std::string> sysctl_text(const SysInfo& sys, const std::string& name) {
  auto raw = sys.sysctl(name);
  if (!raw) return std::unexpected(raw.error());
  std::string text = std::move(*raw);
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

std::expected<BootTimeValue, std::string> sysctl_boottime(const SysInfo& sys) {
  auto raw = sys.sysctl("kern.boottime");
  if (!raw) return std::unexpected(raw.error());
  // A struct timeval of 16 bytes: seconds then microseconds, both 64 bits.
  if (raw->size() != 16) return std::unexpected(std::string("kern.boottime: unexpected size"));
  BootTimeValue v;
  std::memcpy(&v.seconds, raw->data(), 8);
  std::memcpy(&v.microseconds, raw->data() + 8, 8);
  return v;
}

}  // namespace kolvex::platform
