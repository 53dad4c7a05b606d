#include <kolvex/platform/notify_permissions.hpp>

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include <kolvex/base/state_file.hpp>

#include "browser_fixture.hpp"

namespace kolvex::platform {
namespace {

using testfs::BrowserHome;
using Rows = std::vector<std::pair<std::string, int>>;

nlohmann::ordered_json firefox_entry() { return nlohmann::ordered_json{{"permission", 1}}; }

class FirefoxNotifications : public ::testing::Test {
 protected:
  void SetUp() override {
    testfs::make_permissions_db(profile(), {{"https://mail.example.com", "desktop-notification", 1},
                                            {"https://chat.example.com", "desktop-notification", 1},
                                            {"https://spam.example.net", "desktop-notification", 2},
                                            {"https://mail.example.com", "geo", 1}});
  }
  fs::path profile() const { return home.at(testfs::kFirefoxDefault); }
  Rows rows() const { return testfs::notification_rows(profile()); }

  BrowserHome home;
  SystemPaths paths = home.paths();
  const std::string name = "x7k2m9qa.default-release";
};

TEST_F(FirefoxNotifications, BlocksOnlyAllowedAcceptableSites) {
  std::vector<std::string> sites{"https://mail.example.com", "https://spam.example.net", "mail.example.com",
                                 "https://" + std::string(300, 'a'), "https://chat.example.com' OR '1'='1",
                                 "https://mail.example.com"};
  auto changed = block_site_notifications(paths, Browser::firefox, name, sites);
  ASSERT_TRUE(changed) << changed.error().display();
  EXPECT_EQ(*changed, (std::vector<NotifyBefore>{{"https://mail.example.com", firefox_entry()}}));
  EXPECT_EQ(rows(), (Rows{{"https://chat.example.com", 1}, {"https://mail.example.com", 2},
                          {"https://spam.example.net", 2}}));

  std::vector<NotifyBefore> before{{"https://mail.example.com", firefox_entry()},
                                   // no usable permission: back to allow
                                   {"https://spam.example.net", nlohmann::ordered_json{{"permission", "2"}}},
                                   // beyond the signed range, not a wrapped -1
                                   {"https://mail.example.com",
                                    nlohmann::ordered_json{{"permission", 18446744073709551615ull}}},
                                   {"https://gone.example.com", firefox_entry()},
                                   {"not a site", firefox_entry()}};
  ASSERT_TRUE(restore_site_notifications(paths, Browser::firefox, name, before));
  EXPECT_EQ(rows(), (Rows{{"https://chat.example.com", 1}, {"https://mail.example.com", 1},
                          {"https://spam.example.net", 1}}));
}

TEST_F(FirefoxNotifications, AFailingStatementChangesNothing) {
  sqlite3* db = nullptr;
  sqlite3_open((profile() / "permissions.sqlite").c_str(), &db);
  testfs::sql(db, "INSERT INTO moz_perms (origin, type, permission) VALUES ('https://boom.example', 'desktop-notification', 1)");
  testfs::sql(db, "CREATE TRIGGER no_boom BEFORE UPDATE ON moz_perms WHEN NEW.origin = 'https://boom.example' "
                  "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  sqlite3_close(db);
  std::vector<std::string> sites{"https://mail.example.com", "https://boom.example"};
  auto changed = block_site_notifications(paths, Browser::firefox, name, sites);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), HostError::os("refused by the test"));
  EXPECT_EQ(rows(), (Rows{{"https://boom.example", 1}, {"https://chat.example.com", 1},
                          {"https://mail.example.com", 1}, {"https://spam.example.net", 2}}));
}

TEST_F(FirefoxNotifications, ALockedDatabaseFailsAfterWaiting) {
  sqlite3* holder = nullptr;
  sqlite3_open((profile() / "permissions.sqlite").c_str(), &holder);
  testfs::sql(holder, "BEGIN EXCLUSIVE");
  std::vector<std::string> sites{"https://mail.example.com"};
  auto changed = block_site_notifications(paths, Browser::firefox, name, sites);
  testfs::sql(holder, "ROLLBACK");
  sqlite3_close(holder);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), HostError::os("database is locked"));
  EXPECT_EQ(rows()[1], (std::pair<std::string, int>{"https://mail.example.com", 1}));
}

TEST_F(FirefoxNotifications, UnknownProfilesAreNotFound) {
  std::vector<std::string> sites{"https://mail.example.com"};
  for (auto [browser, profile_name] : std::vector<std::pair<Browser, std::string>>{
           {Browser::firefox, "Default"}, {Browser::firefox, "a1b2c3d4.second"},
           {Browser::firefox, "../Profiles/x7k2m9qa.default-release"}, {Browser::safari, "Default"},
           {Browser::safari, "."}, {Browser::chrome, "Profile 9"}, {Browser::chrome, name}}) {
    auto changed = block_site_notifications(paths, browser, profile_name, sites);
    ASSERT_FALSE(changed) << profile_name;
    EXPECT_EQ(changed.error(), HostError::not_found(profile_name));
    EXPECT_EQ(restore_site_notifications(paths, browser, profile_name, {}).error(),
              HostError::not_found(profile_name));
  }
  SystemPaths homeless{home.root(), "/var/root"};
  EXPECT_EQ(block_site_notifications(homeless, Browser::firefox, name, sites).error(), HostError::unsupported());
}

class ChromiumNotifications : public ::testing::Test {
 protected:
  fs::path prefs_file() const { return home.at(testfs::kChromeDefault) / "Preferences"; }
  std::string text() const { return read_file(prefs_file()).value_or(""); }
  nlohmann::json doc() const { return nlohmann::json::parse(text()); }
  nlohmann::json exceptions() const {
    return doc()["profile"]["content_settings"]["exceptions"]["notifications"];
  }

  BrowserHome home;
  SystemPaths paths = home.paths();
};

TEST_F(ChromiumNotifications, BlocksAndRestoresTheWholeException) {
  ::chmod(prefs_file().c_str(), 0640);
  const std::string news = "https://news.example.com:443,*";
  std::vector<std::string> sites{news, "https://quiet.example.org:443,*", "https://float.example.org:443,*",
                                 "https://unknown.example:443,*"};
  auto changed = block_site_notifications(paths, Browser::chrome, "Default", sites);
  ASSERT_TRUE(changed) << changed.error().display();
  auto remembered = nlohmann::ordered_json::parse(R"({"last_modified":"13345678901234567","setting":1})");
  EXPECT_EQ(*changed, (std::vector<NotifyBefore>{{news, remembered}}));

  EXPECT_EQ(exceptions()[news]["setting"], 2);
  EXPECT_EQ(exceptions()["https://float.example.org:443,*"]["setting"], 1.0);
  EXPECT_EQ(text(), doc().dump());  // compact, members in key order
  EXPECT_EQ(doc()["extensions"]["settings"].size(), 8u);  // nothing else lost
  struct stat st {};
  ASSERT_EQ(::stat(prefs_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  for (const auto& e : fs::directory_iterator(prefs_file().parent_path()))
    EXPECT_TRUE(e.path().filename() == "Preferences" || e.path().filename() == "Secure Preferences" ||
                e.path().filename() == "Extensions")
        << e.path();

  // The exception disappears in the meantime; the restore puts it back whole.
  auto d = doc();
  d["profile"]["content_settings"]["exceptions"]["notifications"].erase(news);
  ASSERT_TRUE(write_file_atomic(prefs_file(), d.dump()));
  ASSERT_TRUE(restore_site_notifications(paths, Browser::chrome, "Default", *changed));
  EXPECT_EQ(exceptions()[news], nlohmann::json::parse(R"({"last_modified":"13345678901234567","setting":1})"));
}

TEST_F(ChromiumNotifications, AnEmptyListStillRewritesCompactly) {
  auto changed = block_site_notifications(paths, Browser::edge, "Default", {});
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->empty());
  auto file = home.at("Users/ann/Library/Application Support/Microsoft Edge/Default/Preferences");
  EXPECT_EQ(read_file(file).value_or(""), R"({"profile":{"content_settings":{"exceptions":{"notifications":{}}}}})");
}

TEST_F(ChromiumNotifications, RefusesDocumentsItCannotChange) {
  // The data-folder profile of Edge has no notification settings.
  auto edge = home.at("Users/ann/Library/Application Support/Microsoft Edge/Preferences");
  auto before = read_file(edge).value_or("");
  std::vector<std::string> sites{"https://a.example:443,*"};
  auto changed = block_site_notifications(paths, Browser::edge, ".", sites);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), HostError::os("no notification settings"));
  EXPECT_EQ(read_file(edge).value_or(""), before);

  std::ofstream(prefs_file(), std::ios::trunc) << "{\"profile\":";
  EXPECT_EQ(block_site_notifications(paths, Browser::chrome, "Default", sites).error(),
            HostError::os("Preferences unreadable"));
  EXPECT_EQ(read_file(prefs_file()).value_or(""), "{\"profile\":");
}

// A Preferences document nested 200,000 levels deep is not read, so it is
// never written back either.
TEST_F(ChromiumNotifications, ADeeplyNestedDocumentIsUnreadableAndLeftAsItIs) {
  std::string deep = R"({"profile":{"content_settings":{"exceptions":{"notifications":{}}}},"x":)";
  deep += std::string(200000, '[') + std::string(200000, ']') + "}";
  ASSERT_TRUE(write_file_atomic(prefs_file(), deep));
  std::vector<std::string> sites{"https://a.example:443,*"};
  EXPECT_EQ(block_site_notifications(paths, Browser::chrome, "Default", sites).error(),
            HostError::os("Preferences unreadable"));
  EXPECT_EQ(text(), deep);
}

}  // namespace
}  // namespace kolvex::platform
