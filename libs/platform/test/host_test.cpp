/*
 * Checks the Host interface and its two test doubles, plus the address type that ping takes. A
 * minimal Host subclass overrides only what it must, so calls through a Host reference reach the
 * interface's own bodies and show their answers. The FakeHost tests assign callbacks to on_
 * members, call the operations and then read the log of calls that the fake keeps. The MockHost
 * test sets its expectations first and then calls through the same interface.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <kolvex/platform/host.hpp>
#include <kolvex/testsupport/fake_host.hpp>
#include <kolvex/testsupport/mock_host.hpp>

namespace kolvex::platform {
namespace {

// A text is accepted only if it is exactly four decimal numbers from 0 to 255 joined by dots, and
// an accepted address prints back as the same text. The accepted cases include both ends of the
// range.
TEST(Ipv4, ParsesOnlyStrictDottedQuads) {
  EXPECT_EQ(Ipv4::parse("192.168.1.10")->to_string(), "192.168.1.10");
  EXPECT_EQ(Ipv4::parse("0.0.0.0")->to_string(), "0.0.0.0");
  EXPECT_EQ(Ipv4::parse("255.255.255.255")->to_string(), "255.255.255.255");
  // The rejected texts cover wrong part counts, an empty part, values over 255, leading zeros,
  // signs, a hex prefix and surrounding blanks. The one with a trailing newline matters because
  // text read from a tool's output often ends that way.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.", "1.2.3.256", "01.2.3.4", " 1.2.3.4",
                          "1.2.3.4 ", "1..3.4", "+1.2.3.4", "1.2.3.4.5", "1000.2.3.4",
                          "1.2.3.-4", "0x1.2.3.4", "1.2.3.4\n", "300.1.1.1"})
    EXPECT_FALSE(Ipv4::parse(bad).has_value()) << bad;
}

// Implements only what the interface leaves abstract, so the twelve slots
// that the system lacks fall to the interface's own bodies.
class OnlyRequired final : public Host {
  // The return type carries only an error, so it converts to HostResult of void and of every value
  // type used below. The error is deliberately not unsupported: if a call landed in one of these
  // overrides, the comparison in the test would fail instead of passing by accident.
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
  // This operation returns a plain bool and has no way to report an error, so it needs a real
  // answer. The slots test reads it back at its end.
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
  // Drops the value type, so results of different types fit in one table. Success becomes an empty
  // optional, which never equals an error, so an unexpected success fails the comparison too.
  return r ? std::nullopt : std::optional(r.error());
}

// A new operation with a default body in the interface belongs in this table; one left abstract
// must be overridden in OnlyRequired, or that class no longer compiles.
TEST(Host, SlotsTheSystemLacksAnswerUnsupported) {
  OnlyRequired host;
  // Calling through the base type is how callers use a host, and it takes virtual dispatch to the
  // bodies under test.
  Host& h = host;
  // The name is there only for the failure message. The lambdas hold h by reference, so the table
  // must not outlive the host above.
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
    // Each slot runs twice, once for the error value and once for its text. The name is streamed
    // in because the loop would otherwise not tell which slot failed.
    EXPECT_EQ(call(), HostError::unsupported()) << name;
    EXPECT_EQ(call()->display(), "not supported on this platform") << name;
  }
  EXPECT_TRUE(h.admin_available());
}

using testsupport::FakeHost;
using namespace std::chrono_literals;

// Covers scripted answers, the answers given when no script is set, and the order and counting of
// logged calls.
TEST(FakeHost, AnswersAsScriptedAndUnsupportedOtherwise) {
  FakeHost fake;
  // The braces nest: the result holds a vector, which holds one Drive. Its first field is the
  // letter that is read back below.
  fake.on_volumes = [] { return HostResult<std::vector<Drive>>{{{"Macintosh HD", 10, 5, true}}}; };
  // The name goes back inside the error, so the check below also proves that the argument reached
  // the script unchanged.
  fake.on_quit_app = [](const std::string& name) -> HostResult<void> {
    return fail(HostError::not_found(name));
  };
  // The script judges its own arguments: only unmuted at 40 succeeds, so swapped or altered
  // arguments would surface as an os error.
  fake.on_set_volume = [](bool muted, std::uint32_t volume) -> HostResult<void> {
    if (muted || volume != 40) return fail(HostError::os("wrong arguments"));
    return {};
  };
  // Both names refer to one object: calls go through the interface, while scripts and the log are
  // reached through the fake.
  Host& host = fake;

  EXPECT_EQ(host.volumes()->at(0).letter, "Macintosh HD");
  EXPECT_EQ(host.quit_app("Zoom").error(), HostError::not_found("Zoom"));
  EXPECT_TRUE(host.set_volume(false, 40));
  // Neither of these two operations has a script. The first is abstract in Host and the second has
  // a body there, yet both answer unsupported and both appear in the log below.
  EXPECT_EQ(host.disk_health().error(), HostError::unsupported());
  EXPECT_EQ(host.system_file_repair_state().error(), HostError::unsupported());
  // Without a script the answer is true, the one unscripted default here that is not an error. The
  // script set next takes effect on the very next call.
  EXPECT_TRUE(host.admin_available());
  fake.on_admin_available = [] { return false; };
  EXPECT_FALSE(host.admin_available());

  // The log holds names only, in call order. Failed and unscripted calls are included, and a
  // repeated call is listed again rather than merged.
  EXPECT_EQ(fake.calls(), (std::vector<std::string>{"volumes", "quit_app", "set_volume",
                                                    "disk_health", "system_file_repair_state",
                                                    "admin_available", "admin_available"}));
  EXPECT_EQ(fake.count("admin_available"), 2u);
  // A name that was never called counts as zero, not as an error.
  EXPECT_EQ(fake.count("startup_items"), 0u);
  fake.clear_calls();
  EXPECT_TRUE(fake.calls().empty());
}

// Four threads share one fake: two make a delayed call, and two make 200 quick calls each. A lost
// log entry would show up in the exact counts.
TEST(FakeHost, ConcurrentCallsAreAllLoggedWhileOthersWait) {
  FakeHost fake;
  fake.on_boot_time = [] { return HostResult<std::uint64_t>{3600}; };
  // The delay is tied to the operation's name, so boot_time and ping are not slowed by it.
  fake.delay("load_sample", 150ms);
  constexpr int kPerThread = 200;
  const auto started = std::chrono::steady_clock::now();
  {
    // The threads live in this inner block because a jthread joins when destroyed. By the closing
    // brace all calls have ended, so the counts below are final.
    std::jthread slow_a([&] { (void)fake.load_sample(); });
    std::jthread slow_b([&] { (void)fake.load_sample(); });
    std::jthread a([&] {
      for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(fake.boot_time(), 3600u);
    });
    std::jthread b([&] {
      // There is no script for ping, so its result is an error and is ignored; only the logging
      // matters.
      for (int i = 0; i < kPerThread; ++i) (void)fake.ping(Ipv4{{127, 0, 0, 1}});
    });
  }
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(fake.count("boot_time"), static_cast<std::size_t>(kPerThread));
  EXPECT_EQ(fake.count("ping"), static_cast<std::size_t>(kPerThread));
  EXPECT_EQ(fake.count("load_sample"), 2u);
  // 2 * 200 quick calls plus 2 slow ones make 402 entries, so nothing was lost and nothing was
  // logged twice.
  EXPECT_EQ(fake.calls().size(), static_cast<std::size_t>(2 * kPerThread + 2));
  // Only a lower bound is checked. It shows that the delay was applied, while an upper bound would
  // depend on how busy the machine is.
  EXPECT_GE(took, 150ms);
}

TEST(MockHost, StandsInForEveryOperation) {
  // A strict mock fails the test on any call without an expectation. Each WillOnce also demands
  // exactly one call, which is verified when the mock is destroyed.
  testing::StrictMock<testsupport::MockHost> mock;
  EXPECT_CALL(mock, trash_app("abc"))
      .WillOnce([](const std::string&) {
        return HostResult<AppMove>{AppMove{"/Applications/X.app", "/T/X.app"}};
      });
  // This operation has a default body in Host, so getting true back shows that the mock replaces
  // that body as well.
  EXPECT_CALL(mock, extension_blocklist(Browser::brave, "id"))
      .WillOnce([](Browser, const std::string&) { return HostResult<bool>{true}; });
  Host& host = mock;
  EXPECT_EQ(host.trash_app("abc")->to, "/T/X.app");
  // The comparison is with the value inside the result. An error would compare unequal, and so
  // would a successful false.
  EXPECT_EQ(host.extension_blocklist(Browser::brave, "id"), true);
}

}  // namespace
}  // namespace kolvex::platform
