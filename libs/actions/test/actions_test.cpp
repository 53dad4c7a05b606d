#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <kolvex/actions/action.hpp>
#include <kolvex/actions/json_strict.hpp>
#include <kolvex/testsupport/fake_host.hpp>

namespace kolvex::actions {
namespace {

using nlohmann::json;
using namespace kolvex::platform;
using testsupport::FakeHost;

TEST(Registry, HoldsTheActionsInOrderWithTheirFlags) {
  const char* ids[] = {"startup.disable", "disk.clean", "network.flush_dns", "network.use_public_dns",
                       "network.clear_proxy", "network.enable_adapters", "network.renew_ip",
                       "network.restart_adapter", "repair.clear_print_queue", "repair.restart_audio",
                       "repair.sound_on", "repair.sound_device", "repair.restart_shell",
                       "repair.reset_windows_update", "repair.reset_winsock", "repair.reset_store",
                       "repair.restart_bluetooth", "repair.rebuild_search_index", "repair.reset_font_cache",
                       "repair.reset_open_with", "browser.block_notifications", "browser.block_extension",
                       "apps.update", "files.recycle", "files.recycle_copies", "apps.close", "apps.uninstall"};
  const std::set<std::size_t> can_undo = {0, 3, 4, 5, 10, 11, 20, 21, 23, 24, 26};
  const std::set<std::size_t> not_checkable = {2, 6, 7, 9, 12, 13, 14, 15, 16, 17, 18, 19};
  auto reg = builtin_actions();
  ASSERT_EQ(reg.size(), std::size(ids));
  for (std::size_t i = 0; i < reg.size(); ++i) {
    EXPECT_EQ(reg[i]->id(), ids[i]);
    EXPECT_EQ(reg[i]->can_undo(), can_undo.contains(i)) << ids[i];
    EXPECT_EQ(reg[i]->checkable(), !not_checkable.contains(i)) << ids[i];
  }
  EXPECT_EQ(find_action(reg, "network.flush_dns"), reg[2]);
  EXPECT_EQ(find_action(reg, "Network.flush_dns"), nullptr);
}

TEST(Errors, DisplayTexts) {
  EXPECT_EQ(ActionError::invalid_params("x").display(), "invalid params: x");
  EXPECT_EQ(ActionError(platform::HostError::needs_admin()).display(), "needs administrator rights");
  EXPECT_EQ(ActionError::verification_failed().display(), "verification failed");
  EXPECT_EQ(ActionError::journal("database is locked").display(), "journal: database is locked");
  EXPECT_EQ(ActionError::cant_undo().display(), "this change can't be undone");
  EXPECT_EQ(JournalError::corrupt("status done").display(), "journal data is corrupt: status done");
  EXPECT_EQ(JournalError::entry_not_found(999).display(), "journal entry 999 not found");
  EXPECT_EQ(JournalError::no_longer_undoable().display(), "this fix can no longer be undone");
  EXPECT_EQ(JournalError::unknown_action("x.y").display(), "unknown action x.y");
  EXPECT_EQ(JournalError::action(ActionError::cant_undo()).display(), "this change can't be undone");
}

TEST(StrictJson, RefusesRepeatedKeysAtAnyDepth) {
  EXPECT_EQ(parse_json_strict(R"({"a":[1,{"b":{}}],"c":null})").value(),
            json::parse(R"({"a":[1,{"b":{}}],"c":null})"));
  for (const char* text : {R"({"a":1,"a":2})", R"([{"x":{"k":1,"k":1}}])", R"({"p":{},"q":[{"r":1,"r":[]}]})"}) {
    auto r = parse_json_strict(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_NE(r.error().find("repeated key"), std::string::npos) << r.error();
  }
  auto bad = parse_json_strict("{\"a\":\n tru}");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("line 2"), std::string::npos) << bad.error();
  EXPECT_EQ(dump_compact(json{{"b", 1}, {"a", std::string("\xff")}}), "{\"a\":\"\xEF\xBF\xBD\",\"b\":1}");
}

const Action& action(std::string_view id) { return *find_action(builtin_actions(), id); }

TEST(DiskClean, ReadsAreasAndSumsFreedBytes) {
  FakeHost host;
  std::vector<platform::JunkKind> cleaned;
  host.on_clean_junk = [&](platform::JunkKind k) -> HostResult<CleanResult> {
    cleaned.push_back(k);
    if (k == platform::JunkKind::crash_dumps) return platform::fail(platform::HostError::os("busy"));
    return CleanResult{cleaned.size() == 1 ? 700u : 0u, 1};
  };
  const Action& a = action("disk.clean");
  EXPECT_EQ(a.plan(json::parse(R"([["recycle_bin"]])"), host).value(),
            ChangeLines{"action.disk_clean.area.recycle_bin"});
  EXPECT_EQ(a.apply(json::parse(R"({"areas":["user_temp","user_temp"],"bytes":5})"), host).value(),
            json::parse(R"({"freed_bytes":700})"));
  cleaned.clear();
  auto failed = a.apply(json::parse(R"({"areas":["browser_cache","crash_dumps","user_temp"]})"), host);
  EXPECT_EQ(failed.error().display(), "os error: busy");
  EXPECT_EQ(cleaned.size(), 2u) << "areas after the failing one are not tried";
  EXPECT_TRUE(a.verify(json::object(), host).value());
  EXPECT_EQ(a.undo(json::object(), host).error().display(), "this change can't be undone");

  host.clear_calls();
  struct Bad {
    const char* args;
    const char* text;
  };
  for (const Bad& b : {Bad{R"({"areas":[]})", "invalid params: areas must not be empty"},
                       Bad{R"({"areas":["user_temp","user_temp","user_temp","user_temp","user_temp","user_temp","user_temp"]})",
                           "invalid params: areas must not be empty"},
                       Bad{R"({})", "invalid params: missing field `areas`"},
                       Bad{R"({"areas":"user_temp"})", "invalid params: invalid type: string \"user_temp\", expected a sequence"},
                       Bad{R"({"areas":["Browser_cache"]})",
                           "invalid params: unknown variant `Browser_cache`, expected one of `user_temp`, "
                           "`browser_cache`, `crash_dumps`, `recycle_bin`, `update_cache`, `previous_windows`"},
                       Bad{R"([["a"],1])", "invalid params: invalid length 2, expected struct P with 1 element"}}) {
    EXPECT_EQ(a.plan(json::parse(b.args), host).error().display(), b.text) << b.args;
    EXPECT_EQ(a.apply(json::parse(b.args), host).error().display(), b.text) << b.args;
  }
  EXPECT_TRUE(host.calls().empty()) << "bad arguments never reach the Host";
}

// Startup entries held in memory; `refuse` names an id whose change fails.
struct StartupFake {
  FakeHost host;
  std::vector<StartupEntry> entries;
  std::string refuse;
  std::vector<std::pair<std::string, bool>> sets;
  StartupFake(std::initializer_list<std::pair<const char*, bool>> list) {
    for (auto [id, on] : list) {
      StartupEntry e;
      e.id = id;
      e.name = std::string("Name ") + id;
      e.enabled = on;
      entries.push_back(e);
    }
    host.on_startup_items = [this] { return HostResult<std::vector<StartupEntry>>(entries); };
    host.on_set_startup_item_enabled = [this](const std::string& id, bool on) -> HostResult<void> {
      if (id == refuse) return platform::fail(platform::HostError::os("refused"));
      sets.emplace_back(id, on);
      for (auto& e : entries) {
        if (e.id == id) e.enabled = on;
      }
      return {};
    };
  }
  std::map<std::string, bool> states() const {
    std::map<std::string, bool> out;
    for (const auto& e : entries) out[e.id] = e.enabled;
    return out;
  }
};

TEST(StartupDisable, TurnsOffWhatIsOnAndRecordsIt) {
  StartupFake f{{"a", true}, {"b", false}};
  const Action& a = action("startup.disable");
  EXPECT_EQ(a.plan(json{{"items", {"b", "zz", "a"}}}, f.host).value(),
            (ChangeLines{"action.startup_disable.item:Name b", "action.startup_disable.item:Name a"}));
  auto result = a.apply(json{{"items", {"a", "b"}}}, f.host);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, json::parse(R"({"reenable":["a"]})"));
  EXPECT_TRUE(a.verify(json{{"items", {"a", "b"}}}, f.host).value());
  ASSERT_TRUE(a.undo(*result, f.host).has_value());
  EXPECT_EQ(f.states(), (std::map<std::string, bool>{{"a", true}, {"b", false}}));
  f.host.clear_calls();
  EXPECT_TRUE(a.undo(json::parse(R"({"reenable":[]})"), f.host).has_value());
  EXPECT_TRUE(f.host.calls().empty());
  EXPECT_EQ(a.undo(json::object(), f.host).error().display(),
            "invalid params: invalid type: null, expected a sequence");
}

TEST(StartupDisable, ChangesNothingWhenAnItemIsUnknown) {
  StartupFake f{{"a", true}, {"b", true}};
  auto r = action("startup.disable").apply(json{{"items", {"a", "gone", "b"}}}, f.host);
  EXPECT_EQ(r.error().display(), "invalid params: unknown startup item gone");
  EXPECT_TRUE(f.sets.empty());
}

TEST(StartupDisable, TurnsBackWhatItChangedWhenALaterItemFails) {
  StartupFake f{{"a", true}, {"b", true}, {"c", true}};
  f.refuse = "c";
  auto r = action("startup.disable").apply(json{{"items", {"a", "b", "c"}}}, f.host);
  EXPECT_EQ(r.error().display(), "os error: refused");
  EXPECT_EQ(f.states(), (std::map<std::string, bool>{{"a", true}, {"b", true}, {"c", true}}));
  EXPECT_EQ(f.sets, (std::vector<std::pair<std::string, bool>>{{"a", false}, {"b", false}, {"b", true}, {"a", true}}));
}

TEST(StartupDisable, CountsItemsBeforeAskingTheHost) {
  StartupFake f{{"a", true}};
  json many = json::array();
  for (int i = 0; i < 21; ++i) many.push_back(std::to_string(i));
  for (const json& items : {json::array(), many}) {
    EXPECT_EQ(action("startup.disable").apply(json{{"items", items}}, f.host).error().display(),
              "invalid params: items must contain 1..=20 ids");
  }
  EXPECT_TRUE(f.host.calls().empty());
}

TEST(StartupDisable, VerifyFailsWhenAnEntryIsGoneOrStillOn) {
  StartupFake f{{"a", false}, {"b", true}};
  const Action& a = action("startup.disable");
  EXPECT_FALSE(a.verify(json{{"items", {"a", "b"}}}, f.host).value());
  EXPECT_FALSE(a.verify(json{{"items", {"a", "gone"}}}, f.host).value());
  EXPECT_TRUE(a.verify(json{{"items", {"a"}}}, f.host).value());
}

}  // namespace
}  // namespace kolvex::actions
