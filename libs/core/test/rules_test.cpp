#include <gtest/gtest.h>

#include <limits>

#include <kolvex/core/rules.hpp>

namespace kolvex::core {
namespace {

using nlohmann::json;
using platform::Browser;
using platform::BrowserProfile;
using platform::Drive;
using platform::Extension;
using platform::JunkArea;
using platform::JunkKind;
using platform::StartupEntry;
using platform::StartupTiming;

constexpr std::uint64_t GB = 1'000'000'000;
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

const StartupCatalog& catalog() {
  static const StartupCatalog c = *load_catalog();
  return c;
}

std::vector<Finding> run(const ProbeReport& r) { return evaluate_rules(r, catalog().entries); }

std::optional<Finding> find(const std::vector<Finding>& fs, std::string_view id) {
  for (const auto& f : fs) {
    if (f.id == id) return f;
  }
  return std::nullopt;
}

std::vector<std::string> ids(const std::vector<Finding>& fs) {
  std::vector<std::string> out;
  for (const auto& f : fs) out.push_back(f.id);
  return out;
}

ProbeReport disk(std::uint64_t total, std::uint64_t free, std::vector<JunkPair> junk = {},
                 std::string letter = "Macintosh HD") {
  ProbeReport r;
  r.drives = std::vector<Drive>{{std::move(letter), total, free, true}};
  r.junk = std::move(junk);
  return r;
}

TEST(Rules, EmptyReportGivesNothing) {
  ProbeReport r;
  EXPECT_TRUE(run(r).empty());
  EXPECT_TRUE(fine_areas(r, {}).empty());
}

TEST(Rules, DiskSpace) {
  struct Case {
    const char* what;
    ProbeReport r;
    std::string want;  // the disk finding as JSON, or "" for none
  };
  const std::vector<JunkPair> temp600 = {{JunkKind::user_temp, {600'000'000, 10}},
                                         {JunkKind::browser_cache, {0, 0}}};
  const std::vector<JunkPair> mixed = {{JunkKind::user_temp, {2 * GB, 1}},
                                       {JunkKind::browser_cache, {3 * GB, 1}},
                                       {JunkKind::recycle_bin, {9 * GB, 1}},
                                       {JunkKind::previous_windows, {9 * GB, 1}}};
  const Case cases[] = {
      {"8 percent free", disk(500 * GB, 40 * GB),
       R"({"id":"disk_low","severity":"slows_pc","title_key":"finding.disk_low.title","body_key":"finding.disk_low.body","args":{"drive":"Macintosh HD","free_gb":40},"recipe_id":null,"params":{}})"},
      {"under 2 GB", disk(500 * GB, 1'999'999'999), "urgent"},
      {"exactly 10 GB at 50 percent", disk(20 * GB, 10 * GB), ""},
      {"absolute limit alone", disk(50 * GB, 9'999'999'999), "slows_pc"},
      {"share limit exactly 10 percent", disk(200 * GB, 20 * GB), ""},
      {"share just under 10 percent", disk(200 * GB + 1, 20 * GB), "slows_pc"},
      {"letter with colons", disk(500 * GB, 1 * GB, {}, "C::"),
       R"({"id":"disk_low","severity":"urgent","title_key":"finding.disk_low.title","body_key":"finding.disk_low.body","args":{"drive":"C","free_gb":1},"recipe_id":null,"params":{}})"},
      {"trash only never counts", disk(500 * GB, 1 * GB, {{JunkKind::recycle_bin, {5 * GB, 3}}}),
       "urgent"},
      {"small temp junk on a low disk", disk(500 * GB, 1 * GB, temp600),
       R"({"id":"disk_low","severity":"urgent","title_key":"finding.disk_low.title","body_key":"finding.disk_low.body","args":{"clean_bytes":600000000,"drive":"Macintosh HD","free_gb":1},"recipe_id":"free_disk_space","params":{"areas":["user_temp"],"bytes":600000000}})"},
      {"small temp junk on a healthy disk", disk(500 * GB, 400 * GB, temp600), ""},
      {"junk on a healthy disk", disk(500 * GB, 400 * GB, mixed),
       R"({"id":"junk_files","severity":"suggestion","title_key":"finding.junk_files.title","body_key":"finding.junk_files.body","args":{"clean_bytes":5000000000},"recipe_id":"free_disk_space","params":{"areas":["user_temp","browser_cache"],"bytes":5000000000}})"},
      // Foreign figures near the limits must not wrap around.
      {"free above total", disk(10 * GB, u64_max), ""},
      {"huge total, nothing free", disk(u64_max, 0), "urgent"},
      {"huge total, huge free", disk(u64_max, u64_max / 2), ""},
      {"junk sum past the u64 maximum",
       disk(500 * GB, 400 * GB,
            {{JunkKind::user_temp, {u64_max, 1}}, {JunkKind::browser_cache, {u64_max, 1}}}),
       R"({"id":"junk_files","severity":"suggestion","title_key":"finding.junk_files.title","body_key":"finding.junk_files.body","args":{"clean_bytes":100000000000000},"recipe_id":"free_disk_space","params":{"areas":["user_temp","browser_cache"],"bytes":100000000000000}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto fs = run(c.r);
    auto f = find(fs, "disk_low");
    if (!f) f = find(fs, "junk_files");
    if (c.want.empty()) {
      EXPECT_FALSE(f.has_value());
    } else if (c.want.front() == '{') {
      ASSERT_TRUE(f.has_value());
      EXPECT_EQ(to_json(*f).dump(), c.want);
    } else {
      ASSERT_TRUE(f.has_value());
      EXPECT_EQ(to_name(f->severity), c.want);
    }
  }
}

TEST(Rules, DiskSpaceLooksOnlyAtTheFirstSystemDriveWithASize) {
  ProbeReport r;
  r.drives = std::vector<Drive>{{"Data", 500 * GB, 1 * GB, false},
                                {"Empty", 0, 0, true},
                                {"Macintosh HD", 500 * GB, 300 * GB, true},
                                {"Later", 500 * GB, 1 * GB, true}};
  EXPECT_TRUE(run(r).empty());
  r.drives = std::vector<Drive>{{"Empty", 0, 0, true}};
  EXPECT_TRUE(run(r).empty());
}

TEST(Rules, FailingDisksIgnoreUnknownHealth) {
  ProbeReport r;
  r.disk_health = std::vector<platform::DiskHealth>{
      {"Disk A", false}, {"Disk B", std::nullopt}, {"Disk C", true}, {"Disk D", false}};
  auto f = find(run(r), "disk_failing");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->args.dump(), R"({"disks":["Disk A","Disk D"]})");
  r.disk_health = std::vector<platform::DiskHealth>{{"Disk B", std::nullopt}};
  EXPECT_TRUE(run(r).empty());
}

StartupEntry se(std::string name, bool enabled = true, bool admin = false) {
  return {"LA:" + name, name, std::nullopt, admin, enabled};
}

TEST(Rules, StartupCountForm) {
  auto report = [](std::vector<StartupEntry> e, bool admin = false) {
    ProbeReport r;
    r.startup = std::move(e);
    r.admin_available = admin;
    return r;
  };
  const std::vector<StartupEntry> five = {se("Steam"), se("Discord"), se("Spotify"), se("Zoom"),
                                          se("Widget")};
  auto six = five;
  six.push_back(se("Skype", true, true));
  auto with_ignored = five;
  with_ignored.push_back(se("Teams", false));     // disabled
  with_ignored.push_back(se("Dropbox"));          // essential
  std::vector<StartupEntry> unknown6;
  for (int i = 0; i < 6; ++i) unknown6.push_back(se("Widget" + std::to_string(i)));

  struct Case {
    const char* what;
    ProbeReport r;
    std::string want;  // args and params, or "" for no finding
  };
  const Case cases[] = {
      {"five candidates", report(five), ""},
      {"disabled and essential never count", report(with_ignored), ""},
      {"six, admin entry left out", report(six),
       R"({"count":6,"selected":4} disable_startup_items {"items":["LA:Steam","LA:Discord","LA:Spotify","LA:Zoom"]})"},
      {"six, admin available", report(six, true),
       R"({"count":6,"selected":5} disable_startup_items {"items":["LA:Steam","LA:Discord","LA:Spotify","LA:Zoom","LA:Skype"]})"},
      {"six unknown", report(unknown6), R"({"count":6,"selected":0} - {})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = find(run(c.r), "startup_many");
    if (c.want.empty()) {
      EXPECT_FALSE(f.has_value());
      continue;
    }
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->title_key, "finding.startup_many.title");
    EXPECT_EQ(f->severity, Severity::slows_pc);
    EXPECT_EQ(f->args.dump() + " " + f->recipe_id.value_or("-") + " " + f->params.dump(), c.want);
  }
}

TEST(Rules, StartupSlowForm) {
  ProbeReport r;
  r.startup = std::vector<StartupEntry>{se("Steam"),       se("Widget Pro", true, true),
                                        se("Spotify"),     se("Zoom"),
                                        se("Discord"),     se("OneDrive"),
                                        se("Skype", false)};
  r.startup_timings = std::vector<StartupTiming>{
      {"steam.exe", std::nullopt, 4},   {"steamwebhelper.exe", std::nullopt, 9},
      {"WidgetPro.exe", std::nullopt, 9}, {"spotify.exe", std::nullopt, 2},
      {"zoom.exe", std::nullopt, 3},    {"discord.exe", std::nullopt, 1},
      {"OneDrive.exe", std::nullopt, 30}, {"Skype.exe", std::nullopt, 30},
  };
  auto f = find(run(r), "startup_many");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->title_key, "finding.startup_many.title_slow");
  // Steam's best timing is 9; "Widget Pro" ties and keeps its place after
  // Steam; Spotify at 2 seconds is not slow; essential and disabled entries
  // never count.
  EXPECT_EQ(f->args.dump(), R"({"count":3,"names":"Steam, Widget Pro, Zoom","secs":9,"selected":2})");
  EXPECT_EQ(f->params.dump(), R"({"items":["LA:Steam","LA:Zoom"]})");

  r.admin_available = true;
  f = find(run(r), "startup_many");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->params.dump(), R"({"items":["LA:Steam","LA:Widget Pro","LA:Zoom"]})");

  // Nothing above 2 seconds: no finding, even with many candidates.
  r.startup_timings = std::vector<StartupTiming>{{"steam.exe", std::nullopt, 2}};
  EXPECT_FALSE(find(run(r), "startup_many"));
}

TEST(Rules, StartupRecipeNeverExceedsWhatItsRecipeAccepts) {
  ProbeReport r;
  r.startup.emplace();
  for (int i = 0; i < 30; ++i) r.startup->push_back(se("Steam " + std::to_string(i)));
  r.startup->insert(r.startup->begin() + 1,
                    StartupEntry{"LA:steam." + std::string(400, 'x'), "Steam long", {}, false, true});
  auto f = find(run(r), "startup_many");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->args["count"], 31);
  EXPECT_EQ(f->args["selected"], 20);
  ASSERT_EQ(f->params["items"].size(), 20u);
  EXPECT_EQ(f->params["items"][0], "LA:Steam 0");
  EXPECT_EQ(f->params["items"][1], "LA:Steam 1");  // the over-long id was left out
  EXPECT_EQ(f->params["items"][19], "LA:Steam 19");
}

TEST(Rules, RestartUpdatesAndAntivirus) {
  struct Case {
    const char* what;
    ProbeReport r;
    std::string want;  // "id severity args" of every finding, joined by "; "
  };
  auto uptime = [](std::optional<std::uint64_t> secs, bool pending = false,
                   std::optional<std::uint32_t> days = std::nullopt) {
    ProbeReport r;
    r.uptime_secs = secs;
    if (pending || days) r.updates = platform::UpdateStatus{days, pending};
    return r;
  };
  auto security = [](bool on, bool rt, std::optional<std::uint32_t> age,
                     std::vector<std::string> others = {}) {
    ProbeReport r;
    r.security = platform::SecurityStatus{on, rt, age, std::move(others)};
    return r;
  };
  const Case cases[] = {
      {"seven days exactly", uptime(604'800), ""},
      {"just over seven days", uptime(604'801),
       R"(restart_needed suggestion {"update_waiting":false,"uptime_days":7})"},
      {"update waiting, uptime unknown", uptime(std::nullopt, true),
       R"(restart_needed suggestion {"update_waiting":true,"uptime_days":null})"},
      {"30 days", uptime(std::nullopt, false, 30), ""},
      {"31 days", uptime(std::nullopt, false, 31), R"(updates_old suggestion {"days":31})"},
      {"90 days", uptime(std::nullopt, false, 90), R"(updates_old suggestion {"days":90})"},
      {"91 days", uptime(std::nullopt, false, 91), R"(updates_old security {"days":91})"},
      {"definitions 3 days", security(true, true, 3), ""},
      {"definitions 4 days", security(true, true, 4),
       R"(antivirus_outdated suggestion {"days":4})"},
      {"real-time off", security(true, false, std::nullopt), "antivirus_off security {}"},
      {"all off", security(false, false, 10), "antivirus_off security {}"},
      {"other product", security(false, false, 10, {"Other AV"}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got;
    for (const auto& f : run(c.r)) {
      if (!got.empty()) got += "; ";
      got += f.id + " " + std::string(to_name(f.severity)) + " " + f.args.dump();
    }
    EXPECT_EQ(got, c.want);
  }
}

BrowserProfile bp(Browser b, std::string name) {
  BrowserProfile p;
  p.browser = b;
  p.profile = std::move(name);
  return p;
}

Extension ext(std::string name, bool enabled = true, bool store = false, bool all = true) {
  return {"id-" + name, std::move(name), enabled, store, all, false};
}

TEST(Rules, NotificationSitesAreCappedAndKeepOnlyAcceptableItems) {
  ProbeReport r;
  auto p = bp(Browser::chrome, "Default");
  for (int i = 0; i < 150; ++i) {
    p.notify_sites.push_back("https://s" + std::to_string(i) + ".example:443,*");
  }
  p.notify_sites.insert(p.notify_sites.begin() + 1, "https://" + std::string(500, 'a') + ".example");
  p.notify_sites.insert(p.notify_sites.begin(), "https://mail.google.com:443,*");
  // Items the fix would refuse whole: control characters in the site or the
  // profile's name, text that is not UTF-8.
  p.notify_sites.insert(p.notify_sites.begin() + 1, "https://a\x01" "b.example");
  p.notify_sites.insert(p.notify_sites.begin() + 1, "https://c\xC2\x85" "d.example");
  p.notify_sites.insert(p.notify_sites.begin() + 1, "https://e\xFF" "f.example");
  auto tabbed = bp(Browser::firefox, "odd\tname");
  tabbed.notify_sites = {"https://t.example"};
  r.browsers = std::vector<BrowserProfile>{tabbed, p};
  auto f = find(run(r), "notify_sites");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->args.dump(), R"({"count":100})");
  EXPECT_EQ(f->recipe_id, "block_notifications");
  ASSERT_EQ(f->params["items"].size(), 100u);
  EXPECT_EQ(f->params["items"][0], "chrome|Default|https://s0.example:443,*");
  EXPECT_EQ(f->params["items"][1], "chrome|Default|https://s1.example:443,*");
  EXPECT_EQ(f->params["items"][99], "chrome|Default|https://s99.example:443,*");

  // Only messaging sites: nothing to offer.
  r.browsers = std::vector<BrowserProfile>{bp(Browser::edge, "Default")};
  (*r.browsers)[0].notify_sites = {"https://web.whatsapp.com:443,*"};
  EXPECT_FALSE(find(run(r), "notify_sites"));
}

TEST(Rules, ExtensionsCountOncePerBrowserAndName) {
  ProbeReport r;
  auto a = bp(Browser::chrome, "Default");
  a.extensions = {ext("Coupons"), ext("Store one", true, true), ext("Off", false),
                  ext("Some sites", true, false, false), ext("Deals")};
  auto b = bp(Browser::chrome, "Profile 1");
  b.extensions = {ext("Coupons"), ext("Toolbar")};
  auto c = bp(Browser::edge, "Default");
  c.extensions = {ext("Coupons")};
  r.browsers = std::vector<BrowserProfile>{a, b, c};
  auto f = find(run(r), "browser_extensions");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->args.dump(), R"({"browser":"chrome","count":4,"names":"Coupons, Deals, Toolbar"})");
}

TEST(Rules, SearchChangedNamesTheFirstUnknownHost) {
  ProbeReport r;
  auto a = bp(Browser::chrome, "Default");
  auto b = bp(Browser::edge, "Default");
  b.search_host = "www.bing.com";
  auto c = bp(Browser::brave, "Default");
  c.search_host = "search.hijack.example";
  auto d = bp(Browser::opera, "Default");
  d.search_host = "other.hijack.example";
  r.browsers = std::vector<BrowserProfile>{a, b, c, d};
  auto fs = run(r);
  auto f = find(fs, "search_changed");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->args.dump(), R"({"browser":"brave","host":"search.hijack.example"})");
  EXPECT_EQ(std::count_if(fs.begin(), fs.end(), [](auto& x) { return x.id == "search_changed"; }),
            1);
}

TEST(Rules, NewAppsFinding) {
  ProbeReport r;
  r.apps = std::vector<platform::InstalledApp>{{"1", "A", {}, 5},  {"2", "B", {}, 1},
                                               {"3", "C", {}, 20}, {"4", "D", {}, 14},
                                               {"5", "E", {}, 2}};
  auto f = find(run(r), "new_apps");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->severity, Severity::info);
  EXPECT_EQ(f->args.dump(), R"({"count":4,"days":14,"names":"B, E, A"})");
}

TEST(Rules, SortedBySeverityKeepingRuleOrderWithinOne) {
  ProbeReport r = disk(500 * GB, 1 * GB);
  r.uptime_secs = 30 * 86'400;
  r.updates = platform::UpdateStatus{120, false};
  r.security = platform::SecurityStatus{false, false, std::nullopt, {}};
  auto p = bp(Browser::chrome, "Default");
  p.notify_sites = {"https://a.example"};
  r.browsers = std::vector<BrowserProfile>{p};
  r.apps = std::vector<platform::InstalledApp>{{"1", "A", {}, 1}};
  EXPECT_EQ(ids(run(r)),
            (std::vector<std::string>{"disk_low", "updates_old", "antivirus_off",
                                      "restart_needed", "notify_sites", "new_apps"}));
}

TEST(Rules, FineAreas) {
  ProbeReport r;
  r.drives = std::vector<Drive>{};
  r.startup = std::vector<StartupEntry>{};
  r.updates = platform::UpdateStatus{std::nullopt, false};
  r.browsers = std::vector<BrowserProfile>{};
  EXPECT_EQ(fine_areas(r, run(r)), (std::vector<std::string>{"startup"}));

  r = disk(500 * GB, 300 * GB);
  r.startup = std::vector<StartupEntry>{};
  r.updates = platform::UpdateStatus{3, false};
  r.security = platform::SecurityStatus{true, true, std::nullopt, {}};
  r.browsers = std::vector<BrowserProfile>{bp(Browser::safari, ".")};
  EXPECT_EQ(fine_areas(r, run(r)),
            (std::vector<std::string>{"disk", "startup", "updates", "security", "browsers"}));

  r.disk_health = std::vector<platform::DiskHealth>{{"Disk", false}};
  r.security->realtime_protection = false;
  EXPECT_EQ(fine_areas(r, run(r)), (std::vector<std::string>{"startup", "updates", "browsers"}));
  // Only the findings handed in count.
  EXPECT_EQ(fine_areas(r, {}),
            (std::vector<std::string>{"disk", "startup", "updates", "security", "browsers"}));
}

TEST(Rules, ForeignDataDoesNotBreakRules) {
  ProbeReport r = disk(500 * GB, 100 * GB, {}, "");
  r.startup.emplace();
  for (int i = 0; i < 5000; ++i) {
    r.startup->push_back({"", i % 2 ? "\xff\xfe" : "Ünïcødé ☃", std::nullopt, false, true});
  }
  r.startup_timings = std::vector<StartupTiming>{{"", "", 50}, {".", std::nullopt, 50}};
  auto p = bp(Browser::firefox, "");
  p.search_host = "";
  p.extensions.assign(20000, ext(""));
  p.notify_sites.assign(20000, "");
  r.browsers = std::vector<BrowserProfile>{p};
  r.apps = std::vector<platform::InstalledApp>{{"", "", "\xc3", 0}};
  auto fs = run(r);
  EXPECT_FALSE(find(fs, "startup_many"));  // nothing pairs with empty names
  auto ext_f = find(fs, "browser_extensions");
  ASSERT_TRUE(ext_f);
  EXPECT_EQ(ext_f->args["count"], 1);
  auto n = find(fs, "notify_sites");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->params["items"].size(), 100u);
  EXPECT_TRUE(find(fs, "search_changed"));
  for (const auto& f : fs) EXPECT_NO_THROW((void)platform::dump(to_json(f)));
}

}  // namespace
}  // namespace kolvex::core
