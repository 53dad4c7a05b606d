#include <kolvex/platform/maintenance.hpp>
#include <kolvex/platform/mac_host.hpp>

#include <array>
#include <optional>
#include <fmt/format.h>

#include <kolvex/platform/admin.hpp>
#include <kolvex/platform/runners.hpp>

#include "fs_util.hpp"

namespace kolvex::platform {

namespace {

constexpr std::string_view lsregister =
    "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister";

bool contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// Decodes one UTF-8 character of valid text (as utf8_lossy leaves it).
char32_t next_char(std::string_view s, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  i += len;
  return cp;
}

enum class FsckCode { none, zero, damage, incomplete };

// The exit code at `i` when it ends its line (after an optional full stop
// and blanks); nothing when the line holds more, or no number.
std::optional<std::uint64_t> code_ending_line(std::string_view text, std::size_t i) {
  const std::size_t digits = i;
  std::uint64_t code = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digits < 10)
    code = code * 10 + static_cast<std::uint64_t>(text[i++] - '0');
  if (i == digits) return std::nullopt;
  if (i < text.size() && text[i] == '.') ++i;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
  if (i < text.size() && text[i] != '\n') return std::nullopt;
  return code;
}

// What fsck's own exit code says, from diskutil's "File system check exit
// code is N" lines, or "Storage system check exit code is N" when it checked
// a whole APFS container (lower-cased text). Only 8 means the check found
// damage; any other non-zero code means it did not run to the end.
FsckCode fsck_code(std::string_view text) {
  FsckCode seen = FsckCode::none;
  for (std::string_view phrase : {"file system check exit code is ", "storage system check exit code is "}) {
    for (std::size_t at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + 1)) {
      const auto code = code_ending_line(text, at + phrase.size());
      if (!code) continue;
      if (*code == 8) return FsckCode::damage;
      if (*code != 0) seen = FsckCode::incomplete;
      else if (seen == FsckCode::none) seen = FsckCode::zero;
    }
  }
  return seen;
}

}  // namespace

DiskCheck classify_verify_output(std::string_view output, bool exit_ok) {
  const std::string text = ascii_lower(output);
  // diskutil prints "error:" lines and fails also when fsck could not run at
  // all (a live volume that cannot be frozen); fsck's code tells that apart
  // from damage it found.
  switch (fsck_code(text)) {
    case FsckCode::damage: return DiskCheck::problem;
    case FsckCode::incomplete: return DiskCheck::unknown;
    // fsck found nothing, yet diskutil failed around it: no verdict either way.
    case FsckCode::zero:
      if (!exit_ok) return DiskCheck::unknown;
      break;
    case FsckCode::none: break;
  }
  if (exit_ok)
    return contains(text, "appears to be ok") || contains(text, "exit code is 0") ? DiskCheck::ok : DiskCheck::unknown;
  const bool damage = contains(text, "needs to be repaired") || contains(text, "corrupt") ||
                      contains(text, "is invalid") || contains(text, "found errors") || contains(text, "error: ");
  if (!damage) return DiskCheck::unknown;
  if (contains(text, "permission") || contains(text, "must be run as root")) return DiskCheck::unknown;
  return DiskCheck::problem;
}

std::optional<std::vector<std::string>> settings_page_args(SystemPage page) {
  const auto pane = [](std::string_view id) {
    return std::vector<std::string>{fmt::format("{}{}", "x-apple.systempreferences:", id)};
  };
  const auto browser = [](std::string_view bundle, std::string_view address) {
    return std::vector<std::string>{"-b", std::string(bundle), std::string(address)};
  };
  switch (page) {
    case SystemPage::windows_update: return pane("com.apple.Software-Update-Settings.extension");
    case SystemPage::windows_security: return pane("com.apple.settings.PrivacySecurity.extension");
    case SystemPage::storage_settings: return pane("com.apple.settings.Storage");
    case SystemPage::network_settings:
    case SystemPage::proxy_settings: return pane("com.apple.Network-Settings.extension");
    case SystemPage::chrome_extensions: return browser("com.google.Chrome", "chrome://extensions");
    case SystemPage::edge_extensions: return browser("com.microsoft.edgemac", "edge://extensions");
    case SystemPage::safari_extensions: return std::vector<std::string>{"-b", "com.apple.Safari"};
    case SystemPage::full_disk_access: return pane("com.apple.preference.security?Privacy_AllFiles");
    case SystemPage::chrome_search: return browser("com.google.Chrome", "chrome://settings/search");
    case SystemPage::edge_search: return browser("com.microsoft.edgemac", "edge://settings/search");
    case SystemPage::chrome_reset: return browser("com.google.Chrome", "chrome://settings/resetProfileSettings");
    case SystemPage::edge_reset: return browser("com.microsoft.edgemac", "edge://settings/resetProfileSettings");
    case SystemPage::installed_apps: return std::vector<std::string>{"/Applications"};
    case SystemPage::startup_apps: return pane("com.apple.LoginItems-Settings.extension");
    case SystemPage::display: return pane("com.apple.Displays-Settings.extension");
    case SystemPage::power:
    case SystemPage::battery: return pane("com.apple.Battery-Settings.extension");
    case SystemPage::sound: return pane("com.apple.Sound-Settings.extension");
    case SystemPage::bluetooth: return pane("com.apple.BluetoothSettings");
    case SystemPage::printers: return pane("com.apple.Print-Scan-Settings.extension");
    case SystemPage::notifications: return pane("com.apple.Notifications-Settings.extension");
    case SystemPage::default_apps: return pane("com.apple.Desktop-Settings.extension");
    case SystemPage::troubleshoot: return std::nullopt;
    case SystemPage::wifi: return pane("com.apple.wifi-settings-extension");
    case SystemPage::mouse: return pane("com.apple.Trackpad-Settings.extension");
    case SystemPage::date_time: return pane("com.apple.Date-Time-Settings.extension");
    case SystemPage::recovery: return std::nullopt;
    case SystemPage::backup: return pane("com.apple.Time-Machine-Settings.extension");
    case SystemPage::camera: return pane("com.apple.preference.security?Privacy_Camera");
    case SystemPage::microphone: return pane("com.apple.preference.security?Privacy_Microphone");
    case SystemPage::wifi_sign_in: return std::vector<std::string>{"http://captive.apple.com"};
    case SystemPage::app_store: return std::vector<std::string>{"macappstore://showUpdatesPage"};
  }
  return std::nullopt;
}

std::string_view program_site_url(Website site) {
  switch (site) {
    case Website::adwcleaner: return "https://www.malwarebytes.com/adwcleaner";
    case Website::malwarebytes: return "https://www.malwarebytes.com";
    case Website::ublock_origin: return "https://ublockorigin.com";
    case Website::wiztree: return "https://diskanalyzer.com";
    case Website::crystaldiskinfo: return "https://crystalmark.info/en/software/crystaldiskinfo/";
    case Website::speedtest: return "https://www.speedtest.net";
  }
  return "https://www.speedtest.net";
}

std::optional<std::string> parse_ioreg_uuid(std::string_view output) {
  for (auto line : output_lines(output)) {
    if (!contains(line, "\"IOPlatformUUID\"")) continue;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
      auto quote = line.find('"', start);
      pieces.push_back(line.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote - start));
      if (quote == std::string_view::npos) break;
      start = quote + 1;
    }
    if (pieces.size() < 4) return std::nullopt;
    auto value = trim_unicode(pieces[3]);
    if (value.size() < 32) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> parse_computer_name(std::string_view output) {
  auto lines = output_lines(output);
  const std::string first = lines.empty() ? std::string() : utf8_lossy(lines.front());
  std::string kept;
  for (std::size_t i = 0; i < first.size();) {
    const std::size_t at = i;
    char32_t c = next_char(first, i);
    if (c < 32 || (c >= 127 && c < 160) || c == '<' || c == '>') continue;
    kept.append(first, at, i - at);
  }
  std::string_view trimmed = trim_unicode(kept);
  std::string cut;
  std::size_t count = 0;
  for (std::size_t i = 0; i < trimmed.size() && count < 40; ++count) {
    const std::size_t at = i;
    next_char(trimmed, i);
    cut.append(trimmed.substr(at, i - at));
  }
  // Only the end can have gained white space from the cut.
  std::string_view tail = trim_unicode(cut);
  if (tail.empty()) return std::nullopt;
  return std::string(tail);
}

HostResult<std::uint64_t> uptime_from(const SysInfo& sys, std::optional<std::int64_t> now) {
  auto boot = sysctl_boottime(sys);
  if (!boot) return fail(HostError::os(boot.error()));
  if (boot->seconds < 1) return fail(HostError::os("kern.boottime holds no time"));
  if (!now) return fail(HostError::os("second time provided was later than self"));
  return *now < boot->seconds ? 0 : static_cast<std::uint64_t>(*now - boot->seconds);
}

HostResult<void> rebuild_registry(const MaintenanceContext& c) {
  auto first = run_command(c.runner, c.paths, std::string(lsregister),
                           {"-kill", "-r", "-domain", "local", "-domain", "system", "-domain", "user"});
  if (!first) {
    auto second = run_command(c.runner, c.paths, std::string(lsregister),
                              {"-r", "-domain", "local", "-domain", "system", "-domain", "user"});
    if (!second) return fail(second.error());
  }
  (void)run_command(c.runner, c.paths, "/usr/bin/killall", {"Finder"});
  return {};
}

HostResult<void> relaunch_shell(const MaintenanceContext& c) {
  if (auto dock = run_command(c.runner, c.paths, "/usr/bin/killall", {"Dock"}); !dock) return fail(dock.error());
  auto finder = run_command(c.runner, c.paths, "/usr/bin/killall", {"Finder"});
  if (!finder) return fail(finder.error());
  return {};
}

HostResult<void> restart_now(const MaintenanceContext& c) {
  auto done = run_command(c.runner, c.paths, "/usr/bin/osascript", {"-e", std::string(restart_script)});
  if (!done) return fail(done.error());
  return {};
}

HostResult<DiskCheck> verify_disk(const MaintenanceContext& c) {
  RunOptions options;
  options.env.emplace_back("LC_ALL", "C");
  auto plain = run_tool(c.runner, c.paths, "/usr/sbin/diskutil", {"verifyVolume", "/"}, options);
  if (!plain) return fail(plain.error());
  auto verdict = classify_verify_output(utf8_lossy(plain->out) + utf8_lossy(plain->err), plain->status.success());
  if (verdict != DiskCheck::unknown) return verdict;

  // The plain check could not tell (it usually lacks the rights): ask once
  // more with administrator rights, and read the exit status the script
  // echoes since osascript's own says nothing about diskutil.
  const std::string line =
      fmt::format("{} verifyVolume / 2>&1; echo exit=$?", c.paths.host_path("/usr/sbin/diskutil"));
  auto admin = run_tool(c.runner, c.paths, "/usr/bin/osascript", {"-e", admin_script(line)});
  if (!admin) return fail(admin.error());
  if (contains(utf8_lossy(admin->err), "-128")) return fail(HostError::needs_admin());
  const std::string out = utf8_lossy(admin->out);
  std::string_view end = out;
  while (!end.empty() && (end.back() == ' ' || end.back() == '\n' || end.back() == '\r' || end.back() == '\t'))
    end.remove_suffix(1);
  const bool exit_ok = end.size() >= 6 && end.ends_with("exit=0");
  verdict = classify_verify_output(out, exit_ok);
  if (verdict == DiskCheck::unknown) return fail(HostError::os("disk check"));
  return verdict;
}

HostResult<void> open_page(const MaintenanceContext& c, SystemPage page) {
  auto args = settings_page_args(page);
  if (!args) return fail(HostError::unsupported());
  auto done = run_command(c.runner, c.paths, "/usr/bin/open", *args);
  if (!done) return fail(done.error());
  return {};
}

HostResult<void> open_site(const MaintenanceContext& c, Website site) {
  auto done = run_command(c.runner, c.paths, "/usr/bin/open", {std::string(program_site_url(site))});
  if (!done) return fail(done.error());
  return {};
}

HostResult<std::string> read_hardware_uuid(const MaintenanceContext& c) {
  auto out = run_command(c.runner, c.paths, "/usr/sbin/ioreg", {"-rd1", "-c", "IOPlatformExpertDevice"});
  if (!out) return fail(out.error());
  auto uuid = parse_ioreg_uuid(*out);
  if (!uuid) return fail(HostError::unsupported());
  return *uuid;
}

HostResult<std::string> read_machine_name(const MaintenanceContext& c) {
  auto out = run_command(c.runner, c.paths, "/usr/sbin/scutil", {"--get", "ComputerName"});
  if (!out) return fail(out.error());
  auto name = parse_computer_name(*out);
  if (!name) return fail(HostError::unsupported());
  return *name;
}

HostResult<void> MacHost::flush_dns_cache() {
  const AdminOp ops[] = {AdminOp::FlushDns{}};
  return run_admin_ops(ops);
}

HostResult<void> MacHost::cycle_bluetooth() {
  const AdminOp ops[] = {AdminOp::RestartBluetooth{}};
  return run_admin_ops(ops);
}

HostResult<void> MacHost::rebuild_search_database() {
  const AdminOp ops[] = {AdminOp::RebuildSpotlight{}};
  return run_admin_ops(ops);
}

HostResult<void> MacHost::remove_font_caches() {
  const AdminOp ops[] = {AdminOp::RemoveFontCaches{}};
  return run_admin_ops(ops);
}

HostResult<void> MacHost::rebuild_app_registry() { return rebuild_registry({*runner_, paths_}); }

HostResult<void> MacHost::relaunch_desktop_shell() { return relaunch_shell({*runner_, paths_}); }

HostResult<void> MacHost::restart_system() { return restart_now({*runner_, paths_}); }

HostResult<DiskCheck> MacHost::verify_system_disk() { return verify_disk({*runner_, paths_}); }

HostResult<void> MacHost::open_settings_page(SystemPage page) { return open_page({*runner_, paths_}, page); }

HostResult<void> MacHost::open_program_site(Website site) { return open_site({*runner_, paths_}, site); }

HostResult<std::uint64_t> MacHost::boot_time() { return uptime_from(*config_.sys, config_.now()); }

HostResult<std::string> MacHost::hardware_uuid() { return read_hardware_uuid({*runner_, paths_}); }

HostResult<std::string> MacHost::machine_name() { return read_machine_name({*runner_, paths_}); }

}  // namespace kolvex::platform
