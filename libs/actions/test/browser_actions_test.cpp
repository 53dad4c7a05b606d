#include <set>

#include <gtest/gtest.h>

#include <kolvex/actions/action.hpp>
#include <kolvex/testsupport/fake_host.hpp>

namespace kolvex::actions {
namespace {

using nlohmann::json;
using namespace kolvex::platform;
using testsupport::FakeHost;

const Action& action(std::string_view id) { return *find_action(builtin_actions(), id); }

json items(std::vector<std::string> list) { return json{{"items", list}}; }

const std::string kExtA(32, 'a');
const std::string kExtB(32, 'p');

TEST(BlockExtensionItems, BadItemsAreRefusedBeforeTheHostIsAsked) {
  struct Case {
    json args;
    const char* text;
  };
  const Case cases[] = {
      {items({}), "invalid params: items must contain 1..=20 extensions"},
      {items(std::vector<std::string>(21, "chrome|" + kExtA)), "invalid params: items must contain 1..=20 extensions"},
      {items({"chrome" + kExtA}), "invalid params: item must be browser|id"},
      {items({"firefox|" + kExtA}), "invalid params: browser has no extension policy"},
      {items({"Chrome|" + kExtA}), "invalid params: browser has no extension policy"},
      {items({"chrome|" + kExtA.substr(1)}), "invalid params: bad extension id"},
      {items({"chrome|" + kExtA.substr(1) + "q"}), "invalid params: bad extension id"},
      {items({"chrome|" + kExtA.substr(1) + "A"}), "invalid params: bad extension id"},
      {items({"edge|" + kExtA + "|x"}), "invalid params: bad extension id"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    EXPECT_EQ(action("browser.block_extension").plan(c.args, host).error().display(), c.text);
    EXPECT_EQ(action("browser.block_extension").apply(c.args, host).error().display(), c.text);
    EXPECT_EQ(action("browser.block_extension").verify(c.args, host).error().display(), c.text);
    EXPECT_TRUE(host.calls().empty()) << c.args;
  }
}

struct ExtFake {
  FakeHost host;
  std::set<std::string> blocked;
  std::string refuse_block, refuse_read;
  ExtFake() {
    host.on_browser_profiles = [] {
      BrowserProfile p;
      p.browser = Browser::chrome;
      p.profile = "Default";
      p.extensions = {{kExtA, "Coupons", true, false, true, false}, {kExtB, "Toolbar", true, false, true, false}};
      return HostResult<std::vector<BrowserProfile>>({p});
    };
    host.on_extension_blocklist = [this](Browser, const std::string& id) -> HostResult<bool> {
      if (id == refuse_read) return fail(HostError::os("policy unreadable"));
      return blocked.contains(id);
    };
    host.on_set_extension_blocklist = [this](Browser, const std::string& id, bool on) -> HostResult<void> {
      if (on && id == refuse_block) return fail(HostError::needs_admin());
      if (on) {
        blocked.insert(id);
      } else {
        blocked.erase(id);
      }
      return {};
    };
  }
};

TEST(BlockExtension, BlocksAllOrTurnsBackWhatItBlocked) {
  const Action& a = action("browser.block_extension");
  {
    ExtFake f;
    EXPECT_EQ(a.plan(items({"chrome|" + kExtB, "edge|" + kExtA, "chrome|" + std::string(32, 'b')}), f.host).value(),
              ChangeLines{"action.block_extension.item:Toolbar"});
    EXPECT_EQ(f.host.count("browser_profiles"), 3u) << "one listing per item";
    EXPECT_EQ(a.apply(items({"chrome|" + kExtA, "edge|" + kExtA}), f.host).error().display(),
              "invalid params: extension not installed");
    EXPECT_EQ(f.host.count("extension_blocklist"), 0u);
  }
  {
    ExtFake f;
    f.blocked = {kExtB};
    auto r = a.apply(items({"chrome|" + kExtA, "chrome|" + kExtB}), f.host);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, json::parse(R"({"blocked":[{"browser":"chrome","id":")" + kExtA + R"("}]})"));
    EXPECT_TRUE(a.verify(items({"chrome|" + kExtA, "chrome|" + kExtB}), f.host).value());
    ASSERT_TRUE(a.undo(*r, f.host).has_value());
    EXPECT_EQ(f.blocked, std::set<std::string>{kExtB}) << "only what this fix blocked comes off";
    EXPECT_FALSE(a.verify(items({"chrome|" + kExtA}), f.host).value());
  }
  {
    ExtFake f;
    f.refuse_block = kExtB;
    EXPECT_EQ(a.apply(items({"chrome|" + kExtA, "chrome|" + kExtB}), f.host).error().display(),
              "needs administrator rights");
    EXPECT_TRUE(f.blocked.empty()) << "the first block is turned back";
  }
  {
    ExtFake f;
    f.refuse_read = kExtB;
    EXPECT_EQ(a.apply(items({"chrome|" + kExtA, "chrome|" + kExtB}), f.host).error().display(),
              "os error: policy unreadable");
    EXPECT_TRUE(f.blocked.empty()) << "a failed read turns back the first block as well";
  }
  {
    // Without a block list (macOS) the apply changes nothing.
    ExtFake f;
    f.host.on_extension_blocklist = nullptr;
    f.host.on_set_extension_blocklist = nullptr;
    EXPECT_EQ(a.apply(items({"chrome|" + kExtA}), f.host).error().display(), "not supported on this platform");
    EXPECT_EQ(f.host.count("set_extension_blocklist"), 0u);
  }
}

TEST(BlockExtension, UndoRefusesStoredItemsItCannotUse) {
  const Action& a = action("browser.block_extension");
  ExtFake f;
  f.blocked = {kExtA, kExtB};
  EXPECT_TRUE(a.undo(json::parse(R"({"blocked":[]})"), f.host).has_value());
  EXPECT_TRUE(f.host.calls().empty());
  EXPECT_EQ(a.undo(json::object(), f.host).error().display(), "invalid params: invalid type: null, expected a sequence");
  EXPECT_EQ(a.undo(json{{"blocked", {{{"browser", "firefox"}, {"id", kExtA}}}}}, f.host).error().display(),
            "invalid params: bad undo data");
  EXPECT_EQ(a.undo(json{{"blocked", json::array({json::array({"chrome", "../../x"})})}}, f.host).error().display(), "invalid params: bad undo data");
  EXPECT_EQ(a.undo(json{{"blocked", json::array({json::array({"netscape", kExtA})})}}, f.host).error().kind(), ActionError::Kind::InvalidParams);
  EXPECT_TRUE(f.host.calls().empty());
  ASSERT_TRUE(a.undo(json{{"blocked", json::array({json::array({"brave", kExtA}), json{{"id", kExtB}, {"browser", "edge"}, {"x", 1}}})}}, f.host));
  EXPECT_TRUE(f.blocked.empty());
}

TEST(BlockNotificationItems, BadItemsAreRefusedBeforeTheHostIsAsked) {
  struct Case {
    std::vector<std::string> items;
    const char* text;  // nullptr: passes the reading
  };
  std::string site300 = "https://" + std::string(292, 'a');
  const Case cases[] = {
      {{}, "invalid params: items must contain 1..=100 sites"},
      {std::vector<std::string>(101, "chrome|Default|https://a.com"), "invalid params: items must contain 1..=100 sites"},
      {{"chrome|Default"}, "invalid params: item must be browser|profile|site"},
      {{"Chrome|Default|https://a.com"}, "invalid params: unknown browser"},
      {{"chrome|Default|"}, "invalid params: bad site"},
      {{"chrome|Default|a.com"}, "invalid params: bad site"},
      {{"chrome|Default|https://a.com\tx"}, "invalid params: bad site"},
      {{"chrome|Default|https://a.com\xc2\x85"}, "invalid params: bad site"},
      {{"chrome|Default|" + site300 + "a"}, "invalid params: bad site"},
      {{"chrome|Default|" + site300}, nullptr},
      {{"firefox||https://a.com|b"}, nullptr},
  };
  for (const auto& c : cases) {
    FakeHost host;
    auto r = action("browser.block_notifications").plan(items(c.items), host);
    if (c.text == nullptr) {
      EXPECT_EQ(r.error().display(), "not supported on this platform") << "reached the Host";
      continue;
    }
    EXPECT_EQ(r.error().display(), c.text);
    EXPECT_EQ(action("browser.block_notifications").apply(items(c.items), host).error().display(), c.text);
    EXPECT_TRUE(host.calls().empty());
  }
}

struct NotifyFake {
  FakeHost host;
  std::vector<BrowserProfile> profiles;
  std::vector<Browser> open;
  std::vector<std::string> log;
  std::string refuse_profile;
  NotifyFake() {
    profiles.push_back(profile(Browser::chrome, "Default", {"https://news.example:443,*", "https://a.com"}));
    profiles.push_back(profile(Browser::firefox, "abc.default", {"https://b.org/path"}));
    host.on_browser_profiles = [this] { return HostResult<std::vector<BrowserProfile>>(profiles); };
    host.on_open_browsers = [this] { return HostResult<std::vector<Browser>>(open); };
    host.on_block_site_notifications = [this](Browser b, const std::string& p,
                                              const std::vector<std::string>& sites) -> HostResult<std::vector<NotifyBefore>> {
      log.push_back("block " + std::string(to_name(b)) + "|" + p + "|" + std::to_string(sites.size()));
      if (p == refuse_profile) return fail(HostError::os("Preferences unreadable"));
      std::vector<NotifyBefore> out;
      for (auto& prof : profiles) {
        if (prof.browser != b || prof.profile != p) continue;
        for (const auto& s : sites) {
          if (std::erase(prof.notify_sites, s) > 0) out.push_back({s, {{"setting", 1}, {"z", {1, 2}}}});
        }
      }
      return out;
    };
    host.on_restore_site_notifications = [this](Browser b, const std::string& p,
                                                const std::vector<NotifyBefore>& before) -> HostResult<void> {
      log.push_back("restore " + std::string(to_name(b)) + "|" + p + "|" + std::to_string(before.size()));
      for (auto& prof : profiles) {
        if (prof.browser != b || prof.profile != p) continue;
        for (const auto& nb : before) prof.notify_sites.push_back(nb.site);
      }
      return {};
    };
  }
  static BrowserProfile profile(Browser b, const char* name, std::vector<std::string> sites) {
    BrowserProfile p;
    p.browser = b;
    p.profile = name;
    p.notify_sites = std::move(sites);
    return p;
  }
};

TEST(BlockNotifications, GroupsByProfileAndPutsBackTheStoredEntries) {
  NotifyFake f;
  const Action& a = action("browser.block_notifications");
  json args = items({"firefox|abc.default|https://b.org/path", "chrome|Default|https://news.example:443,*",
                     "chrome|Default|https://gone.com", "chrome|Default|https://a.com", "chrome|Other|https://a.com"});
  EXPECT_EQ(a.plan(args, f.host).value(),
            (ChangeLines{"action.block_notifications.site:news.example", "action.block_notifications.site:a.com",
                         "action.block_notifications.site:b.org"}));
  f.open = {Browser::safari};
  auto r = a.apply(args, f.host);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(f.log, (std::vector<std::string>{"block chrome|Default|3", "block chrome|Other|1", "block firefox|abc.default|1"}));
  EXPECT_EQ((*r)["profiles"][0]["before"][0],
            json::parse(R"({"site":"https://news.example:443,*","entry":{"setting":1,"z":[1,2]}})"));
  EXPECT_EQ((*r)["profiles"][1], json::parse(R"({"browser":"chrome","profile":"Other","before":[]})"));
  EXPECT_TRUE(a.verify(args, f.host).value());

  f.open = {Browser::firefox};
  EXPECT_EQ(a.undo(*r, f.host).error().display(), "os error: firefox is open");
  EXPECT_EQ(f.log.size(), 3u);
  f.open.clear();
  ASSERT_TRUE(a.undo(*r, f.host).has_value());
  EXPECT_FALSE(a.verify(args, f.host).value());
  EXPECT_EQ(f.log.back(), "restore firefox|abc.default|1");
}

TEST(BlockNotifications, RefusesWhileABrowserRunsAndTurnsBackEarlierProfiles) {
  const Action& a = action("browser.block_notifications");
  json args = items({"firefox|abc.default|https://b.org/path", "chrome|Default|https://a.com"});
  {
    NotifyFake f;
    f.open = {Browser::firefox, Browser::chrome};
    EXPECT_EQ(a.apply(args, f.host).error().display(), "os error: chrome is open");
    EXPECT_TRUE(f.log.empty());
  }
  {
    NotifyFake f;
    f.refuse_profile = "abc.default";
    EXPECT_EQ(a.apply(args, f.host).error().display(), "os error: Preferences unreadable");
    EXPECT_EQ(f.log, (std::vector<std::string>{"block chrome|Default|1", "block firefox|abc.default|1",
                                               "restore chrome|Default|1"}));
    EXPECT_EQ(f.profiles[0].notify_sites.size(), 2u);
  }
  {
    NotifyFake f;
    EXPECT_TRUE(a.undo(json::parse(R"({"profiles":[]})"), f.host).has_value());
    EXPECT_EQ(f.host.calls(), std::vector<std::string>{"open_browsers"});
    f.host.clear_calls();
    for (const char* bad : {R"({})", R"({"profiles":[{"browser":"netscape","profile":"","before":[]}]})",
                            R"({"profiles":[{"browser":"chrome","before":[]}]})",
                            R"({"profiles":[["chrome","Default",[{"site":"x"}]]]})"}) {
      EXPECT_EQ(a.undo(json::parse(bad), f.host).error().kind(), ActionError::Kind::InvalidParams) << bad;
    }
    EXPECT_TRUE(f.host.calls().empty());
    ASSERT_TRUE(a.undo(json::parse(R"({"profiles":[["chrome","Default",[["https://x.com",{"k":null}]]]]})"), f.host));
    EXPECT_EQ(f.log.back(), "restore chrome|Default|1");
  }
}

}  // namespace
}  // namespace kolvex::actions
