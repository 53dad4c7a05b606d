#pragma once
// The one way from the native core to the operating system.
//
// Operations keep this order. Implementations hold no state of their own and
// must allow any operation to be called from any thread at any time: the
// interface takes no lock and serialises nothing. Arguments are borrowed from
// the caller for the length of the call; results belong to the caller.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>

namespace kolvex::platform {

class Host {
 public:
  virtual ~Host() = default;

  // 0-1 programs started at login
  virtual HostResult<std::vector<StartupEntry>> startup_items() = 0;
  virtual HostResult<void> set_startup_item_enabled(const std::string& id, bool enabled) = 0;
  // 2-6 disks, updates, protection, uptime
  virtual HostResult<std::vector<Drive>> volumes() = 0;
  virtual HostResult<std::vector<DiskHealth>> disk_health() = 0;
  virtual HostResult<UpdateStatus> update_status() = 0;
  virtual HostResult<SecurityStatus> security_status() = 0;
  // Whole seconds since the system started.
  virtual HostResult<std::uint64_t> boot_time() = 0;
  // 7-11 network probes
  virtual HostResult<NetworkStatus> network_status() = 0;
  virtual HostResult<bool> ping(const Ipv4& address) = 0;
  virtual HostResult<bool> resolves(const std::string& name, bool direct) = 0;
  virtual HostResult<bool> tcp_reachable(const std::string& host, std::uint16_t port) = 0;
  virtual HostResult<InternetCheck> internet_check() = 0;
  // 12-14 restart, settings pages, web pages
  virtual HostResult<void> restart_system() = 0;
  virtual HostResult<void> open_settings_page(SystemPage page) = 0;
  virtual HostResult<void> open_program_site(Website site) = 0;
  // 15-16 junk
  virtual HostResult<JunkArea> junk_size(JunkKind kind) = 0;
  virtual HostResult<CleanResult> clean_junk(JunkKind kind) = 0;
  // 17-18
  virtual HostResult<void> flush_dns_cache() = 0;
  virtual HostResult<void> set_proxies_enabled(bool on) = 0;
  // 19-22 browsers and applications
  virtual HostResult<std::vector<BrowserProfile>> browser_profiles() = 0;
  virtual HostResult<std::vector<InstalledApp>> installed_apps() = 0;
  virtual HostResult<AppMove> trash_app(const std::string& id) = 0;
  virtual HostResult<void> restore_app(const std::string& from, const std::string& to) = 0;
  // 23 true: the scan found threats
  virtual HostResult<bool> antivirus_scan() { return fail(HostError::unsupported()); }
  // 24 cannot fail
  virtual bool admin_available() = 0;
  // 25
  virtual HostResult<void> create_restore_point() { return fail(HostError::unsupported()); }
  // 26-31 network changes, each one privileged batch
  virtual HostResult<std::vector<std::string>> enable_network_services() = 0;
  virtual HostResult<void> disable_network_services(const std::vector<std::string>& services) = 0;
  virtual HostResult<void> renew_dhcp() = 0;
  virtual HostResult<void> restart_network_services() = 0;
  // Answers the settings as they were before the change.
  virtual HostResult<std::vector<DnsSetting>> set_public_dns() = 0;
  virtual HostResult<void> set_dns_servers(const std::vector<DnsSetting>& settings) = 0;
  // 32-33 application updates, one app per upgrade call
  virtual HostResult<std::vector<OutdatedApp>> outdated_apps() = 0;
  virtual HostResult<void> upgrade_apps(const OutdatedApp& app) = 0;
  // 34-38
  virtual HostResult<std::vector<std::string>> pending_system_updates() = 0;
  virtual HostResult<BackupStatus> backup_status() = 0;
  // Signal quality in percent.
  virtual HostResult<std::optional<std::uint8_t>> wifi_quality() = 0;
  virtual HostResult<std::string> hardware_uuid() = 0;
  virtual HostResult<std::string> machine_name() = 0;
  // 39-40 running programs
  virtual HostResult<std::vector<ProcessInfo>> processes() = 0;
  virtual HostResult<void> quit_app(const std::string& name) = 0;
  // 41-44 hardware, stability, load
  virtual HostResult<HardwareHealth> hardware_health() = 0;
  virtual HostResult<std::vector<CrashReport>> crash_reports() = 0;
  virtual HostResult<HardwareInfo> hardware_info() = 0;
  virtual HostResult<LoadSample> load_sample() = 0;
  // 45-46
  virtual HostResult<std::vector<BootTime>> boot_history() { return fail(HostError::unsupported()); }
  virtual HostResult<std::vector<StartupTiming>> startup_timings() {
    return fail(HostError::unsupported());
  }
  // 47-52 files
  virtual HostResult<std::vector<FileEntry>> large_files() = 0;
  // Answers the file's new path in the Trash.
  virtual HostResult<std::string> trash_file(const FileEntry& entry) = 0;
  virtual HostResult<void> put_back_file(const std::string& from,
                                         const std::optional<std::string>& trashed) = 0;
  // Absent: the search was stopped.
  virtual HostResult<std::optional<std::vector<DuplicateGroup>>> find_duplicates() = 0;
  virtual HostResult<std::vector<DuplicateGroup>> last_duplicates() = 0;
  virtual HostResult<bool> same_content(const FileEntry& a, const FileEntry& b) = 0;
  // 53-55 browsers
  virtual HostResult<std::vector<Browser>> open_browsers() = 0;
  // Answers what it changed, to be handed back to restore_site_notifications.
  virtual HostResult<std::vector<NotifyBefore>> block_site_notifications(
      Browser browser, const std::string& profile, const std::vector<std::string>& sites) = 0;
  virtual HostResult<void> restore_site_notifications(Browser browser, const std::string& profile,
                                                      const std::vector<NotifyBefore>& before) = 0;
  // 56-61 printing and sound
  virtual HostResult<AudioPrinterStatus> audio_printer_status() = 0;
  // Answers the number of jobs removed.
  virtual HostResult<std::uint32_t> cancel_print_jobs() = 0;
  virtual HostResult<void> restart_audio_service() { return fail(HostError::unsupported()); }
  virtual HostResult<void> print_test_text() = 0;
  // volume 0 to 100
  virtual HostResult<void> set_volume(bool muted, std::uint32_t volume) = 0;
  virtual HostResult<void> set_default_output(const std::string& uid) = 0;
  // 62-67 repairs
  virtual HostResult<void> relaunch_desktop_shell() = 0;
  virtual HostResult<void> cycle_bluetooth() = 0;
  virtual HostResult<void> rebuild_search_database() = 0;
  virtual HostResult<void> remove_font_caches() = 0;
  virtual HostResult<void> rebuild_app_registry() = 0;
  virtual HostResult<DiskCheck> verify_system_disk() = 0;
  // 68-74 only where the system has them
  virtual HostResult<void> reset_update_components() { return fail(HostError::unsupported()); }
  virtual HostResult<void> set_extension_blocklist(Browser /*browser*/, const std::string& /*id*/,
                                                   bool /*blocked*/) {
    return fail(HostError::unsupported());
  }
  // true: the id is on the browser's block list
  virtual HostResult<bool> extension_blocklist(Browser /*browser*/, const std::string& /*id*/) {
    return fail(HostError::unsupported());
  }
  virtual HostResult<void> reset_network_stack() { return fail(HostError::unsupported()); }
  virtual HostResult<void> reset_app_store_cache() { return fail(HostError::unsupported()); }
  virtual HostResult<void> start_system_file_repair() { return fail(HostError::unsupported()); }
  virtual HostResult<RepairState> system_file_repair_state() {
    return fail(HostError::unsupported());
  }
};

}  // namespace kolvex::platform
