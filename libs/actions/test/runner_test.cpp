#include <sqlite3.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <kolvex/actions/history.hpp>
#include <kolvex/actions/json_strict.hpp>
#include <kolvex/actions/prepare.hpp>
#include <kolvex/actions/runner.hpp>
#include <kolvex/base/texts.hpp>
#include <kolvex/testsupport/fake_host.hpp>

#include "support.hpp"

namespace kolvex::actions {
namespace {

using nlohmann::json;
using namespace kolvex::platform;

struct Fixture {
  test::TempDir dir;
  testsupport::FakeHost host;
  std::shared_ptr<Journal> journal;
  std::vector<StartupEntry> entries;
  Fixture() {
    journal = open_journal(dir.path(), host);
    host.on_startup_items = [this] { return HostResult<std::vector<StartupEntry>>(entries); };
    host.on_set_startup_item_enabled = [this](const std::string& id, bool on) -> HostResult<void> {
      for (auto& e : entries) {
        if (e.id == id) e.enabled = on;
      }
      return {};
    };
    host.on_clean_junk = [](JunkKind k) -> HostResult<CleanResult> {
      return CleanResult{k == JunkKind::user_temp ? 4000u : 96u, 2};
    };
    host.on_flush_dns_cache = []() -> HostResult<void> { return {}; };
  }
  void add_startup(const char* id, bool on) {
    StartupEntry e;
    e.id = id;
    e.name = std::string("Name ") + id;
    e.enabled = on;
    entries.push_back(e);
  }
  std::expected<json, std::string> apply(const char* fixes_json) {
    auto r = apply_fixes(json{{"fixes", json::parse(fixes_json)}}, host, journal);
    if (!r) return std::unexpected(r.error());
    return json::parse(r->dump());
  }
  std::string apply_text(const char* fixes_json) {
    auto r = apply_fixes(json{{"fixes", json::parse(fixes_json)}}, host, journal);
    return r ? r->dump() : r.error();
  }
  void exec(const char* sql) {
    ASSERT_EQ(sqlite3_exec(journal->conn->native_handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK);
  }
  std::size_t entry_count() { return journal->conn->recent_entry_ids()->size(); }
};

TEST(ApplyFixes, EmptyListAnswersAnEmptyReport) {
  Fixture f;
  EXPECT_EQ(f.apply_text("[]"), R"({"outcomes":[],"restore_point":false})");
  EXPECT_EQ(f.entry_count(), 0u);
  EXPECT_EQ(f.host.count("create_restore_point"), 0u);
  EXPECT_EQ(apply_fixes(json{{"fixes", json::array()}}, f.host, nullptr).error(), "journal unavailable");
}

struct Malformed {
  const char* name;
  json args;
  const char* detail;
};

class MalformedFixes : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedFixes, AreRefusedBeforeAnyWork) {
  Fixture f;
  auto r = apply_fixes(GetParam().args, f.host, f.journal);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::string("invalid args `fixes` for command `apply_fixes`: ") + GetParam().detail);
  EXPECT_TRUE(f.host.calls().empty());
  EXPECT_EQ(f.entry_count(), 0u);
  // Checked before the journal is looked for.
  EXPECT_EQ(apply_fixes(GetParam().args, f.host, nullptr).error(), r.error());
}

INSTANTIATE_TEST_SUITE_P(
    Args, MalformedFixes,
    ::testing::Values(
        Malformed{"no_key", json::object(), "command apply_fixes missing required key fixes"},
        Malformed{"not_a_list", json{{"fixes", 5}}, "invalid type: integer `5`, expected a sequence"},
        Malformed{"element_number", json{{"fixes", {1}}}, "invalid type: integer `1`, expected struct FixRequest"},
        Malformed{"short_array", json::parse(R"({"fixes":[["f","flush_dns"]]})"),
                  "invalid length 2, expected struct FixRequest with 3 elements"},
        Malformed{"missing_params", json{{"fixes", {{{"finding_id", "f"}, {"recipe_id", "flush_dns"}}}}},
                  "missing field `params`"},
        Malformed{"finding_not_text",
                  json{{"fixes", {{{"finding_id", 1}, {"recipe_id", "flush_dns"}, {"params", nullptr}}}}},
                  "invalid type: integer `1`, expected a string"},
        // The bad second element stops the whole call: the first is not run.
        Malformed{"second_bad", json::parse(R"({"fixes":[["f","flush_dns",null],"x"]})"),
                  "invalid type: string \"x\", expected struct FixRequest"},
        // More than one check can offer: refused whole, however well-formed.
        Malformed{"too_many", json{{"fixes", std::vector<json>(101, json::parse(R"(["f","flush_dns",null])"))}},
                  "101 fixes in one batch, at most 100 are taken"}),
    [](const ::testing::TestParamInfo<Malformed>& p) { return std::string(p.param.name); });

TEST(ApplyFixes, RepeatedKeysInTheRequestTextAreRefused) {
  auto fixes = parse_json_strict(R"([{"finding_id":"f","recipe_id":"flush_dns","recipe_id":"free_disk_space","params":{}}])");
  ASSERT_FALSE(fixes.has_value());
  EXPECT_EQ(fixes.error(), "repeated key \"recipe_id\" in an object");
}

TEST(ApplyFixes, UnknownRecipeFailsAloneAndTheNextRuns) {
  Fixture f;
  auto report = apply_fixes(json{{"fixes", json::parse(R"([{"finding_id":"f0","recipe_id":"nope","params":null},
                                                          ["f1","flush_dns",{}]])")}},
                            f.host, f.journal);
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ((*report)["outcomes"][0].dump(),
            R"({"finding_id":"f0","recipe_id":"nope","entry_id":null,"ok":false,"changed":[],"undoable":false,)"
            R"("freed_bytes":null,"checked":true,"still_there":false,"not_done":[]})");
  EXPECT_EQ((*report)["outcomes"][1].dump(),
            R"({"finding_id":"f1","recipe_id":"flush_dns","entry_id":1,"ok":true,)"
            R"("changed":["action.network.flush_dns"],"undoable":false,"freed_bytes":null,"checked":false,)"
            R"("still_there":false,"not_done":[]})");
  EXPECT_FALSE((*report)["restore_point"].get<bool>()) << "unsupported on this Host";
  EXPECT_EQ(f.host.count("create_restore_point"), 1u);
  auto entry = f.journal->conn->load_entry(1).value();
  EXPECT_EQ(entry.title_key, "recipe.flush_dns");
  EXPECT_EQ(entry.status, EntryStatus::applied);
  EXPECT_EQ(f.entry_count(), 1u);
}

TEST(ApplyFixes, AsksForOneRestorePointBeforeAnyChange) {
  Fixture f;
  f.host.on_create_restore_point = []() -> HostResult<void> { return {}; };
  // The first request plans nothing (its entry is not listed), the second
  // plans one area.
  auto report = f.apply(R"([["f0","disable_startup_items",{"items":["gone"]}],
                            ["f1","free_disk_space",{"areas":["user_temp","crash_dumps"],"bytes":5}]])");
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE((*report)["restore_point"].get<bool>());
  auto calls = f.host.calls();
  EXPECT_EQ(f.host.count("create_restore_point"), 1u);
  auto first_change = std::find(calls.begin(), calls.end(), "clean_junk");
  EXPECT_LT(std::find(calls.begin(), calls.end(), "create_restore_point"), first_change);
  const json& clean = (*report)["outcomes"][1];
  EXPECT_TRUE(clean["ok"].get<bool>());
  EXPECT_EQ(clean["freed_bytes"], 4096);
  EXPECT_TRUE(clean["checked"].get<bool>());
  EXPECT_FALSE(clean["undoable"].get<bool>());
  EXPECT_EQ(clean["changed"], json::parse(R"(["action.disk_clean.area.user_temp","action.disk_clean.area.crash_dumps"])"));
  // The unknown startup item failed after its entry was opened.
  EXPECT_EQ(f.journal->conn->load_entry(1)->status, EntryStatus::failed);
  EXPECT_TRUE(f.journal->conn->load_entry(1)->steps.empty());
}

TEST(ApplyFixes, FreeDiskSpaceEndToEndReachesTheHistory) {
  Fixture f;
  auto report = f.apply(R"([["low_disk","free_disk_space",{"areas":["user_temp"]}]])");
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ((*report)["outcomes"][0]["freed_bytes"], 4000);
  auto rows = history(f.journal);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  json row = json::parse((*rows)[0].dump());
  row.erase("created_at");
  EXPECT_EQ(row, json::parse(R"({"id":1,"title_key":"recipe.free_disk_space","status":"applied",
                                 "can_undo":false,"reversible":false,"freed_bytes":4000})"));
  EXPECT_EQ((*rows)[0].begin().key(), "id");
}

TEST(ApplyFixes, AFailedCleanLeavesAFailedEntryWithoutRows) {
  Fixture f;
  f.host.on_clean_junk = [](JunkKind) -> HostResult<CleanResult> { return fail(HostError::os("busy")); };
  auto report = f.apply(R"([["d","free_disk_space",{"areas":["user_temp"]}]])");
  const json& o = (*report)["outcomes"][0];
  EXPECT_FALSE(o["ok"].get<bool>());
  EXPECT_TRUE(o["entry_id"].is_null());
  EXPECT_TRUE(o["freed_bytes"].is_null());
  EXPECT_FALSE(o["still_there"].get<bool>());
  auto entry = f.journal->conn->load_entry(1).value();
  EXPECT_EQ(entry.status, EntryStatus::failed);
  EXPECT_TRUE(entry.steps.empty());
}

TEST(ApplyFixes, AFalseVerificationUndoesTheStep) {
  Fixture f;
  f.add_startup("a", true);
  // The change is accepted but does not take.
  f.host.on_set_startup_item_enabled = [](const std::string&, bool) -> HostResult<void> { return {}; };
  std::vector<std::pair<std::string, bool>> sets;
  f.host.on_set_startup_item_enabled = [&](const std::string& id, bool on) -> HostResult<void> {
    sets.emplace_back(id, on);
    return {};
  };
  auto report = f.apply(R"([["s","disable_startup_items",{"items":["a"]}]])");
  const json& o = (*report)["outcomes"][0];
  EXPECT_FALSE(o["ok"].get<bool>());
  EXPECT_FALSE(o["still_there"].get<bool>()) << "the action can undo";
  EXPECT_TRUE(o["checked"].get<bool>());
  EXPECT_EQ(sets, (std::vector<std::pair<std::string, bool>>{{"a", false}, {"a", true}}));
  // The row written before verify stays, marked as undone.
  auto entry = f.journal->conn->load_entry(1).value();
  EXPECT_EQ(entry.status, EntryStatus::failed);
  ASSERT_EQ(entry.steps.size(), 1u);
  EXPECT_TRUE(entry.steps[0].undone);
}

TEST(ApplyFixes, AVerificationErrorAlsoTakesTheChangeBack) {
  Fixture f;
  f.add_startup("a", true);
  int reads = 0;
  // Reads: restore-point walk, plan, apply, then verify fails.
  f.host.on_startup_items = [&]() -> HostResult<std::vector<StartupEntry>> {
    if (++reads == 4) return fail(HostError::os("gone away"));
    return f.entries;
  };
  auto report = f.apply(R"([["s","disable_startup_items",{"items":["a"]}]])");
  EXPECT_FALSE((*report)["outcomes"][0]["ok"].get<bool>());
  EXPECT_TRUE(f.entries[0].enabled) << "no change stays behind a failed entry";
  EXPECT_EQ(f.journal->conn->load_entry(1)->status, EntryStatus::failed);
  ASSERT_EQ(f.journal->conn->load_entry(1)->steps.size(), 1u);
  EXPECT_TRUE(f.journal->conn->load_entry(1)->steps[0].undone);
}

// An action that cannot undo leaves the problem in place only when its
// verification looked and answered false; one that could not look says
// nothing about the problem.
TEST(ApplyFixes, StillThereOnlyAfterAFalseVerification) {
  struct Case {
    HostResult<NetworkStatus> status;
    bool ok, still_there;
  } cases[] = {
      {NetworkStatus{{NetworkAdapter{.switched_on = true}}}, true, false},
      {NetworkStatus{{NetworkAdapter{.switched_on = false}}}, false, true},
      {fail(HostError::os("gone away")), false, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.host.on_restart_network_services = []() -> HostResult<void> { return {}; };
    f.host.on_network_status = [&] { return c.status; };
    auto report = f.apply(R"([["n","restart_adapter",{}]])");
    ASSERT_TRUE(report) << report.error();
    const json& o = (*report)["outcomes"][0];
    EXPECT_EQ(o["ok"].get<bool>(), c.ok);
    EXPECT_EQ(o["still_there"].get<bool>(), c.still_there) << o.dump();
  }
}

TEST(ApplyFixes, AStepThatCannotBeRecordedIsUndone) {
  Fixture f;
  f.add_startup("a", true);
  f.exec("CREATE TRIGGER no_steps BEFORE INSERT ON steps BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto report = f.apply(R"([["s","disable_startup_items",{"items":["a"]}]])");
  EXPECT_FALSE((*report)["outcomes"][0]["ok"].get<bool>());
  EXPECT_TRUE(f.entries[0].enabled);
  EXPECT_EQ(f.journal->conn->load_entry(1)->status, EntryStatus::failed);
}

TEST(ApplyFixes, AFailedFinalStatusLeavesTheEntryForRecovery) {
  Fixture f;
  f.add_startup("a", true);
  f.exec("CREATE TRIGGER no_applied BEFORE UPDATE ON entries WHEN NEW.status = 'applied' "
         "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto report = f.apply(R"([["s","disable_startup_items",{"items":["a"]}]])");
  const json& o = (*report)["outcomes"][0];
  EXPECT_FALSE(o["ok"].get<bool>());
  EXPECT_TRUE(o["entry_id"].is_null());
  EXPECT_FALSE(f.entries[0].enabled) << "nothing is rolled back here";
  auto entry = f.journal->conn->load_entry(1).value();
  EXPECT_EQ(entry.status, EntryStatus::applying);
  EXPECT_EQ(entry.steps.size(), 1u);
  // The next start rolls it back.
  recover_interrupted_fixes(*f.journal->conn, f.host);
  EXPECT_TRUE(f.entries[0].enabled);
  EXPECT_EQ(f.journal->conn->load_entry(1)->status, EntryStatus::failed);
}

TEST(ApplyFixes, AnUndoableFixIsReportedUndoable) {
  Fixture f;
  f.add_startup("a", true);
  f.add_startup("b", false);
  auto report = f.apply(R"([["s","disable_startup_items",{"items":["a","b"]}]])");
  const json& o = (*report)["outcomes"][0];
  EXPECT_TRUE(o["ok"].get<bool>());
  EXPECT_TRUE(o["undoable"].get<bool>());
  EXPECT_EQ(o["changed"], json::parse(R"(["action.startup_disable.item:Name a","action.startup_disable.item:Name b"])"));
  EXPECT_EQ(f.journal->conn->load_entry(1)->steps[0].rollback, json::parse(R"({"reenable":["a"]})"));
}

TEST(ApplyFixes, AHolderThatFailsPoisonsTheRunLockOnly) {
  Fixture f;
  f.host.on_clean_junk = [](JunkKind) -> HostResult<CleanResult> { throw std::runtime_error("boom"); };
  EXPECT_EQ(f.apply_text(R"([["d","free_disk_space",{"areas":["user_temp"]}]])"), texts::failed_thread);
  const std::string poisoned(texts::poisoned_lock);
  EXPECT_EQ(f.apply_text("[]"), poisoned);
  EXPECT_EQ(history(f.journal).error(), poisoned);
  EXPECT_EQ(undo_fix(json{{"id", 1}}, f.host, f.journal).error(), poisoned);
  // Work that takes no run lock goes on.
  EXPECT_TRUE(preview_fix("flush_dns", nullptr, f.host).has_value());
  EXPECT_TRUE(f.journal->conn->load_entry(1).has_value());
}

TEST(ApplyFixes, CallsAtTheSameTimeRunOneAfterTheOther) {
  Fixture f;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  f.host.on_clean_junk = [&](JunkKind) -> HostResult<CleanResult> {
    int now = ++inside;
    most = std::max(most.load(), now);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --inside;
    return CleanResult{1, 1};
  };
  std::vector<std::jthread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] { (void)f.apply(R"([["d","free_disk_space",{"areas":["user_temp","recycle_bin"]}]])"); });
  }
  threads.emplace_back([&] { (void)history(f.journal); });
  threads.clear();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(f.entry_count(), 3u);
}

// A batch holds the journal for one request at a time, so the history is
// answered while a batch is under way.
TEST(ApplyFixes, HistoryIsAnsweredWhileABatchRuns) {
  Fixture f;
  std::thread reader;
  std::promise<bool> read;
  auto got = read.get_future();
  bool answered = false, started = false;
  f.host.on_create_restore_point = [&]() -> HostResult<void> {
    if (std::exchange(started, true)) return {};
    reader = std::thread([&] { read.set_value(history(f.journal).has_value()); });
    answered = got.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    return {};
  };
  auto report = f.apply(R"([["d","free_disk_space",{"areas":["user_temp"]}],["f","flush_dns",{}]])");
  reader.join();
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(answered);
  EXPECT_EQ(f.entry_count(), 2u);
  // The batch at the limit still runs.
  EXPECT_TRUE(apply_fixes(json{{"fixes", std::vector<json>(100, json::parse(R"(["f","flush_dns",null])"))}}, f.host,
                          f.journal)
                  .has_value());
}

JournalStep row(const char* rollback) { return {"x", json::parse(rollback), false}; }

TEST(StepRows, FreedBytesDoneAndNotDone) {
  EXPECT_EQ(total_freed_bytes({row(R"({"freed_bytes":100})"), row(R"({"freed_bytes":50})")}), 150u);
  EXPECT_EQ(total_freed_bytes({row(R"({"freed_bytes":-5})"), row(R"({"freed_bytes":1.5})"), row("[]")}), std::nullopt);
  EXPECT_EQ(total_freed_bytes({row(R"({"freed_bytes":0})")}), 0u);
  EXPECT_EQ(total_freed_bytes({row(R"({"freed_bytes":18446744073709551615})"), row(R"({"freed_bytes":1})")}),
            UINT64_MAX);
  EXPECT_EQ(done_items({row(R"({"done":["a",1,"b"]})"), row(R"({"done":"c"})"), row(R"({"done":["d"]})")}),
            (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(not_done_items({row(R"({"not_done":["x"]})"), row("{}")}), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace kolvex::actions
