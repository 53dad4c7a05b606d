// Operations whose macOS bodies are not written yet. Each answers a clear
// error and changes nothing; a body moves out of this file into its area's
// file when it is written.
#include <kolvex/platform/mac_host.hpp>

namespace kolvex::platform {

namespace {

HostError not_yet(std::string_view operation) {
  return HostError::os(std::string(operation) + " is not available yet");
}

}  // namespace

HostResult<std::vector<StartupEntry>> MacHost::startup_items() {
  return fail(not_yet("startup_items"));
}

HostResult<void> MacHost::set_startup_item_enabled(const std::string& /*id*/, bool /*enabled*/) {
  return fail(not_yet("set_startup_item_enabled"));
}

HostResult<std::vector<Drive>> MacHost::volumes() {
  return fail(not_yet("volumes"));
}

HostResult<std::vector<DiskHealth>> MacHost::disk_health() {
  return fail(not_yet("disk_health"));
}

HostResult<UpdateStatus> MacHost::update_status() {
  return fail(not_yet("update_status"));
}

HostResult<SecurityStatus> MacHost::security_status() {
  return fail(not_yet("security_status"));
}

HostResult<std::uint64_t> MacHost::boot_time() {
  return fail(not_yet("boot_time"));
}

HostResult<NetworkStatus> MacHost::network_status() {
  return fail(not_yet("network_status"));
}

HostResult<bool> MacHost::ping(const Ipv4& /*address*/) {
  return fail(not_yet("ping"));
}

HostResult<bool> MacHost::resolves(const std::string& /*name*/, bool /*direct*/) {
  return fail(not_yet("resolves"));
}

HostResult<bool> MacHost::tcp_reachable(const std::string& /*host*/, std::uint16_t /*port*/) {
  return fail(not_yet("tcp_reachable"));
}

HostResult<InternetCheck> MacHost::internet_check() {
  return fail(not_yet("internet_check"));
}

HostResult<void> MacHost::restart_system() {
  return fail(not_yet("restart_system"));
}

HostResult<void> MacHost::open_settings_page(SystemPage /*page*/) {
  return fail(not_yet("open_settings_page"));
}

HostResult<void> MacHost::open_program_site(Website /*site*/) {
  return fail(not_yet("open_program_site"));
}

HostResult<JunkArea> MacHost::junk_size(JunkKind /*kind*/) {
  return fail(not_yet("junk_size"));
}

HostResult<CleanResult> MacHost::clean_junk(JunkKind /*kind*/) {
  return fail(not_yet("clean_junk"));
}

HostResult<void> MacHost::flush_dns_cache() {
  return fail(not_yet("flush_dns_cache"));
}

HostResult<void> MacHost::set_proxies_enabled(bool /*on*/) {
  return fail(not_yet("set_proxies_enabled"));
}

HostResult<std::vector<BrowserProfile>> MacHost::browser_profiles() {
  return fail(not_yet("browser_profiles"));
}

HostResult<std::vector<InstalledApp>> MacHost::installed_apps() {
  return fail(not_yet("installed_apps"));
}

HostResult<AppMove> MacHost::trash_app(const std::string& /*id*/) {
  return fail(not_yet("trash_app"));
}

HostResult<void> MacHost::restore_app(const std::string& /*from*/, const std::string& /*to*/) {
  return fail(not_yet("restore_app"));
}

HostResult<std::vector<std::string>> MacHost::enable_network_services() {
  return fail(not_yet("enable_network_services"));
}

HostResult<void> MacHost::disable_network_services(const std::vector<std::string>& /*services*/) {
  return fail(not_yet("disable_network_services"));
}

HostResult<void> MacHost::renew_dhcp() {
  return fail(not_yet("renew_dhcp"));
}

HostResult<void> MacHost::restart_network_services() {
  return fail(not_yet("restart_network_services"));
}

HostResult<std::vector<DnsSetting>> MacHost::set_public_dns() {
  return fail(not_yet("set_public_dns"));
}

HostResult<void> MacHost::set_dns_servers(const std::vector<DnsSetting>& /*settings*/) {
  return fail(not_yet("set_dns_servers"));
}

HostResult<std::vector<OutdatedApp>> MacHost::outdated_apps() {
  return fail(not_yet("outdated_apps"));
}

HostResult<void> MacHost::upgrade_apps(const OutdatedApp& /*app*/) {
  return fail(not_yet("upgrade_apps"));
}

HostResult<std::vector<std::string>> MacHost::pending_system_updates() {
  return fail(not_yet("pending_system_updates"));
}

HostResult<BackupStatus> MacHost::backup_status() {
  return fail(not_yet("backup_status"));
}

HostResult<std::optional<std::uint8_t>> MacHost::wifi_quality() {
  return fail(not_yet("wifi_quality"));
}

HostResult<std::string> MacHost::hardware_uuid() {
  return fail(not_yet("hardware_uuid"));
}

HostResult<std::string> MacHost::machine_name() {
  return fail(not_yet("machine_name"));
}

HostResult<std::vector<ProcessInfo>> MacHost::processes() {
  return fail(not_yet("processes"));
}

HostResult<void> MacHost::quit_app(const std::string& /*name*/) {
  return fail(not_yet("quit_app"));
}

HostResult<HardwareHealth> MacHost::hardware_health() {
  return fail(not_yet("hardware_health"));
}

HostResult<std::vector<CrashReport>> MacHost::crash_reports() {
  return fail(not_yet("crash_reports"));
}

HostResult<HardwareInfo> MacHost::hardware_info() {
  return fail(not_yet("hardware_info"));
}

HostResult<LoadSample> MacHost::load_sample() {
  return fail(not_yet("load_sample"));
}

HostResult<std::vector<FileEntry>> MacHost::large_files() {
  return fail(not_yet("large_files"));
}

HostResult<std::string> MacHost::trash_file(const FileEntry& /*entry*/) {
  return fail(not_yet("trash_file"));
}

HostResult<void> MacHost::put_back_file(const std::string& /*from*/, const std::optional<std::string>& /*trashed*/) {
  return fail(not_yet("put_back_file"));
}

HostResult<std::optional<std::vector<DuplicateGroup>>> MacHost::find_duplicates() {
  return fail(not_yet("find_duplicates"));
}

HostResult<std::vector<DuplicateGroup>> MacHost::last_duplicates() {
  return fail(not_yet("last_duplicates"));
}

HostResult<bool> MacHost::same_content(const FileEntry& /*a*/, const FileEntry& /*b*/) {
  return fail(not_yet("same_content"));
}

HostResult<std::vector<Browser>> MacHost::open_browsers() {
  return fail(not_yet("open_browsers"));
}

HostResult<std::vector<NotifyBefore>> MacHost::block_site_notifications(Browser /*browser*/, const std::string& /*profile*/, const std::vector<std::string>& /*sites*/) {
  return fail(not_yet("block_site_notifications"));
}

HostResult<void> MacHost::restore_site_notifications(Browser /*browser*/, const std::string& /*profile*/, const std::vector<NotifyBefore>& /*before*/) {
  return fail(not_yet("restore_site_notifications"));
}

HostResult<AudioPrinterStatus> MacHost::audio_printer_status() {
  return fail(not_yet("audio_printer_status"));
}

HostResult<std::uint32_t> MacHost::cancel_print_jobs() {
  return fail(not_yet("cancel_print_jobs"));
}

HostResult<void> MacHost::print_test_text() {
  return fail(not_yet("print_test_text"));
}

HostResult<void> MacHost::set_volume(bool /*muted*/, std::uint32_t /*volume*/) {
  return fail(not_yet("set_volume"));
}

HostResult<void> MacHost::set_default_output(const std::string& /*uid*/) {
  return fail(not_yet("set_default_output"));
}

HostResult<void> MacHost::relaunch_desktop_shell() {
  return fail(not_yet("relaunch_desktop_shell"));
}

HostResult<void> MacHost::cycle_bluetooth() {
  return fail(not_yet("cycle_bluetooth"));
}

HostResult<void> MacHost::rebuild_search_database() {
  return fail(not_yet("rebuild_search_database"));
}

HostResult<void> MacHost::remove_font_caches() {
  return fail(not_yet("remove_font_caches"));
}

HostResult<void> MacHost::rebuild_app_registry() {
  return fail(not_yet("rebuild_app_registry"));
}

HostResult<DiskCheck> MacHost::verify_system_disk() {
  return fail(not_yet("verify_system_disk"));
}

}  // namespace kolvex::platform
