#pragma once
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <kolvex/platform/admin.hpp>
#include <kolvex/platform/audio_hardware.hpp>
#include <kolvex/platform/command_runner.hpp>
#include <kolvex/platform/host.hpp>
#include <kolvex/platform/hardware.hpp>
#include <kolvex/platform/processes.hpp>
#include <kolvex/platform/reachability.hpp>
#include <kolvex/platform/runners.hpp>
#include <kolvex/platform/sysinfo.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::platform {

// The seams MacHost reaches the system through besides tools and files. Each
// field has the real behaviour by default; tests put fakes in.
struct MacHostConfig {
  // Whether the process runs as the superuser: administrator batches then run
  // with /bin/sh instead of behind the password prompt.
  std::function<bool()> superuser = running_as_superuser;
  // Where the network probes go, and how long each of their waits lasts;
  // tests point them at servers on 127.0.0.1.
  Ipv4 dns_resolver = kPublicDnsPrimary;
  std::uint16_t dns_port = 53;
  std::string connect_test_host = std::string(kConnectTestHost);
  std::uint16_t connect_test_port = 80;
  std::chrono::milliseconds network_wait = kNetworkWait;
  // Where names resolve and connections go, for the system-resolver lookup,
  // the TCP probes and the connectivity test.
  NameLookup lookup = system_lookup;
  // Facts the file interface does not give: file flags, birth times, named
  // system values, volume capacity.
  std::shared_ptr<const SysInfo> sys = make_system_info();
  // The process's temporary folder, where the owner's temporary junk lies.
  std::function<std::string()> temp_folder = process_temp_folder;
  // The real user id whose launchd domain keeps the startup overrides.
  std::function<unsigned()> user_id = real_user_id;
  // Seconds since the Unix epoch; absent when the clock reads before it.
  std::function<std::optional<std::int64_t>()> now = unix_now;
  // The number of processors online (ps figures are per processor).
  std::function<unsigned()> online_processors = [] { return kolvex::platform::online_processors(); };
  // The one-minute load average.
  std::function<std::optional<double>()> load_average = [] { return kolvex::platform::one_minute_load(); };
  // The sound outputs.
  std::shared_ptr<const AudioHardware> audio = make_audio_hardware();
};

// The macOS implementation of Host. It keeps no state of its own: the runner,
// the paths and the seams are fixed when it is made, and every operation may
// run on any thread at any time.
class MacHost : public Host {
 public:
  MacHost(std::shared_ptr<CommandRunner> runner, SystemPaths paths, MacHostConfig config = {});

  const CommandRunner& runner() const { return *runner_; }
  const SystemPaths& paths() const { return paths_; }
  const MacHostConfig& config() const { return config_; }

  // The runners bound to this host's runner and system root.
  HostResult<std::string> run_command(const std::string& program,
                                      const std::vector<std::string>& args) const;
  HostResult<std::string> run_in_c_locale(const std::string& program, const std::string& arg) const;
  HostResult<RunOutput> run_tool(const std::string& program, const std::vector<std::string>& args,
                                 const RunOptions& options = {}) const;
  HostResult<void> run_admin_ops(std::span<const AdminOp> ops) const;
  AdminContext admin_context() const;
  // The owner's home folder (logical path), or Unsupported.
  HostResult<std::string> home_dir() const { return paths_.home(); }

  HostResult<std::vector<StartupEntry>> startup_items() override;
  HostResult<void> set_startup_item_enabled(const std::string& id, bool enabled) override;
  HostResult<std::vector<Drive>> volumes() override;
  HostResult<std::vector<DiskHealth>> disk_health() override;
  HostResult<UpdateStatus> update_status() override;
  HostResult<SecurityStatus> security_status() override;
  HostResult<std::uint64_t> boot_time() override;
  HostResult<NetworkStatus> network_status() override;
  HostResult<bool> ping(const Ipv4& address) override;
  HostResult<bool> resolves(const std::string& name, bool direct) override;
  HostResult<bool> tcp_reachable(const std::string& host, std::uint16_t port) override;
  HostResult<InternetCheck> internet_check() override;
  HostResult<void> restart_system() override;
  HostResult<void> open_settings_page(SystemPage page) override;
  HostResult<void> open_program_site(Website site) override;
  HostResult<JunkArea> junk_size(JunkKind kind) override;
  HostResult<CleanResult> clean_junk(JunkKind kind) override;
  HostResult<void> flush_dns_cache() override;
  HostResult<void> set_proxies_enabled(bool on) override;
  HostResult<std::vector<BrowserProfile>> browser_profiles() override;
  HostResult<std::vector<InstalledApp>> installed_apps() override;
  HostResult<AppMove> trash_app(const std::string& id) override;
  HostResult<void> restore_app(const std::string& from, const std::string& to) override;
  bool admin_available() override;
  HostResult<std::vector<std::string>> enable_network_services() override;
  HostResult<void> disable_network_services(const std::vector<std::string>& services) override;
  HostResult<void> renew_dhcp() override;
  HostResult<void> restart_network_services() override;
  HostResult<std::vector<DnsSetting>> set_public_dns() override;
  HostResult<void> set_dns_servers(const std::vector<DnsSetting>& settings) override;
  HostResult<std::vector<OutdatedApp>> outdated_apps() override;
  HostResult<void> upgrade_apps(const OutdatedApp& app) override;
  HostResult<std::vector<std::string>> pending_system_updates() override;
  HostResult<BackupStatus> backup_status() override;
  HostResult<std::optional<std::uint8_t>> wifi_quality() override;
  HostResult<std::string> hardware_uuid() override;
  HostResult<std::string> machine_name() override;
  HostResult<std::vector<ProcessInfo>> processes() override;
  HostResult<void> quit_app(const std::string& name) override;
  HostResult<HardwareHealth> hardware_health() override;
  HostResult<std::vector<CrashReport>> crash_reports() override;
  HostResult<HardwareInfo> hardware_info() override;
  HostResult<LoadSample> load_sample() override;
  HostResult<std::vector<FileEntry>> large_files() override;
  HostResult<std::string> trash_file(const FileEntry& entry) override;
  HostResult<void> put_back_file(const std::string& from, const std::optional<std::string>& trashed) override;
  HostResult<std::optional<std::vector<DuplicateGroup>>> find_duplicates() override;
  HostResult<std::vector<DuplicateGroup>> last_duplicates() override;
  HostResult<bool> same_content(const FileEntry& a, const FileEntry& b) override;
  HostResult<std::vector<Browser>> open_browsers() override;
  HostResult<std::vector<NotifyBefore>> block_site_notifications( Browser browser, const std::string& profile, const std::vector<std::string>& sites) override;
  HostResult<void> restore_site_notifications(Browser browser, const std::string& profile, const std::vector<NotifyBefore>& before) override;
  HostResult<AudioPrinterStatus> audio_printer_status() override;
  HostResult<std::uint32_t> cancel_print_jobs() override;
  HostResult<void> print_test_text() override;
  HostResult<void> set_volume(bool muted, std::uint32_t volume) override;
  HostResult<void> set_default_output(const std::string& uid) override;
  HostResult<void> relaunch_desktop_shell() override;
  HostResult<void> cycle_bluetooth() override;
  HostResult<void> rebuild_search_database() override;
  HostResult<void> remove_font_caches() override;
  HostResult<void> rebuild_app_registry() override;
  HostResult<DiskCheck> verify_system_disk() override;

 private:
  std::shared_ptr<CommandRunner> runner_;
  SystemPaths paths_;
  MacHostConfig config_;
};

}  // namespace kolvex::platform
