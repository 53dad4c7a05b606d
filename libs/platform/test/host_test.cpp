#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include <kolvex/platform/host.hpp>

namespace kolvex::platform {
namespace {

TEST(Ipv4, ParsesOnlyStrictDottedQuads) {
  EXPECT_EQ(Ipv4::parse("192.168.1.10")->to_string(), "192.168.1.10");
  EXPECT_EQ(Ipv4::parse("0.0.0.0")->to_string(), "0.0.0.0");
  EXPECT_EQ(Ipv4::parse("255.255.255.255")->to_string(), "255.255.255.255");
  for (const char* bad : {"", "1.2.3", "1.2.3.4.", "1.2.3.256", "01.2.3.4", " 1.2.3.4",
                          "1.2.3.4 ", "1..3.4", "+1.2.3.4", "1.2.3.4.5", "1000.2.3.4",
                          "1.2.3.-4", "0x1.2.3.4", "1.2.3.4\n", "300.1.1.1"})
    EXPECT_FALSE(Ipv4::parse(bad).has_value()) << bad;
}

// Implements only what the interface leaves abstract, so the twelve slots
// that the system lacks fall to the interface's own bodies.
class OnlyRequired final : public Host {
  static std::unexpected<HostError> no() { return fail(HostError::os("not expected")); }

 public:
  HostResult<std::vector<StartupEntry>> startup_items() override { return no(); }
  HostResult<void> set_startup_item_enabled(const std::string&, bool) override { return no(); }
  HostResult<std::vector<Drive>> volumes() override { return no(); }
  HostResult<std::vector<DiskHealth>> disk_health() override { return no(); }
  HostResult<UpdateStatus> update_status() override { return no(); }
  HostResult<SecurityStatus> security_status() override { return no(); }
  HostResult<std::uint64_t> boot_time() override { return no(); }
  HostResult<NetworkStatus> network_status() override { return no(); }
  HostResult<bool> ping(const Ipv4&) override { return no(); }
  HostResult<bool> resolves(const std::string&, bool) override { return no(); }
  HostResult<bool> tcp_reachable(const std::string&, std::uint16_t) override { return no(); }
  HostResult<InternetCheck> internet_check() override { return no(); }
  HostResult<void> restart_system() override { return no(); }
  HostResult<void> open_settings_page(SystemPage) override { return no(); }
  HostResult<void> open_program_site(Website) override { return no(); }
  HostResult<JunkArea> junk_size(JunkKind) override { return no(); }
  HostResult<CleanResult> clean_junk(JunkKind) override { return no(); }
  HostResult<void> flush_dns_cache() override { return no(); }
  HostResult<void> set_proxies_enabled(bool) override { return no(); }
  HostResult<std::vector<BrowserProfile>> browser_profiles() override { return no(); }
  HostResult<std::vector<InstalledApp>> installed_apps() override { return no(); }
  HostResult<AppMove> trash_app(const std::string&) override { return no(); }
  HostResult<void> restore_app(const std::string&, const std::string&) override { return no(); }
  bool admin_available() override { return true; }
  HostResult<std::vector<std::string>> enable_network_services() override { return no(); }
  HostResult<void> disable_network_services(const std::vector<std::string>&) override { return no(); }
  HostResult<void> renew_dhcp() override { return no(); }
  HostResult<void> restart_network_services() override { return no(); }
  HostResult<std::vector<DnsSetting>> set_public_dns() override { return no(); }
  HostResult<void> set_dns_servers(const std::vector<DnsSetting>&) override { return no(); }
  HostResult<std::vector<OutdatedApp>> outdated_apps() override { return no(); }
  HostResult<void> upgrade_apps(const OutdatedApp&) override { return no(); }
  HostResult<std::vector<std::string>> pending_system_updates() override { return no(); }
  HostResult<BackupStatus> backup_status() override { return no(); }
  HostResult<std::optional<std::uint8_t>> wifi_quality() override { return no(); }
  HostResult<std::string> hardware_uuid() override { return no(); }
  HostResult<std::string> machine_name() override { return no(); }
  HostResult<std::vector<ProcessInfo>> processes() override { return no(); }
  HostResult<void> quit_app(const std::string&) override { return no(); }
  HostResult<HardwareHealth> hardware_health() override { return no(); }
  HostResult<std::vector<CrashReport>> crash_reports() override { return no(); }
  HostResult<HardwareInfo> hardware_info() override { return no(); }
  HostResult<LoadSample> load_sample() override { return no(); }
  HostResult<std::vector<FileEntry>> large_files() override { return no(); }
  HostResult<std::string> trash_file(const FileEntry&) override { return no(); }
  HostResult<void> put_back_file(const std::string&, const std::optional<std::string>&) override {
    return no();
  }
  HostResult<std::optional<std::vector<DuplicateGroup>>> find_duplicates() override { return no(); }
  HostResult<std::vector<DuplicateGroup>> last_duplicates() override { return no(); }
  HostResult<bool> same_content(const FileEntry&, const FileEntry&) override { return no(); }
  HostResult<std::vector<Browser>> open_browsers() override { return no(); }
  HostResult<std::vector<NotifyBefore>> block_site_notifications(
      Browser, const std::string&, const std::vector<std::string>&) override {
    return no();
  }
  HostResult<void> restore_site_notifications(Browser, const std::string&,
                                              const std::vector<NotifyBefore>&) override {
    return no();
  }
  HostResult<AudioPrinterStatus> audio_printer_status() override { return no(); }
  HostResult<std::uint32_t> cancel_print_jobs() override { return no(); }
  HostResult<void> print_test_text() override { return no(); }
  HostResult<void> set_volume(bool, std::uint32_t) override { return no(); }
  HostResult<void> set_default_output(const std::string&) override { return no(); }
  HostResult<void> relaunch_desktop_shell() override { return no(); }
  HostResult<void> cycle_bluetooth() override { return no(); }
  HostResult<void> rebuild_search_database() override { return no(); }
  HostResult<void> remove_font_caches() override { return no(); }
  HostResult<void> rebuild_app_registry() override { return no(); }
  HostResult<DiskCheck> verify_system_disk() override { return no(); }
};

// The interface's own bodies answer Unsupported; anything else (a value, or
// another error) would let a caller believe the system did something.
template <class T>
std::optional<HostError> error_of(const HostResult<T>& r) {
  return r ? std::nullopt : std::optional(r.error());
}

TEST(Host, SlotsTheSystemLacksAnswerUnsupported) {
  OnlyRequired host;
  Host& h = host;
  const std::pair<const char*, std::function<std::optional<HostError>()>> slots[] = {
      {"antivirus_scan", [&] { return error_of(h.antivirus_scan()); }},
      {"create_restore_point", [&] { return error_of(h.create_restore_point()); }},
      {"boot_history", [&] { return error_of(h.boot_history()); }},
      {"startup_timings", [&] { return error_of(h.startup_timings()); }},
      {"restart_audio_service", [&] { return error_of(h.restart_audio_service()); }},
      {"reset_update_components", [&] { return error_of(h.reset_update_components()); }},
      {"set_extension_blocklist",
       [&] { return error_of(h.set_extension_blocklist(Browser::chrome, "id", true)); }},
      {"extension_blocklist",
       [&] { return error_of(h.extension_blocklist(Browser::edge, "id")); }},
      {"reset_network_stack", [&] { return error_of(h.reset_network_stack()); }},
      {"reset_app_store_cache", [&] { return error_of(h.reset_app_store_cache()); }},
      {"start_system_file_repair", [&] { return error_of(h.start_system_file_repair()); }},
      {"system_file_repair_state", [&] { return error_of(h.system_file_repair_state()); }},
  };
  for (const auto& [name, call] : slots) {
    EXPECT_EQ(call(), HostError::unsupported()) << name;
    EXPECT_EQ(call()->display(), "not supported on this platform") << name;
  }
  EXPECT_TRUE(h.admin_available());
}

}  // namespace
}  // namespace kolvex::platform
