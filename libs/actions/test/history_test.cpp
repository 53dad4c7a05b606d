/*
 * Checks how journal entries are listed as history rows and how one entry is undone. The fixture
 * writes entries and steps straight into a real journal in a temporary folder, so any status, age
 * or rollback data can be set up without running a fix. Reading and undoing then go through the
 * public functions with a clock the tests set, while a fake host records the startup items turned
 * back on. Tests compare the returned rows or error texts, then the status left in the journal.
 */
#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

#include <kolvex/actions/history.hpp>
#include <kolvex/testsupport/fake_host.hpp>

#include "support.hpp"

namespace kolvex::actions {
namespace {

using nlohmann::json;
using namespace kolvex::platform;

// Creation time of the entries unless a test gives another; ages are added to it in seconds.
constexpr std::int64_t kCreated = 1'700'000'000;
// The clock handed to the code under test is a plain function, so its time lives in a global. The
// value outlasts a test, which is why rows() and undo() set it before each use.
std::int64_t g_now = kCreated;
std::int64_t fixed_clock() { return g_now; }

// The folder is declared first and so destroyed last, after the fixture has let go of the journal
// inside it.
struct Fixture {
  test::TempDir dir;
  testsupport::FakeHost host;
  std::shared_ptr<Journal> journal;
  std::vector<std::string> enabled;
  Fixture() {
    journal = open_journal(dir.path(), host);
    // The id "refuse" stands for an item the computer will not change. Any other id succeeds and
    // is recorded in call order; the on/off flag is ignored.
    host.on_set_startup_item_enabled = [this](const std::string& id, bool) -> HostResult<void> {
      if (id == "refuse") return fail(HostError::os("refused"));
      enabled.push_back(id);
      return {};
    };
  }
  // Inserts the steps in the order given, which undo later walks backwards. A failed entry insert
  // throws from value(), while a failed step insert only marks the test as failed.
  std::int64_t entry(EntryStatus status, std::vector<std::pair<const char*, const char*>> steps,
                     std::int64_t created = kCreated, const char* title = "recipe.t") {
    auto id = journal->conn->insert_entry(created, title, status).value();
    for (auto [action, rollback] : steps) EXPECT_TRUE(journal->conn->insert_step(id, action, rollback).has_value());
    return id;
  }
  // Reads the history as of `now`. Each row goes through its JSON text and back, so tests compare
  // the serialized form.
  json rows(std::int64_t now) {
    g_now = now;
    auto r = read_history(*journal, fixed_clock);
    EXPECT_TRUE(r.has_value()) << r.error();
    json out = json::array();
    for (const auto& h : *r) out.push_back(json::parse(to_json(h).dump()));
    return out;
  }
  // Calls undo_entry directly, past the argument checks of undo_fix, because only this way can the
  // clock be set.
  std::expected<void, std::string> undo(std::int64_t id, std::int64_t now) {
    g_now = now;
    return undo_entry(*journal, host, id, fixed_clock);
  }
  // The entry must exist and be readable, since the load is not checked.
  EntryStatus status(std::int64_t id) { return journal->conn->load_entry(id)->status; }
};

// An empty journal is a valid empty list, while a null journal is an error for both reading and
// undoing.
TEST(History, EmptyJournalAndNoJournal) {
  Fixture f;
  EXPECT_EQ(history(f.journal)->dump(), "[]");
  EXPECT_EQ(history(nullptr).error(), "journal unavailable");
  EXPECT_EQ(undo_fix(json{{"id", 1}}, f.host, nullptr).error(), "journal unavailable");
}

// All sixty entries share one creation time, so the order expected here is by id. Ids 60 down to
// 11 make fifty rows, and the ten oldest drop out.
TEST(History, ListsTheNewestFiftyNewestFirst) {
  Fixture f;
  for (int i = 0; i < 60; ++i) f.entry(EntryStatus::applied, {});
  auto rows = f.rows(kCreated);
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front()["id"], 60);
  EXPECT_EQ(rows.back()["id"], 11);
}

struct RowCase {
  const char* name;
  EntryStatus status;
  std::vector<std::pair<const char*, const char*>> steps;
  std::int64_t age;
  const char* want;  // the row without "id" and "created_at"
};

class HistoryRow : public ::testing::TestWithParam<RowCase> {};

// The age is added to the creation time to get "now". The title is left out of the comparison
// because these entries all have the default one.
TEST_P(HistoryRow, Flags) {
  Fixture f;
  const RowCase& c = GetParam();
  f.entry(c.status, c.steps);
  json row = f.rows(kCreated + c.age)[0];
  EXPECT_EQ(row["created_at"], kCreated);
  row.erase("id");
  row.erase("created_at");
  row.erase("title_key");
  EXPECT_EQ(row, json::parse(c.want));
}

// can_undo needs an applied entry, reversible steps and an age below 2,592,000 seconds (30 days of
// 86,400): 2,591,999 passes and 2,592,000 does not. A negative age still counts as inside the
// window. reversible ignores age and status, so the failed recycle keeps it; an entry without
// steps has it, and an action that is no longer known lacks it without causing an error.
// freed_bytes adds up the steps, 100 + 50 = 150, and is null when none reports a number.
INSTANTIATE_TEST_SUITE_P(
    Entries, HistoryRow,
    ::testing::Values(
        RowCase{"last_second_of_window", EntryStatus::applied, {{"startup.disable", R"({"reenable":[]})"}}, 2591999,
                R"({"status":"applied","can_undo":true,"reversible":true,"freed_bytes":null})"},
        RowCase{"window_closed", EntryStatus::applied, {{"startup.disable", R"({"reenable":[]})"}}, 2592000,
                R"({"status":"applied","can_undo":false,"reversible":true,"freed_bytes":null})"},
        RowCase{"from_the_future", EntryStatus::applied, {}, -100,
                R"({"status":"applied","can_undo":true,"reversible":true,"freed_bytes":null})"},
        RowCase{"flush_dns", EntryStatus::applied, {{"network.flush_dns", "{}"}}, 60,
                R"({"status":"applied","can_undo":false,"reversible":false,"freed_bytes":null})"},
        RowCase{"failed_recycle", EntryStatus::failed, {{"files.recycle", R"({"moved":[]})"}}, 60,
                R"({"status":"failed","can_undo":false,"reversible":true,"freed_bytes":null})"},
        RowCase{"disk_clean", EntryStatus::applied, {{"disk.clean", R"({"freed_bytes":1000})"}}, 60,
                R"({"status":"applied","can_undo":false,"reversible":false,"freed_bytes":1000})"},
        RowCase{"freed_sum", EntryStatus::undone,
                {{"disk.clean", R"({"freed_bytes":100})"}, {"disk.clean", R"({"freed_bytes":50})"}}, 60,
                R"({"status":"undone","can_undo":false,"reversible":false,"freed_bytes":150})"},
        RowCase{"unknown_action", EntryStatus::applied, {{"gone.action", "{}"}}, 60,
                R"({"status":"applied","can_undo":false,"reversible":false,"freed_bytes":null})"}),
    [](const ::testing::TestParamInfo<RowCase>& p) { return std::string(p.param.name); });

// A status that cannot be read is an error for the whole list; the good entry beside it is not
// returned alone.
TEST(History, OneUnreadableEntryFailsTheWholeCall) {
  Fixture f;
  f.entry(EntryStatus::applied, {});
  auto bad = f.entry(EntryStatus::applied, {});
  // Written with plain SQL because insert_entry takes an EntryStatus and so cannot store an
  // unknown word.
  sqlite3_exec(f.journal->conn->native_handle(),
               ("UPDATE entries SET status = 'done' WHERE id = " + std::to_string(bad)).c_str(), nullptr, nullptr,
               nullptr);
  EXPECT_EQ(history(f.journal).error(), "journal data is corrupt: status done");
}

// Age and status are checked before any step runs, so the refusals leave the host untouched. A
// missing entry gets its own message.
TEST(UndoFix, RefusesWhatCannotBeUndoneNow) {
  Fixture f;
  auto applied = f.entry(EntryStatus::applied, {{"startup.disable", R"({"reenable":["a"]})"}});
  auto failed = f.entry(EntryStatus::failed, {});
  auto applying = f.entry(EntryStatus::applying, {});
  const std::string no_longer = "this fix can no longer be undone";
  EXPECT_EQ(f.undo(applied, kCreated + 2592000).error(), no_longer);
  EXPECT_EQ(f.undo(failed, kCreated).error(), no_longer);
  EXPECT_EQ(f.undo(applying, kCreated).error(), no_longer);
  EXPECT_EQ(f.undo(77, kCreated).error(), "journal entry 77 not found");
  EXPECT_TRUE(f.enabled.empty());

  // One second earlier the same entry can be undone, which also shows that the refusal above left
  // it applied. Afterwards its status is undone, so a second undo is refused even at age zero.
  ASSERT_TRUE(f.undo(applied, kCreated + 2591999).has_value());
  EXPECT_EQ(f.enabled, std::vector<std::string>{"a"});
  EXPECT_EQ(f.status(applied), EntryStatus::undone);
  EXPECT_EQ(f.undo(applied, kCreated).error(), no_longer);
}

// The entry is recent and applied, so it passes the checks on age and status and fails at its
// step. It must not end up marked undone.
TEST(UndoFix, AnActionWithoutUndoKeepsTheEntryApplied) {
  Fixture f;
  auto id = f.entry(EntryStatus::applied, {{"network.flush_dns", "{}"}});
  EXPECT_EQ(f.undo(id, kCreated + 60).error(), "this change can't be undone");
  EXPECT_EQ(f.status(id), EntryStatus::applied);
}

// Undo starts at the last step: s2 succeeds, "refuse" fails, and s0 is not tried. The entry stays
// applied so that it can be undone again.
TEST(UndoFix, ResumesAfterAFailedStep) {
  Fixture f;
  auto id = f.entry(EntryStatus::applied, {{"startup.disable", R"({"reenable":["s0"]})"},
                                           {"startup.disable", R"({"reenable":["refuse"]})"},
                                           {"startup.disable", R"({"reenable":["s2"]})"}});
  EXPECT_EQ(f.undo(id, kCreated).error(), "os error: refused");
  EXPECT_EQ(f.status(id), EntryStatus::applied);
  // The item is accepted from here on. The second undo continues with "refuse" and s0; s2 appears
  // once in the list because its step was already marked undone.
  f.host.on_set_startup_item_enabled = [&](const std::string& s, bool) -> HostResult<void> {
    f.enabled.push_back(s);
    return {};
  };
  ASSERT_TRUE(f.undo(id, kCreated).has_value());
  EXPECT_EQ(f.enabled, (std::vector<std::string>{"s2", "refuse", "s0"}));
  EXPECT_EQ(f.status(id), EntryStatus::undone);
}

// With no steps there is nothing to ask the host, yet the entry still moves to undone.
TEST(UndoFix, AnEntryWithoutRowsIsOnlyMarked) {
  Fixture f;
  auto id = f.entry(EntryStatus::applied, {});
  ASSERT_TRUE(f.undo(id, kCreated).has_value());
  EXPECT_EQ(f.status(id), EntryStatus::undone);
  EXPECT_TRUE(f.host.calls().empty());
}

// The id must be a JSON integer: the text "1" is not converted and 1.5 is not rounded. The
// well-formed 5 gets past this check and fails at the journal lookup instead.
TEST(UndoFix, ArgumentsAreCheckedFirst) {
  Fixture f;
  EXPECT_EQ(undo_fix(json{{"id", "1"}}, f.host, f.journal).error(),
            "invalid args `id` for command `undo_fix`: invalid type: \"1\", expected i64");
  EXPECT_EQ(undo_fix(json::object(), f.host, f.journal).error(),
            "invalid args `id` for command `undo_fix`: command undo_fix missing required key id");
  EXPECT_EQ(undo_fix(json{{"id", 5}}, f.host, f.journal).error(), "journal entry 5 not found");
  EXPECT_EQ(undo_fix(json{{"id", 1.5}}, f.host, f.journal).error(),
            "invalid args `id` for command `undo_fix`: invalid type: 1.5, expected i64");
}

}  // namespace
}  // namespace kolvex::actions
