/*
 * Runs the two commands scan and topic_check against a scripted FakeHost and checks the JSON they
 * return, the progress events they send and the way they fail. Setup functions script whole
 * computers: mac_basics fills in the common answers, and the others call it first and then replace
 * single handlers. The report tests compare the result with JSON fixtures read from disk, the
 * others look at single fields, events or error texts. The host records the operations called on
 * it, which lets a test prove that a probe did not run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <kolvex/core/checks.hpp>
#include <kolvex/testsupport/fake_host.hpp>

namespace kolvex::core {
namespace {

using namespace kolvex::platform;
using testsupport::FakeHost;

constexpr std::uint64_t GB = 1'000'000'000;
constexpr std::uint64_t day = 86'400;

// What a Mac answers: one system drive, no startup timings (Unsupported),
// no publisher, no definitions age, no other protection product.
void mac_basics(FakeHost& h, std::uint64_t total, std::uint64_t free) {
  // The sizes are captured by value because the handler runs after this function has returned and
  // its parameters are gone.
  h.on_volumes = [=] { return std::vector<Drive>{{"Macintosh HD", total, free, true}}; };
  h.on_disk_health = [] { return std::vector<DiskHealth>{{"APPLE SSD AP0512Q", true}}; };
  h.on_junk_size = [](JunkKind) -> HostResult<JunkArea> { return JunkArea{0, 0}; };
  h.on_admin_available = [] { return true; };
  h.on_update_status = [] { return UpdateStatus{12, false}; };
  h.on_security_status = [] { return SecurityStatus{true, true, std::nullopt, {}}; };
  h.on_installed_apps = [] { return std::vector<InstalledApp>{}; };
  h.on_boot_time = []() -> HostResult<std::uint64_t> { return 2 * day + 3600; };
  h.on_startup_items = [] {
    return std::vector<StartupEntry>{
        {"LA:com.dropbox.DropboxMacUpdate.agent", "DropboxMacUpdate", std::nullopt, false, true},
        {"LA:com.kolvex.agent", "Kolvex", std::nullopt, false, true}};
  };
  h.on_browser_profiles = [] {
    BrowserProfile chrome;
    chrome.browser = Browser::chrome;
    chrome.profile = "Default";
    chrome.search_host = "www.google.com";
    chrome.extensions = {{"aapbdbdomjkkjkaonfhkkikfgjllcleb", "Google Translate", true, true,
                          true, false}};
    chrome.notify_sites = {"https://mail.google.com:443,*"};
    BrowserProfile safari;
    safari.browser = Browser::safari;
    safari.profile = ".";
    return std::vector<BrowserProfile>{chrome, safari};
  };
}

void healthy_mac(FakeHost& h) { mac_basics(h, 500 * GB, 310 * GB); }

void full_disk_with_junk(FakeHost& h) {
  mac_basics(h, 256 * GB, 1'500'000'000);
  // Three kinds report sizes, 3.2 + 1.8 + 12 = 17 GB, while crash_dumps fails. A kind that fails
  // is dropped on its own, so the others still reach the report.
  h.on_junk_size = [](JunkKind k) -> HostResult<JunkArea> {
    switch (k) {
      case JunkKind::user_temp: return JunkArea{3'200'000'000, 5120};
      case JunkKind::browser_cache: return JunkArea{1'800'000'000, 20480};
      case JunkKind::crash_dumps: return fail(HostError::os("Permission denied (os error 13)"));
      case JunkKind::recycle_bin: return JunkArea{12'000'000'000, 310};
      default: return JunkArea{0, 0};
    }
  };
  h.on_disk_health = [] { return std::vector<DiskHealth>{{"APPLE HDD ST1000DM003", false}}; };
  // 23 * 86,400 + 7,200 = 1,994,400 seconds, which is 23 whole days.
  h.on_boot_time = []() -> HostResult<std::uint64_t> { return 23 * day + 7200; };
  h.on_update_status = [] { return UpdateStatus{95, false}; };
}

void adware_laden(FakeHost& h) {
  // This has to come first: it assigns the same handlers, so calling it after the lines below
  // would put the plain answers back.
  mac_basics(h, 500 * GB, 120 * GB);
  h.on_security_status = [] { return SecurityStatus{true, false, std::nullopt, {}}; };
  h.on_startup_items = [] {
    return std::vector<StartupEntry>{
        {"LA:com.valvesoftware.steam", "Steam", std::nullopt, false, true},
        {"LA:com.spotify.webhelper", "Spotify", std::nullopt, false, true},
        {"LA:us.zoom.updater", "zoom.us updater", std::nullopt, true, true},
        {"LA:com.searchbaron.agent", "SearchBaron", std::nullopt, false, true},
        {"LA:com.mackeeper.AdwareAgent", "MacKeeper Helper", std::nullopt, true, true},
        {"LA:com.hp.devicemonitor", "HP Device Monitor", std::nullopt, false, true},
        {"LA:com.microsoft.teams.TeamsUpdaterDaemon", "Microsoft Teams Updater", std::nullopt,
         false, false},
        {"LA:com.google.keystone.agent", "Google Drive Updater", std::nullopt, false, true}};
  };
  h.on_admin_available = [] { return false; };
  h.on_installed_apps = [] {
    // By the rules tested for collect_new_apps, a limit of 14 days and no Microsoft publisher,
    // only the entries aged 2 and 9 days pass.
    return std::vector<InstalledApp>{
        {"6c1f0a3e5b2d4c71", "Smart Mac Booster", std::nullopt, 2},
        {"a93b7e01c2d44f58", "Microsoft Word", "Microsoft Corporation", 1},
        {"0f4e2d6c8a1b3957", "Coupon Finder", std::nullopt, 9},
        {"d2c4e6f8a0b1c3d5", "Keynote", std::nullopt, 30},
        {"e1d3c5b7a9f0e2d4", "Pages", std::nullopt, 31},
        {"b5a7c9e1d3f5a7c9", "Numbers", std::nullopt, std::nullopt}};
  };
  h.on_browser_profiles = [] {
    BrowserProfile chrome;
    chrome.browser = Browser::chrome;
    chrome.profile = "Default";
    chrome.search_host = "search.searchbaron.com";
    chrome.extensions = {
        {"kbfnbcaeplbcioakkpcpgfkobkghlhen", "Grammarly", true, true, true, false},
        {"pkgccpejnmalmdinmhkkfafefagiiiad", "Coupon Finder", true, false, true, true},
        {"mpbjkejclgfgadiemmefgebjfooflfhl", "Search Baron", true, false, true, true}};
    chrome.notify_sites = {"https://mail.google.com:443,*", "https://news-alerts.example:443,*",
                           "https://prize-winner.example:443,*"};
    BrowserProfile firefox;
    firefox.browser = Browser::firefox;
    firefox.profile = "x8k2q1.default-release";
    firefox.extensions = {{"coupons@finder", "Coupon Finder", true, false, true, false}};
    firefox.notify_sites = {"https://web.whatsapp.com", "https://click-allow.example"};
    return std::vector<BrowserProfile>{chrome, firefox};
  };
}

std::string fixture(const std::string& name) {
  // KOLVEX_FIXTURES must yield a directory path. A file that cannot be opened is not reported
  // here: the result is an empty string, on which compact then throws a parse error.
  std::ifstream in(std::string(KOLVEX_FIXTURES) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Expected texts are kept pretty-printed; compared as compact JSON with the
// key order of the file.
std::string compact(const std::string& text) {
  // ordered_json keeps the keys as they stand in the text, whereas plain nlohmann::json would sort
  // them and hide a change of order in the report.
  return nlohmann::ordered_json::parse(text).dump();
}

std::vector<std::string> event_payloads(const RecordingSink& sink, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : sink.events()) {
    EXPECT_EQ(e.name, name);
    out.push_back(e.payload.get<std::string>());
  }
  // Probes run on threads of their own and finish in varying order, so the payloads are sorted.
  // Duplicates are kept, so an event sent twice makes the list differ from the expected one.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Checks, WholeReportsForTypicalComputers) {
  struct Case {
    const char* fixture;
    void (*computer)(FakeHost&);
    std::optional<std::string> topic;  // none: the full check
  };
  const Case cases[] = {
      {"scan_healthy_mac.json", healthy_mac, std::nullopt},
      {"scan_full_disk.json", full_disk_with_junk, std::nullopt},
      {"scan_adware.json", adware_laden, std::nullopt},
      {"topic_disk_full_disk.json", full_disk_with_junk, "disk"},
      {"topic_slow_full_disk.json", full_disk_with_junk, "slow"},
      {"topic_adware_adware.json", adware_laden, "adware"},
      {"topic_slow_adware.json", adware_laden, "slow"},
      {"topic_all_healthy_mac.json", healthy_mac, "all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    FakeHost h;
    c.computer(h);
    RecordingSink sink;
    auto got = c.topic ? topic_check(*c.topic, h, false, sink) : scan(h, false, sink);
    ASSERT_TRUE(got) << got.error();
    // Compares text rather than JSON values, so key order and number format count too. The
    // indented dump is only for the failure message.
    EXPECT_EQ(got->dump(), compact(fixture(c.fixture))) << got->dump(2);
  }
}

TEST(Checks, EventsOnePerProbeUnderTheCheckName) {
  struct Case {
    std::optional<std::string> topic;
    std::string event;
    std::vector<std::string> probes;  // sorted
  };
  const Case cases[] = {
      {std::nullopt, "scan-step",
       {"browsers", "disk", "security", "startup", "updates", "uptime"}},
      {"disk", "topic-step", {"disk"}},
      {"slow", "topic-step", {"disk", "startup", "updates", "uptime"}},
      {"adware", "topic-step", {"browsers", "security"}},
      {"all", "topic-step", {"browsers", "disk", "security", "startup", "updates", "uptime"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic.value_or("scan"));
    FakeHost h;
    healthy_mac(h);
    RecordingSink sink;
    auto got = c.topic ? topic_check(*c.topic, h, true, sink) : scan(h, true, sink);
    ASSERT_TRUE(got) << got.error();
    // The third argument of both commands comes back as the demo field.
    EXPECT_EQ((*got)["demo"], true);
    EXPECT_EQ(event_payloads(sink, c.event), c.probes);
  }
}

TEST(Checks, DiskTopicRunsOnlyTheDiskProbe) {
  FakeHost h;
  // This computer has something to show in every area, so an empty area in the result proves that
  // its probe did not run rather than that it found nothing.
  adware_laden(h);
  RecordingSink sink;
  auto got = topic_check("disk", h, false, sink);
  ASSERT_TRUE(got);
  for (const auto& call : h.calls()) {
    EXPECT_TRUE(call == "volumes" || call == "disk_health" || call == "junk_size") << call;
  }
  const auto& j = *got;
  EXPECT_EQ(j["startup"].dump(), "[]");
  EXPECT_TRUE(j["uptime_days"].is_null());
  EXPECT_TRUE(j["security"].is_null());
  EXPECT_EQ(j["browsers"].dump(), "[]");
  EXPECT_EQ(j["recent_apps"].dump(), "[]");
  EXPECT_EQ(j["new_apps"].dump(), "[]");
  EXPECT_EQ(j["defender_scan"], false);
}

TEST(Checks, UptimeDaysAndSystemDrive) {
  struct Case {
    std::uint64_t uptime;
    std::uint64_t days;
  };
  // Whole days are cut, not rounded: 86,399 seconds, one short of a day, still give 0, and 86,400
  // give 1.
  for (auto c : {Case{86'399, 0}, Case{86'400, 1}, Case{0, 0}}) {
    FakeHost h;
    healthy_mac(h);
    h.on_boot_time = [c]() -> HostResult<std::uint64_t> { return c.uptime; };
    // A drive is there, but its last field is false, so none qualifies as system_drive. The topic
    // slow runs both the disk and the uptime probe, so one call covers both fields.
    h.on_volumes = [] { return std::vector<Drive>{{"Backup", 100, 50, false}}; };
    NullSink sink;
    auto got = topic_check("slow", h, false, sink);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["uptime_days"], c.days);
    EXPECT_TRUE((*got)["system_drive"].is_null());
  }
}

TEST(Checks, UnknownTopicIsRefusedBeforeAnyProbe) {
  // Topics are matched exactly: "Disk" fails on its capital and "all " on its trailing space. The
  // host gets no handlers, as a refused topic must not get as far as asking it.
  for (std::string bad : {"", "Disk", "network", "all "}) {
    FakeHost h;
    RecordingSink sink;
    auto got = topic_check(bad, h, false, sink);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "invalid args `topic` for command `topic_check`: unknown variant `" +
                               bad + "`, expected one of `disk`, `slow`, `adware`, `all`");
    EXPECT_TRUE(h.calls().empty());
    EXPECT_TRUE(sink.events().empty());
  }
}

// Fails by exception, where RefusingSink fails by its return value; a caller of emit has to cope
// with both.
class ThrowingSink final : public EventSink {
 public:
  std::expected<void, std::string> emit(const std::string&, const nlohmann::ordered_json&) override {
    throw std::runtime_error("listener gone");
  }
};

class RefusingSink final : public EventSink {
 public:
  std::expected<void, std::string> emit(const std::string&, const nlohmann::ordered_json&) override {
    return std::unexpected(std::string("no window"));
  }
};

// Progress events are a side channel. Here scan meets the exception and topic_check the returned
// error, and both still give a report.
TEST(Checks, EventsThatCannotBeSentDoNotStopTheCheck) {
  FakeHost h;
  healthy_mac(h);
  ThrowingSink throwing;
  RefusingSink refusing;
  EXPECT_TRUE(scan(h, false, throwing));
  EXPECT_TRUE(topic_check("all", h, false, refusing));
}

TEST(Checks, AFaultyProbeFailsTheCommandWithItsText) {
  FakeHost h;
  healthy_mac(h);
  // The throw happens in the security probe, after its security_status call. That probe never
  // reaches its event, which leaves 6 - 1 = 5, and the exception's own text is replaced by a fixed
  // one.
  h.on_installed_apps = []() -> HostResult<std::vector<InstalledApp>> {
    throw std::bad_alloc();
  };
  RecordingSink sink;
  auto got = scan(h, false, sink);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "a scoped thread panicked");
  EXPECT_EQ(sink.events().size(), 5u);  // the other probes' events stay sent
  // The topic adware runs the security probe too and so fails the same way. The sink is reused, so
  // its events had to be counted before this call.
  auto topic = topic_check("adware", h, false, sink);
  ASSERT_FALSE(topic);
  EXPECT_EQ(topic.error(), "a scoped thread panicked");
  // A topic that does not run the faulty probe answers normally.
  EXPECT_TRUE(topic_check("disk", h, false, sink));
}

TEST(Checks, FailedProbesLeaveTheirAreasOut) {
  FakeHost h;
  healthy_mac(h);
  // A returned error, unlike a thrown one, does not fail the command. The disk area drops out of
  // "fine" although disk_health still answers, and all six events are sent, since a probe with a
  // failed operation still counts as finished.
  h.on_volumes = [] { return fail(HostError::os("statfs failed")); };
  h.on_security_status = [] { return fail(HostError::unsupported()); };
  RecordingSink sink;
  auto got = scan(h, false, sink);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["fine"].dump(), R"(["startup","updates","browsers"])");
  EXPECT_EQ((*got)["defender_scan"], false);
  EXPECT_EQ(sink.events().size(), 6u);
}

}  // namespace
}  // namespace kolvex::core
