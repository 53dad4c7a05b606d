#include <kolvex/platform/records.hpp>

#include <algorithm>
#include <span>

namespace kolvex::platform {
namespace {

template <class E, std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, E value) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : std::string_view{};
}

template <class E, std::size_t N>
std::optional<E> find_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

constexpr std::array<std::string_view, 6> kJunkKind{
    "user_temp", "browser_cache", "crash_dumps", "recycle_bin", "update_cache", "previous_windows"};
constexpr std::array<std::string_view, 6> kBrowser{"chrome", "edge",    "brave",
                                                   "opera",  "firefox", "safari"};
constexpr std::array<std::string_view, 5> kUserFolder{"downloads", "desktop", "videos",
                                                      "documents", "pictures"};
constexpr std::array<std::string_view, 7> kStabilityKind{
    "unexpected_restart", "blue_screen", "driver_reset", "hardware_error",
    "disk_error",         "app_crash",   "app_hang"};
constexpr std::array<std::string_view, 3> kSystemDisk{"ssd", "hdd", "unknown"};
constexpr std::array<std::string_view, 14> kRepairPart{
    "print_queue", "sound_service", "sound_on",     "sound_device", "shell",
    "windows_update", "store",      "system_files", "dns",          "bluetooth",
    "search_index", "font_cache",   "open_with",    "disk_check"};
constexpr std::array<std::string_view, 3> kInternetCheck{"online", "intercepted", "no_answer"};
constexpr std::array<std::string_view, 3> kDiskCheck{"problem", "ok", "unknown"};
constexpr std::array<std::string_view, 6> kWebsite{"adwcleaner", "malwarebytes",    "ublock_origin",
                                                   "wiztree",    "crystaldiskinfo", "speedtest"};
constexpr std::array<std::string_view, 33> kSystemPage{
    "windows_update",    "windows_security", "storage_settings", "network_settings",
    "proxy_settings",    "chrome_extensions", "edge_extensions", "safari_extensions",
    "full_disk_access",  "chrome_search",    "edge_search",      "chrome_reset",
    "edge_reset",        "installed_apps",   "startup_apps",     "display",
    "power",             "battery",          "sound",            "bluetooth",
    "printers",          "notifications",    "default_apps",     "troubleshoot",
    "wifi",              "mouse",            "date_time",        "recovery",
    "backup",            "camera",           "microphone",       "wifi_sign_in",
    "app_store"};

}  // namespace

#define KOLVEX_ENUM_NAMES(E, table)                                              \
  std::string_view to_name(E v) { return name_at(table, v); }                    \
  template <> std::optional<E> from_name<E>(std::string_view n) { return find_name<E>(table, n); }
KOLVEX_ENUM_NAMES(JunkKind, kJunkKind)
KOLVEX_ENUM_NAMES(Browser, kBrowser)
KOLVEX_ENUM_NAMES(UserFolder, kUserFolder)
KOLVEX_ENUM_NAMES(StabilityKind, kStabilityKind)
KOLVEX_ENUM_NAMES(SystemDisk, kSystemDisk)
KOLVEX_ENUM_NAMES(RepairPart, kRepairPart)
KOLVEX_ENUM_NAMES(InternetCheck, kInternetCheck)
KOLVEX_ENUM_NAMES(DiskCheck, kDiskCheck)
KOLVEX_ENUM_NAMES(Website, kWebsite)
KOLVEX_ENUM_NAMES(SystemPage, kSystemPage)
#undef KOLVEX_ENUM_NAMES

std::string Ipv4::to_string() const {
  std::string out;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i) out += '.';
    out += std::to_string(octets[i]);
  }
  return out;
}

std::optional<Ipv4> Ipv4::parse(std::string_view text) {
  Ipv4 ip;
  std::size_t pos = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    if (part) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::size_t start = pos;
    unsigned value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    const std::size_t len = pos - start;
    // Leading zeros are refused: some readers take them as octal.
    if (len == 0 || value > 255 || (len > 1 && text[start] == '0')) return std::nullopt;
    ip.octets[part] = static_cast<std::uint8_t>(value);
  }
  if (pos != text.size()) return std::nullopt;
  return ip;
}

}  // namespace kolvex::platform
