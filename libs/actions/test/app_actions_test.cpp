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

TEST(AppItems, BadItemsAreRefusedBeforeTheHostIsAsked) {
  struct Case {
    const char* action;
    json args;
    const char* text;
  };
  const Case cases[] = {
      {"apps.uninstall", items({"00000000000000AA"}), "invalid params: items must be one program id"},
      {"apps.uninstall", items({"00000000000000aa", "00000000000000bb"}), "invalid params: items must be one program id"},
      {"apps.uninstall", items({"0000000000000aa"}), "invalid params: items must be one program id"},
      {"apps.close", items({"a", "b", "c", "d", "e", "f", "g"}), "invalid params: items must contain 1..=6 ids"},
      {"apps.close", items({}), "invalid params: items must contain 1..=6 ids"},
      {"apps.close", items({"Safari", "-psn_0"}), "invalid params: bad program id -psn_0"},
      {"apps.close", items({"Mail;rm"}), "invalid params: bad program id Mail;rm"},
      {"apps.update", items({"brewwget"}), "invalid params: bad package id brewwget"},
      {"apps.update", items({"-brew.x"}), "invalid params: bad package id -brew.x"},
      {"apps.update", items({"brew.a b"}), "invalid params: bad package id brew.a b"},
      {"apps.update", items(std::vector<std::string>(51, "brew.x")), "invalid params: items must contain 1..=50 ids"},
      {"apps.update", json{{"item", {"brew.x"}}}, "invalid params: missing field `items`"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    EXPECT_EQ(action(c.action).plan(c.args, host).error().display(), c.text) << c.args;
    EXPECT_EQ(action(c.action).apply(c.args, host).error().display(), c.text) << c.args;
    EXPECT_TRUE(host.calls().empty()) << c.args;
  }
}

TEST(Uninstall, MovesAListedProgramAndPutsBackOnlyTheStoredPaths) {
  FakeHost host;
  std::vector<InstalledApp> apps = {{"00000000000000aa", "Editor", {}, {}}};
  host.on_installed_apps = [&] { return HostResult<std::vector<InstalledApp>>(apps); };
  host.on_trash_app = [&](const std::string&) -> HostResult<AppMove> {
    apps.clear();
    return AppMove{"/Applications/Editor.app", "/Users/ann/.Trash/Editor.app"};
  };
  std::vector<std::pair<std::string, std::string>> restored;
  host.on_restore_app = [&](const std::string& from, const std::string& to) -> HostResult<void> {
    restored.emplace_back(from, to);
    return {};
  };
  const Action& a = action("apps.uninstall");
  EXPECT_EQ(a.plan(items({"00000000000000bb"}), host).value(), ChangeLines{});
  EXPECT_EQ(a.apply(items({"00000000000000bb"}), host).error().display(), "invalid params: not an installed program");
  EXPECT_EQ(a.plan(items({"00000000000000aa"}), host).value(), ChangeLines{"action.apps_uninstall.item:Editor"});
  EXPECT_FALSE(a.verify(items({"00000000000000aa"}), host).value());
  auto r = a.apply(items({"00000000000000aa"}), host);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, json::parse(R"({"id":"00000000000000aa","moved":{"from":"/Applications/Editor.app",
                                "to":"/Users/ann/.Trash/Editor.app"}})"));
  EXPECT_TRUE(a.verify(items({"00000000000000aa"}), host).value());
  ASSERT_TRUE(a.undo(*r, host).has_value());
  EXPECT_EQ(restored, (std::vector<std::pair<std::string, std::string>>{
                          {"/Applications/Editor.app", "/Users/ann/.Trash/Editor.app"}}));

  host.clear_calls();
  for (const char* bad : {R"({"id":"x","moved":null})", R"({"moved":{"from":"/Applications/E.app","to":3}})",
                          R"({"moved":{"to":"/t"}})", R"({})", R"([])"}) {
    EXPECT_EQ(a.undo(json::parse(bad), host).error().display(), "this change can't be undone") << bad;
  }
  EXPECT_TRUE(host.calls().empty());
}

TEST(Close, ReportsARefusalOnlyWhenNothingQuit) {
  FakeHost host;
  host.on_processes = [] {
    return HostResult<std::vector<ProcessInfo>>({{"Photos", "Photos", 50, 900}, {"Mail", "Mail", 10, 800}});
  };
  std::vector<std::string> refuse;
  host.on_quit_app = [&](const std::string& id) -> HostResult<void> {
    if (std::find(refuse.begin(), refuse.end(), id) != refuse.end()) return fail(HostError::os(id + " refused"));
    return {};
  };
  const Action& a = action("apps.close");
  EXPECT_EQ(a.plan(items({"Mail", "Photos", "Mail"}), host).value(),
            (ChangeLines{"action.apps_close.item:Photos", "action.apps_close.item:Mail"}));
  refuse = {"Photos"};
  EXPECT_EQ(a.apply(items({"Mail", "Photos"}), host).value(), json::parse(R"({"closed":["Mail"]})"));
  refuse = {"Photos", "Mail"};
  EXPECT_EQ(a.apply(items({"Mail", "Photos"}), host).error().display(), "os error: Mail refused");
  EXPECT_EQ(a.apply(items({"Notes"}), host).error().display(), "invalid params: nothing to close");
  EXPECT_EQ(a.undo(json::object(), host).error().display(), "this change can't be undone");
}

struct UpdateFake {
  FakeHost host;
  std::vector<OutdatedApp> outdated = {{"brew.wget", "wget", "1.0", "1.1"}, {"brew.git", "git", "2.0", "2.1"}};
  std::vector<std::string> refuse, stays;  // upgrade fails / reports success but changes nothing
  UpdateFake() {
    host.on_outdated_apps = [this] { return HostResult<std::vector<OutdatedApp>>(outdated); };
    host.on_upgrade_apps = [this](const OutdatedApp& app) -> HostResult<void> {
      if (std::find(refuse.begin(), refuse.end(), app.id) != refuse.end()) return fail(HostError::os("failed"));
      if (std::find(stays.begin(), stays.end(), app.id) == stays.end()) std::erase(outdated, app);
      return {};
    };
  }
};

TEST(Update, UpgradesOneByOneAndRechecksWhatSucceeded) {
  struct Case {
    std::vector<std::string> items, refuse, stays;
    const char* result;
  };
  const Case cases[] = {
      {{"brew.wget", "brew.git"}, {"brew.git"}, {},
       R"({"done":["action.apps_update.item:wget"],"not_done":["action.apps_update.item:git"],"updated":["brew.wget"]})"},
      {{"brew.wget", "brew.git"}, {}, {"brew.git"},
       R"({"done":["action.apps_update.item:wget"],"not_done":["action.apps_update.item:git"],"updated":["brew.wget"]})"},
      {{"brew.git", "brew.git"}, {}, {}, R"({"done":["action.apps_update.item:git","action.apps_update.item:git"],
                                           "not_done":[],"updated":["brew.git","brew.git"]})"},
      {{"brew.git", "brew.git"}, {}, {"brew.git"}, "os error: brew.git still outdated"},
      {{"brew.wget"}, {"brew.wget"}, {}, "os error: failed"},
      {{"brew.curl"}, {}, {}, "invalid params: nothing to update"},
  };
  for (const auto& c : cases) {
    UpdateFake f;
    f.refuse = c.refuse;
    f.stays = c.stays;
    auto r = action("apps.update").apply(items(c.items), f.host);
    EXPECT_EQ(r ? r->dump() : r.error().display(), c.result[0] == '{' ? json::parse(c.result).dump() : c.result);
  }
  UpdateFake f;
  EXPECT_EQ(action("apps.update").plan(items({"brew.git", "brew.curl", "brew.git"}), f.host).value(),
            (ChangeLines{"action.apps_update.item:git", "action.apps_update.item:git"}));
}

TEST(Update, AFailingRecheckKeepsTheReportedSuccess) {
  UpdateFake f;
  int calls = 0;
  f.host.on_outdated_apps = [&]() -> HostResult<std::vector<OutdatedApp>> {
    if (++calls == 2) return fail(HostError::os("brew broke"));
    return f.outdated;
  };
  EXPECT_EQ(action("apps.update").apply(items({"brew.git"}), f.host).value()["updated"], json{"brew.git"});
}

}  // namespace
}  // namespace kolvex::actions
