#include <kolvex/platform/browsers.hpp>

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include <kolvex/base/state_file.hpp>
#include <kolvex/testsupport/recording_runner.hpp>

#include "file_tree.hpp"

#include "browser_fixture.hpp"

namespace kolvex::platform {
namespace {

using testfs::BrowserHome;
using testsupport::RecordingRunner;

const std::string A(32, 'a'), B(32, 'b'), E(32, 'e'), F(32, 'f'), G(32, 'g');

std::string fixture(const std::string& name) { return testing::fixture("browsers/" + name); }

// Writes a JSON object of exactly `size` bytes whose "pad" member fills it up.
void write_sized_json(const fs::path& file, std::string head, std::size_t size) {
  fs::create_directories(file.parent_path());
  std::string text = "{" + head + "\"pad\":\"";
  std::size_t fill = size - text.size() - 2;
  text.append(fill, 'x');
  text += "\"}";
  ASSERT_EQ(text.size(), size);
  std::ofstream(file, std::ios::binary) << text;
}

const BrowserProfile* find(const std::vector<BrowserProfile>& all, Browser b, const std::string& name) {
  for (const auto& p : all)
    if (p.browser == b && p.profile == name) return &p;
  return nullptr;
}

class BrowserProfiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testfs::make_permissions_db(home.at(testfs::kFirefoxDefault),
                                {{"https://mail.example.com", "desktop-notification", 1},
                                 {"https://chat.example.com", "desktop-notification", 1},
                                 {"https://chat.example.com", "desktop-notification", 1},
                                 {"https://spam.example.net", "desktop-notification", 2},
                                 // Read under Chromium's site rules: left out.
                                 {"https://bell\x07.example", "desktop-notification", 1},
                                 {"https://next\xC2\x85line.example", "desktop-notification", 1},
                                 {"https://bad\xFF.example", "desktop-notification", 1},
                                 {"no-scheme.example", "desktop-notification", 1},
                                 {"https://maps.example.com", "geo", 1}});
    auto pluginkit = home.root() + "/usr/bin/pluginkit";
    runner.answer(pluginkit, {"-mAvvv", "-p", "com.apple.Safari.web-extension"},
                  RecordingRunner::printed(fixture("pluginkit_web_extension.txt")));
    runner.answer(pluginkit, {"-mAvvv", "-p", "com.apple.Safari.content-blocker"},
                  RecordingRunner::exited(1, "", fixture("pluginkit_content_blocker.txt")));
  }
  std::vector<BrowserProfile> read() {
    auto all = read_browser_profiles(runner, paths);
    EXPECT_TRUE(all);
    return all.value_or(std::vector<BrowserProfile>{});
  }

  BrowserHome home;
  SystemPaths paths = home.paths();
  RecordingRunner runner;
};

TEST_F(BrowserProfiles, ListsEveryProfileInBrowserOrder) {
  auto all = read();
  std::vector<std::pair<Browser, std::string>> got;
  for (const auto& p : all) got.emplace_back(p.browser, p.profile);
  ASSERT_EQ(got.size(), 7u);
  // Chrome's folders come in listing order; everything else is fixed.
  std::sort(got.begin(), got.begin() + 2);
  EXPECT_EQ(got, (std::vector<std::pair<Browser, std::string>>{
                     {Browser::chrome, "Default"},
                     {Browser::chrome, "Profile 3"},
                     {Browser::edge, "."},
                     {Browser::edge, "Default"},
                     {Browser::firefox, "a1b2c3d4.second"},
                     {Browser::firefox, "x7k2m9qa.default-release"},
                     {Browser::safari, "."},
                 }));
}

TEST_F(BrowserProfiles, ReadsAChromiumProfile) {
  auto all = read();
  const auto* p = find(all, Browser::chrome, "Default");
  ASSERT_NE(p, nullptr);
  std::vector<Extension> want{
      {A, "Page Blocker", true, true, true, false},
      // Stopped by its state, put there by another program, on every site.
      {B, "Coupon Helper", false, false, true, true},
      // No manifest in the settings: the byte-wise greatest version folder,
      // its name localised with a key in another letter case.
      {E, "\xC3\x9C" "bersetzer 1.9.0_0", true, true, true, false},
      // Secure Preferences wins over Preferences.
      {F, "Search Toolbar", true, false, true, true},
      {G, "Old Translator", false, false, false, false},
  };
  EXPECT_EQ(p->extensions, want);
  EXPECT_EQ(p->search_host, "search.example.com");
  EXPECT_EQ(p->notify_sites,
            (std::vector<std::string>{"https://ads.example.net:443,*", "https://news.example.com:443,*"}));
  EXPECT_FALSE(p->limited);

  const auto* work = find(all, Browser::chrome, "Profile 3");
  ASSERT_NE(work, nullptr);
  EXPECT_TRUE(work->extensions.empty());
  EXPECT_EQ(work->search_host, std::nullopt);

  const auto* edge = find(all, Browser::edge, ".");
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->extensions, (std::vector<Extension>{{A, "Edge Helper", true, true, false, false}}));
  EXPECT_EQ(edge->search_host, std::nullopt);
}

TEST_F(BrowserProfiles, ListsChromeExtensionsLoadedUnpacked) {
  // The fixture's "Profile 9" holds its extensions in Secure Preferences
  // only, as Chrome does for those loaded unpacked.
  const fs::path profile = home.at("Users/ann/Library/Application Support/Google/Chrome/Profile 9");
  std::ofstream(profile / "Preferences") << "{}";
  // A pipe in place of a manifest is left out, never waited on.
  fs::create_directories(home.at("Users/ann/Projects/pipe-ext"));
  ASSERT_EQ(::mkfifo(home.at("Users/ann/Projects/pipe-ext/manifest.json").c_str(), 0600), 0);

  auto all = read();
  const auto* p = find(all, Browser::chrome, "Profile 9");
  ASSERT_NE(p, nullptr);
  const std::string H(32, 'h'), M(32, 'm');
  EXPECT_EQ(p->extensions,
            (std::vector<Extension>{
                // Read from its own folder, comments and all; not from the
                // store although its manifest names the store's address.
                {H, "Tab Helper /* kept */", true, false, true, false},
                // A packed manifest with a comment is read as well.
                {M, "Reading List", true, true, false, false},
            }));
}

TEST_F(BrowserProfiles, ReadsAFirefoxProfile) {
  auto all = read();
  const auto* p = find(all, Browser::firefox, "x7k2m9qa.default-release");
  ASSERT_NE(p, nullptr);
  std::vector<Extension> want{
      {"blocker@example.org", "Blocker Origin", true, true, true, false},
      // "*://*/" is no all-sites pattern for Firefox.
      {"{2f1c5a77-1111-4e9b-9e0e-0123456789ab}", "{2f1c5a77-1111-4e9b-9e0e-0123456789ab}", false, true,
       false, true},
      {"helper@vendor.example", "Vendor Helper", false, false, true, false},
  };
  EXPECT_EQ(p->extensions, want);
  EXPECT_EQ(p->notify_sites, (std::vector<std::string>{"https://chat.example.com", "https://mail.example.com"}));
  EXPECT_EQ(p->search_host, std::nullopt);
}

TEST_F(BrowserProfiles, ReadsSafariFromThePluginRegistry) {
  auto all = read();
  ASSERT_FALSE(all.empty());
  const auto& s = all.back();
  EXPECT_EQ(s.browser, Browser::safari);
  EXPECT_EQ(s.profile, ".");
  EXPECT_FALSE(s.limited);
  std::vector<Extension> want{
      {"com.example.adblock.Extension", "AdBlock Extension", true, true, true, false},
      {"com.example.coupons.Safari", "Coupons", false, false, true, false},
      {"com.example.rules.Blocker", "Rules", true, false, false, false},
  };
  EXPECT_EQ(s.extensions, want);
}

TEST_F(BrowserProfiles, SafariWithoutItsDataFoldersIsLimited) {
  fs::remove_all(home.at("Users/ann/Library/Safari"));
  auto all = read();
  ASSERT_FALSE(all.empty());
  EXPECT_TRUE(all.back().limited);
  EXPECT_EQ(all.back().extensions.size(), 3u);
}

TEST_F(BrowserProfiles, NoBrowserLeavesOnlySafari) {
  fs::remove_all(home.at("Users/ann/Library"));
  RecordingRunner silent;
  auto read_all = read_browser_profiles(silent, paths);
  ASSERT_TRUE(read_all);
  auto& all = *read_all;
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].browser, Browser::safari);
  EXPECT_TRUE(all[0].limited);
  EXPECT_TRUE(all[0].extensions.empty());
}

TEST_F(BrowserProfiles, NoHomeFolderIsUnsupported) {
  SystemPaths homeless{home.root(), "/var/root"};
  auto all = read_browser_profiles(runner, homeless);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), HostError::unsupported());
  EXPECT_TRUE(runner.calls().empty());
}

TEST_F(BrowserProfiles, OversizedOrBrokenFilesLeaveOnlyThatItemOut) {
  // Exactly the limit is still read; one byte more is not.
  write_sized_json(home.at(testfs::kChromeDefault) / "Preferences", "", kForeignFileLimit);
  write_sized_json(home.at("Users/ann/Library/Application Support/Google/Chrome/Profile 3/Preferences"), "",
                   kForeignFileLimit + 1);
  // Firefox's add-on list must stay below the limit.
  write_sized_json(home.at(testfs::kFirefoxDefault) / "extensions.json", "\"addons\":[],", kForeignFileLimit);
  // A Safari manifest is foreign data too.
  write_sized_json(home.at("Applications/AdBlock.app/Contents/PlugIns/AdBlock Extension.appex/Contents/"
                           "Resources/manifest.json"),
                   "\"host_permissions\":[\"<all_urls>\"],", kForeignFileLimit + 1);
  fs::remove(home.at(testfs::kChromeDefault) / "Secure Preferences");

  auto all = read();
  const auto* chrome = find(all, Browser::chrome, "Default");
  ASSERT_NE(chrome, nullptr);  // no Secure Preferences is no reason to drop it
  EXPECT_TRUE(chrome->extensions.empty());
  EXPECT_EQ(find(all, Browser::chrome, "Profile 3"), nullptr);
  const auto* firefox = find(all, Browser::firefox, "x7k2m9qa.default-release");
  ASSERT_NE(firefox, nullptr);
  EXPECT_TRUE(firefox->extensions.empty());
  EXPECT_EQ(firefox->notify_sites.size(), 2u);
  ASSERT_FALSE(all.back().extensions.empty());
  EXPECT_FALSE(all.back().extensions[0].all_sites);
}

TEST_F(BrowserProfiles, InvalidUtf8PreferencesAreLeftOut) {
  std::ofstream(home.at("Users/ann/Library/Application Support/Google/Chrome/Profile 3/Preferences"),
                std::ios::binary)
      << "{\"profile\":{\"name\":\"W\xFF\"}}";
  auto all = read();
  EXPECT_EQ(find(all, Browser::chrome, "Profile 3"), nullptr);
  EXPECT_NE(find(all, Browser::chrome, "Default"), nullptr);
}

TEST_F(BrowserProfiles, ALockedPermissionDatabaseGivesNoSites) {
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open((home.at(testfs::kFirefoxDefault) / "permissions.sqlite").c_str(), &holder), SQLITE_OK);
  testfs::sql(holder, "BEGIN EXCLUSIVE");
  auto all = read();
  testfs::sql(holder, "ROLLBACK");
  sqlite3_close(holder);
  const auto* p = find(all, Browser::firefox, "x7k2m9qa.default-release");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->notify_sites.empty());
  EXPECT_EQ(p->extensions.size(), 3u);
}

// Other programs may leave a named pipe where a document was, or a document
// nested far deeper than any real one: either is left out and the read goes on.
TEST_F(BrowserProfiles, PipesAndDeepNestingAreLeftOutWithoutWaiting) {
  auto to_fifo = [](const fs::path& file) {
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
  };
  const auto chrome = home.at(testfs::kChromeDefault);
  const auto version = chrome / "Extensions" / E / "1.10.0_0";
  to_fifo(version / "manifest.json");
  to_fifo(version / "_locales/de/messages.json");
  to_fifo(home.at("Users/ann/Library/Application Support/Google/Chrome/Profile 3/Preferences"));
  to_fifo(home.at(testfs::kFirefoxDefault) / "extensions.json");
  to_fifo(home.at("Users/ann/Library/Application Support/Microsoft Edge/Preferences"));
  // 40,000 nested arrays in an extension's manifest: 80 KB, far inside the
  // size cap.
  std::string deep = "{\"extensions\":{\"settings\":{\"" + A + "\":{\"manifest\":";
  deep += std::string(40000, '[') + std::string(40000, ']') + "}}}}";
  std::ofstream(chrome / "Secure Preferences", std::ios::trunc) << deep;

  auto all = read();
  const auto* p = find(all, Browser::chrome, "Default");
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->notify_sites.empty());
  EXPECT_EQ(find(all, Browser::chrome, "Profile 3"), nullptr);
  const auto* firefox = find(all, Browser::firefox, "x7k2m9qa.default-release");
  ASSERT_NE(firefox, nullptr);
  EXPECT_TRUE(firefox->extensions.empty());
  EXPECT_EQ(firefox->notify_sites.size(), 2u);

  to_fifo(home.at(testfs::kFirefoxDefault) / "permissions.sqlite");
  all = read();
  firefox = find(all, Browser::firefox, "x7k2m9qa.default-release");
  if (firefox != nullptr) {
    EXPECT_TRUE(firefox->notify_sites.empty());
  }
}

// ---------------------------------------------------------------- single readers

TEST(BrowserNames, ProfileFolderRules) {
  struct Case {
    std::string name;
    bool chromium;
    bool firefox;
  };
  const Case cases[] = {
      {"Default", true, true},          {"Profile 1", true, true},       {"Profile 12", true, true},
      {"Profile", false, true},         {"Profile x", false, true},      {"Profile ", false, true},
      {"Guest Profile", false, true},   {"Profile 1a", false, true},     {".", false, false},
      {".hidden", false, false},        {"a/b", false, false},           {"x7k2m9qa.default-release", false, true},
      {std::string(100, 'a'), false, true}, {std::string(101, 'a'), false, false}, {"", false, false},
      {"caf\xC3\xA9", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chromium_profile_name(c.name), c.chromium) << c.name;
    EXPECT_EQ(valid_firefox_profile_name(c.name), c.firefox) << c.name;
  }
}

TEST(ChromiumReaders, SearchHost) {
  struct Case {
    std::string url;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"https://WWW.Example.COM:8080/path?q={searchTerms}", "www.example.com"},
      {"https://search.example?q=1", "search.example"},
      {"http://a.example/redirect?to=https://b.example/", "a.example"},
      {"{google:baseURL}search?q={searchTerms}", std::nullopt},
      {"https:///path", std::nullopt},
  };
  for (const auto& c : cases) {
    nlohmann::json prefs = {{"default_search_provider_data", {{"template_url_data", {{"url", c.url}}}}}};
    EXPECT_EQ(chromium_search_host(prefs), c.host) << c.url;
  }
  EXPECT_EQ(chromium_search_host(nlohmann::json::parse(R"({"default_search_provider_data":{"template_url_data":{"url":7}}})")),
            std::nullopt);
}

TEST(ChromiumReaders, NotificationSites) {
  std::string long_key = "https://" + std::string(283, 'a') + ".com:443,*";  // 301 bytes
  ASSERT_EQ(long_key.size(), 301u);
  nlohmann::json prefs;
  auto& n = prefs["profile"]["content_settings"]["exceptions"]["notifications"];
  n["https://b.example:443,*"] = {{"setting", 1}};
  n["https://a.example:443,*"] = {{"setting", 1}, {"last_modified", "1"}};
  n["https://float.example:443,*"] = nlohmann::json::parse(R"({"setting": 1.0})");
  n["https://block.example:443,*"] = {{"setting", 2}};
  n["https://ctl\x01.example:443,*"] = {{"setting", 1}};
  n["https://c1\xC2\x85.example:443,*"] = {{"setting", 1}};
  n[long_key] = {{"setting", 1}};
  n["https://text.example:443,*"] = {{"setting", "1"}};
  n["https://plain.example:443,*"] = 1;
  EXPECT_EQ(chromium_notify_sites(prefs),
            (std::vector<std::string>{"https://a.example:443,*", "https://b.example:443,*"}));
}

TEST(ChromiumReaders, ExtensionSettings) {
  fs::path nowhere = "/nonexistent-profile";
  struct Case {
    const char* what;
    std::string settings;
    std::optional<Extension> want;
  };
  auto ext = [](bool enabled, bool store, bool all, bool other) {
    return Extension{A, "X", enabled, store, all, other};
  };
  const Case cases[] = {
      {"plain", R"({"manifest":{"name":"X"}})", ext(true, false, false, false)},
      {"state 0 and reasons 0", R"({"disable_reasons":0,"state":0,"manifest":{"name":"X"}})", ext(false, false, false, false)},
      {"empty reasons, no state", R"({"disable_reasons":[],"manifest":{"name":"X"}})", ext(true, false, false, false)},
      {"reason list", R"({"disable_reasons":[1],"state":1,"manifest":{"name":"X"}})", ext(false, false, false, false)},
      {"location 2", R"({"location":2,"manifest":{"name":"X"}})", ext(true, false, false, true)},
      {"location 6", R"({"location":6,"manifest":{"name":"X"}})", ext(true, false, false, true)},
      {"location 8", R"({"location":8,"manifest":{"name":"X"}})", ext(true, false, false, false)},
      {"negative location", R"({"location":-3,"manifest":{"name":"X"}})", ext(true, false, false, false)},
      {"float location counts as 1", R"({"location":2.0,"manifest":{"name":"X"}})", ext(true, false, false, false)},
      {"policy", R"({"location":9,"manifest":{"name":"X"}})", std::nullopt},
      {"component", R"({"location":10,"manifest":{"name":"X"}})", std::nullopt},
      {"by oem", R"({"was_installed_by_oem":true,"manifest":{"name":"X"}})", std::nullopt},
      {"no manifest, no folder", R"({"location":1})", std::nullopt},
      {"chrome store url",
       R"({"manifest":{"name":"X","update_url":"https://clients2.google.com/service/update2/crx"}})",
       ext(true, true, false, false)},
      {"all sites through a content script",
       R"({"manifest":{"name":"X","content_scripts":[{"matches":["https://*/*"]},7]}})", ext(true, false, true, false)},
      {"a site list only", R"({"manifest":{"name":"X","host_permissions":["https://example.com/*"]}})",
       ext(true, false, false, false)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chromium_extension(nowhere, A, nlohmann::json::parse(c.settings)), c.want) << c.what;

  auto named = [&](std::string manifest) {
    auto e = chromium_extension(nowhere, A, nlohmann::json::parse(R"({"manifest":)" + manifest + "}"));
    return e ? e->name : "<none>";
  };
  EXPECT_EQ(named(R"({"name":"__MSG_x__"})"), A);  // no version folder to localise from
  EXPECT_EQ(named(R"({"name":"__MSG_"})"), "__MSG_");
  EXPECT_EQ(named(R"({"name":"__MSG_x_"})"), "__MSG_x_");
  EXPECT_EQ(named(R"({"name":""})"), "");
  EXPECT_EQ(named(R"({"name":5})"), A);
  EXPECT_FALSE(chromium_extension(nowhere, std::string(32, 'q'), nlohmann::json::parse(R"({"manifest":{}})")));
  EXPECT_FALSE(chromium_extension(nowhere, std::string(31, 'a'), nlohmann::json::parse(R"({"manifest":{}})")));
}

TEST(ChromiumReaders, LocalisedNameFallsBackToEnglish) {
  testfs::TempFolder dir;
  auto version = dir.path() / "Extensions" / A / "2.0_0";
  fs::create_directories(version / "_locales" / "en");
  std::ofstream(version / "_locales" / "en" / "messages.json") << R"({"extName":{"message":"English Name"}})";
  auto e = chromium_extension(dir.path(), A, nlohmann::json::parse(R"({"manifest":{"name":"__MSG_EXTNAME__"}})"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "English Name");
  // A matching member without a message gives the identifier.
  std::ofstream(version / "_locales" / "en" / "messages.json") << R"({"extname":{"description":"d"}})";
  e = chromium_extension(dir.path(), A, nlohmann::json::parse(R"({"manifest":{"name":"__MSG_extName__"}})"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, A);
  // A locale that would lead out of the extension's folder is not followed.
  fs::create_directories(dir.path() / "Extensions" / A / "en");
  std::ofstream(dir.path() / "Extensions" / A / "en" / "messages.json") << R"({"extName":{"message":"Elsewhere"}})";
  e = chromium_extension(dir.path(), A,
                         nlohmann::json::parse(R"({"manifest":{"name":"__MSG_extName__","default_locale":"../../en"}})"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, A);
}

TEST(ChromiumReaders, ProfileDirNeedsARegularPreferencesFile) {
  BrowserHome home;
  auto dirs = chromium_user_data_dirs(home.at("Users/ann"));
  EXPECT_TRUE(chromium_profile_dir(dirs, Browser::chrome, "Default"));
  EXPECT_TRUE(chromium_profile_dir(dirs, Browser::edge, "."));
  EXPECT_FALSE(chromium_profile_dir(dirs, Browser::chrome, "."));
  EXPECT_FALSE(chromium_profile_dir(dirs, Browser::chrome, "Profile 7"));
  EXPECT_FALSE(chromium_profile_dir(dirs, Browser::chrome, "../Chrome/Default"));
  EXPECT_FALSE(chromium_profile_dir(dirs, Browser::chrome, "Guest Profile"));
  EXPECT_FALSE(chromium_profile_dir(dirs, Browser::safari, "Default"));
  EXPECT_FALSE(chromium_profile_dir(dirs, Browser::firefox, "Default"));
}

TEST(FirefoxReaders, AddOns) {
  struct Case {
    const char* what;
    std::string addon;
    std::optional<Extension> want;
  };
  const Case cases[] = {
      {"user disabled missing", R"({"id":"x@y","type":"extension","location":"app-profile","active":true})",
       Extension{"x@y", "x@y", true, false, false, false}},
      {"user disabled not a bool",
       R"({"id":"x@y","type":"extension","location":"app-profile","active":true,"userDisabled":1})",
       Extension{"x@y", "x@y", true, false, false, false}},
      {"short source", R"({"id":"x@y","type":"extension","location":"app-profile","sourceURI":"https://addons.mozilla.org"})",
       Extension{"x@y", "x@y", false, false, false, false}},
      {"downloaded from the add-on site's own server",
       R"({"id":"uBlock0@raymondhill.net","type":"extension","location":"app-profile","active":true,)"
       R"("sourceURI":"https://addons.cdn.mozilla.net/user-media/addons/607454/ublock_origin-1.16.14-an+fx.xpi",)"
       R"("installTelemetryInfo":null})",
       Extension{"uBlock0@raymondhill.net", "uBlock0@raymondhill.net", true, true, false, false}},
      {"a look-alike download server",
       R"({"id":"x@y","type":"extension","location":"app-profile","sourceURI":"https://addons.cdn.mozilla.net.evil.example/a.xpi"})",
       Extension{"x@y", "x@y", false, false, false, false}},
      {"other location", R"({"id":"x@y","type":"extension","location":"app-global"})", std::nullopt},
      {"a theme", R"({"id":"x@y","type":"theme","location":"app-profile"})", std::nullopt},
      {"id too long", R"({"id":")" + std::string(201, 'i') + R"(","type":"extension","location":"app-profile"})",
       std::nullopt},
      {"empty id", R"({"id":"","type":"extension","location":"app-profile"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(firefox_addon(nlohmann::json::parse(c.addon)), c.want) << c.what;
}

TEST(FirefoxReaders, ProfileDirNeedsPermissionsDatabase) {
  BrowserHome home;
  auto profiles = firefox_profiles_dir(home.at("Users/ann"));
  EXPECT_EQ(firefox_profile_dir(profiles, "x7k2m9qa.default-release").error(),
            HostError::not_found("x7k2m9qa.default-release"));
  testfs::make_permissions_db(profiles / "x7k2m9qa.default-release", {});
  EXPECT_TRUE(firefox_profile_dir(profiles, "x7k2m9qa.default-release"));
  EXPECT_EQ(firefox_profile_dir(profiles, "../Profiles/x7k2m9qa.default-release").error(),
            HostError::not_found("../Profiles/x7k2m9qa.default-release"));
}

TEST(SafariReaders, PluginkitHeaders) {
  auto entries = parse_pluginkit(
      "-    com.a.Off(1.0)\n\tPath = /A.appex\n"
      "     com.b.Plain(2)  \n\tPath = /B.appex\n\tShort Name = Bee\n\tDisplay Name = B Display\n"
      "=    com.c.Chosen(3)\n\tPath = /C.appex\n\tShort Name = Sea\n\tShort Name = Other\n"
      "+    has space(1)\n\tPath = /D.appex\n"
      "+    com.e.NoVersion\n\tPath = /E.appex\n"
      "\tPath = /orphan.appex\n");
  std::vector<PluginEntry> want{
      {"com.a.Off", "/A.appex", "", std::nullopt, true},
      {"com.b.Plain", "/B.appex", "B Display", std::nullopt, false},
      {"com.c.Chosen", "/C.appex", "Sea", std::nullopt, false},
  };
  // The lines after a refused header belong to the entry before it.
  want[2].path = "/orphan.appex";
  EXPECT_EQ(entries, want);
}

TEST(OpenBrowsers, RunningMeansPgrepFoundIt) {
  RecordingRunner runner;
  SystemPaths paths{"/", "/Users/ann"};
  runner.answer("/usr/bin/pgrep", {"-x", "Google Chrome"}, RecordingRunner::printed("812\n"));
  runner.answer("/usr/bin/pgrep", {"-x", "Microsoft Edge"}, RecordingRunner::exited(1));
  runner.answer("/usr/bin/pgrep", {"-x", "Brave Browser"}, RecordingRunner::exited(1));
  runner.answer("/usr/bin/pgrep", {"-x", "Opera"}, RecordingRunner::exited(2));
  runner.answer("/usr/bin/pgrep", {"-x", "firefox"}, RecordingRunner::printed("901\n"));
  // Safari's check cannot start: not running.
  EXPECT_EQ(read_open_browsers(runner, paths), (std::vector<Browser>{Browser::chrome, Browser::firefox}));
  EXPECT_EQ(runner.calls().size(), 6u);
}

}  // namespace
}  // namespace kolvex::platform
