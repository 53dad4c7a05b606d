/*
 * Checks how the journal keeps fixes and their steps, against real SQLite files in temporary
 * folders. Entries and steps go in through JournalDb, raw SQL then damages or locks the file where
 * a test needs it, and the result is read back with load_entry. The undo and recovery tests share
 * one pattern: Undos scripts a host that logs each id it re-enables, entry_with_steps writes the
 * matching rows, and the log then shows which steps were undone and in what order. StepGuard is
 * tested apart from the database, with threads and deadlines.
 */
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <kolvex/actions/journal.hpp>
#include <kolvex/testsupport/fake_host.hpp>

#include "support.hpp"

namespace kolvex::actions {
namespace {

using nlohmann::json;
using namespace kolvex::platform;

// The name is joined into the text because SQLite takes no bound parameter there. Column 0 is read
// as text, so a numeric setting such as synchronous comes back as "2". The text is copied into out
// before the finalize, which ends the life of SQLite's pointer; with no row the result is an empty
// string.
std::string pragma(JournalDb& db, const char* name) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db.native_handle(), (std::string("PRAGMA ") + name).c_str(), -1, &s, nullptr);
  std::string out;
  if (sqlite3_step(s) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  return out;
}

// ASSERT_EQ returns from this helper only, so the calling test runs on after a failed statement,
// though it is marked as failed.
void exec(JournalDb& db, const std::string& sql) {
  ASSERT_EQ(sqlite3_exec(db.native_handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db.native_handle());
}

// A failed open marks the test as failed and yields nullptr. The error text is evaluated only when
// the expectation fails, so db.error() is not touched on success.
std::unique_ptr<JournalDb> open_in(const test::TempDir& dir) {
  auto db = JournalDb::open(dir.path());
  EXPECT_TRUE(db.has_value()) << db.error();
  return db ? std::move(*db) : nullptr;
}

TEST(Journal, OpensWithTheAgreedSettingsAndSchema) {
  // The two sizes pin the texts themselves: an edit that changes their length fails here even when
  // the tables still behave the same.
  EXPECT_EQ(kJournalSchema.size(), 416u);
  EXPECT_EQ(kJournalPragmas.size(), 49u);
  test::TempDir dir;
  {
    // The inner block closes this connection before the folder is opened again, so the last check
    // reads what reached the disk.
    auto db = open_in(dir);
    EXPECT_EQ(pragma(*db, "journal_mode"), "wal");
    // SQLite reports FULL as 2.
    EXPECT_EQ(pragma(*db, "synchronous"), "2");
    // SQLite holds this setting per connection, not in the file, so every open has to set it;
    // without it the orphan step below could be accepted.
    EXPECT_EQ(pragma(*db, "foreign_keys"), "1");
    EXPECT_EQ(pragma(*db, "busy_timeout"), "5000");
    ASSERT_TRUE(db->insert_entry(5, "recipe.x", EntryStatus::applied).has_value());
    // A step row must name an existing entry.
    EXPECT_EQ(db->insert_step(42, "disk.clean", "{}").error().display(), "FOREIGN KEY constraint failed");
  }
  auto again = open_in(dir);
  // The entry inserted above is the first row of a new table, hence id 1.
  EXPECT_EQ(again->load_entry(1)->title_key, "recipe.x") << "a second start keeps what is there";
}

TEST(Journal, StepsCountFromZeroPerEntry) {
  test::TempDir dir;
  auto db = open_in(dir);
  auto e1 = db->insert_entry(1, "recipe.a", EntryStatus::applying).value();
  auto e2 = db->insert_entry(1, "recipe.b", EntryStatus::applying).value();
  EXPECT_LT(e1, e2);
  // The inserts alternate between the entries on purpose. The third row written is the second step
  // of e1 and must get number 1, not 2, which is the number mark_step_undone uses below.
  ASSERT_TRUE(db->insert_step(e1, "disk.clean", R"({"freed_bytes":1})").has_value());
  ASSERT_TRUE(db->insert_step(e2, "startup.disable", R"({"reenable":[]})").has_value());
  ASSERT_TRUE(db->insert_step(e1, "network.flush_dns", "{}").has_value());
  ASSERT_TRUE(db->set_entry_status(e1, EntryStatus::applied).has_value());
  ASSERT_TRUE(db->mark_step_undone(e1, 1).has_value());
  auto entry = db->load_entry(e1).value();
  EXPECT_EQ(entry.status, EntryStatus::applied);
  ASSERT_EQ(entry.steps.size(), 2u);
  EXPECT_EQ(entry.steps[0].action_id, "disk.clean");
  EXPECT_EQ(entry.steps[0].rollback, json::parse(R"({"freed_bytes":1})"));
  EXPECT_FALSE(entry.steps[0].undone);
  EXPECT_TRUE(entry.steps[1].undone);
  EXPECT_EQ(db->load_entry(e2)->steps.size(), 1u);
  // e1 has moved on to applied, so e2 alone is left under applying.
  EXPECT_EQ(db->entry_ids_with_status(EntryStatus::applying).value(), std::vector<std::int64_t>{e2});
}

// The statements carry no WHERE clause, since the test's database holds one entry with one step.
// The name becomes part of the test's name, so it keeps to letters, digits and underscores.
struct CorruptRow {
  const char* name;
  const char* sql;
  const char* prefix;  // of the display text
};

class UnreadableEntry : public ::testing::TestWithParam<CorruptRow> {};

TEST_P(UnreadableEntry, FailsToLoad) {
  test::TempDir dir;
  auto db = open_in(dir);
  auto id = db->insert_entry(1, "recipe.a", EntryStatus::applied).value();
  ASSERT_TRUE(db->insert_step(id, "disk.clean", "{}").has_value());
  // JournalDb wrote a sound row first; the raw statement then changes one column, so a failure to
  // load comes from that column alone.
  exec(*db, GetParam().sql);
  auto r = db->load_entry(id);
  ASSERT_FALSE(r.has_value());
  // Only the start is compared, because the JSON parser's message goes on after the position.
  EXPECT_TRUE(r.error().display().starts_with(GetParam().prefix)) << r.error().display();
}

// Status words must match exactly, so 'Applied' with a capital is corrupt too. In '{oops' the
// parser stops at the o in column 2, where a quoted key should begin. A repeated key is valid to
// nlohmann's plain parse, which keeps the last value, so that row needs a check beyond parsing.
// SQLite keeps 'soon' as text because it cannot be turned into a number.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnreadableEntry,
    ::testing::Values(
        CorruptRow{"status_word", "UPDATE entries SET status = 'done'", "journal data is corrupt: status done"},
        CorruptRow{"status_case", "UPDATE entries SET status = 'Applied'", "journal data is corrupt: status Applied"},
        CorruptRow{"rollback_not_json", "UPDATE steps SET rollback = '{oops'",
                   "journal data is corrupt: [json.exception.parse_error.101] parse error at line 1, column 2"},
        CorruptRow{"rollback_repeated_key", "UPDATE steps SET rollback = '{\"a\":1,\"a\":2}'",
                   "journal data is corrupt: repeated key \"a\""},
        CorruptRow{"created_at_text", "UPDATE entries SET created_at = 'soon'",
                   "Invalid column type Text at index: 0, name: created_at"}),
    [](const ::testing::TestParamInfo<CorruptRow>& p) { return std::string(p.param.name); });

TEST(Journal, MissingEntryIsNotFound) {
  test::TempDir dir;
  auto db = open_in(dir);
  EXPECT_EQ(db->load_entry(999).error().display(), "journal entry 999 not found");
  // An UPDATE that matches no row is no error in SQLite, so success here does not show that the
  // entry exists.
  EXPECT_TRUE(db->set_entry_status(999, EntryStatus::failed).has_value());
}

TEST(Journal, NoJournalWhenTheFolderIsAFileOrTheFileIsNoDatabase) {
  test::TempDir dir;
  std::ofstream(dir.path() / "plain") << "x";
  EXPECT_FALSE(JournalDb::open(dir.path() / "plain").has_value());
  std::ofstream(dir.path() / "journal.db") << "this is not a database, just some text long enough";
  auto r = JournalDb::open(dir.path());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "file is not a database");
  testsupport::FakeHost host;
  // open_journal turns the failed open into nullptr, where JournalDb::open returns an error.
  EXPECT_EQ(open_journal(dir.path() / "plain", host), nullptr);
}

TEST(Journal, ALockedDatabaseFailsTheStatementAndWritesNothing) {
  test::TempDir dir;
  auto db = open_in(dir);
  auto other = open_in(dir);
  // BEGIN IMMEDIATE takes the write lock at once, without writing a row, so the insert on the
  // first connection has to wait and then give up.
  exec(*other, "BEGIN IMMEDIATE");
  // The agreed wait is 5 s; the test need not sit through it.
  sqlite3_busy_timeout(db->native_handle(), 50);
  auto r = db->insert_entry(1, "recipe.a", EntryStatus::applying);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "database is locked");
  exec(*other, "ROLLBACK");
  EXPECT_TRUE(db->recent_entry_ids()->empty());
}

// Step results of a scripted startup action: each step re-enables one id.
struct Undos {
  testsupport::FakeHost host;
  // Ids in the order the host accepted them; a refused id is not added.
  std::vector<std::string> enabled;
  // The id the host turns down. Tests clear it to let a second attempt through.
  std::string refuse;
  Undos() {
    // The callback holds this, so an Undos must stay where it was built. It ignores the flag and
    // would log a call to disable an item just the same.
    host.on_set_startup_item_enabled = [this](const std::string& id, bool) -> HostResult<void> {
      if (id == refuse) return fail(HostError::os("refused"));
      enabled.push_back(id);
      return {};
    };
  }
};

// Steps are numbered in the order of ids, and each undoes one item: "s0" gives
// {"reenable":["s0"]}. The ids are pasted in without escaping, so they must hold no quotes or
// backslashes.
std::int64_t entry_with_steps(JournalDb& db, EntryStatus status, std::initializer_list<const char*> ids) {
  auto id = db.insert_entry(1, "recipe.disable_startup_items", status).value();
  for (const char* s : ids) {
    std::string rollback = std::string(R"({"reenable":[")") + s + "\"]}";
    EXPECT_TRUE(db.insert_step(id, "startup.disable", rollback).has_value());
  }
  return id;
}

// The end of the process and a step in hand: the end waits for the step's
// row, however late in the step it comes, and no later than its deadline;
// no step begins after it.
TEST(StepGuard, TheEndWaitsForTheStepInHandAndLetsNoOtherBegin) {
  using namespace std::chrono_literals;
  const auto soon = [] { return std::chrono::steady_clock::now(); };
  {
    StepGuard guard;
    std::atomic<bool> row_written{false};
    // Begun here and not in the thread, so that a step is surely in hand when stop() is called.
    guard.begin();
    std::thread step([&] {
      // The row comes only once the end waits for it.
      EXPECT_TRUE(guard.wait_for_the_end(soon() + 60s));
      // The pause lets the main thread reach wait_idle, so the test sees a real wait.
      std::this_thread::sleep_for(20ms);
      // Must come before end(): once the guard is idle the main thread may read the flag.
      row_written = true;
      guard.end();
    });
    guard.stop();
    EXPECT_FALSE(guard.try_begin()) << "a step began after the end";
    EXPECT_TRUE(guard.wait_idle(soon() + 60s));
    EXPECT_TRUE(row_written) << "the end came before the step's row";
    step.join();
  }
  {
    // A step that never ends holds the end up no longer than its deadline.
    StepGuard guard;
    ASSERT_TRUE(guard.try_begin());
    guard.stop();
    const auto start = soon();
    EXPECT_FALSE(guard.wait_idle(start + 200ms));
    // The lower bound proves that the deadline was used up; the upper one is loose so that a slow
    // machine does not fail the test.
    EXPECT_GE(soon() - start, 200ms);
    EXPECT_LT(soon() - start, 30s);
  }
  {
    // With nothing in hand the end does not wait at all.
    StepGuard guard;
    ASSERT_TRUE(guard.try_begin());
    guard.end();
    guard.stop();
    // The deadline is already now, so only a guard that is idle at once can return true.
    EXPECT_TRUE(guard.wait_idle(soon()));
  }
}

TEST(UndoSteps, GoesOnWhereAnEarlierCallStopped) {
  test::TempDir dir;
  auto db = open_in(dir);
  Undos u;
  auto id = entry_with_steps(*db, EntryStatus::applied, {"s0", "s1", "s2"});
  u.refuse = "s1";
  // Undo runs from the last step to the first: s2 succeeds, s1 is refused, and s0 is never tried.
  auto r = undo_steps(*db, db->load_entry(id).value(), builtin_actions(), u.host);
  EXPECT_EQ(r.error().display(), "os error: refused");
  EXPECT_EQ(u.enabled, std::vector<std::string>{"s2"});
  auto entry = db->load_entry(id).value();
  EXPECT_EQ(entry.status, EntryStatus::applied);
  EXPECT_FALSE(entry.steps[0].undone);
  EXPECT_FALSE(entry.steps[1].undone);
  EXPECT_TRUE(entry.steps[2].undone);

  u.refuse.clear();
  // The entry was loaded after the first attempt, so its step 2 is marked undone and s2 is not
  // enabled a second time.
  ASSERT_TRUE(undo_steps(*db, entry, builtin_actions(), u.host).has_value());
  EXPECT_EQ(u.enabled, (std::vector<std::string>{"s2", "s1", "s0"}));
}

TEST(UndoSteps, StopsAtAnUnknownActionBeforeEarlierSteps) {
  test::TempDir dir;
  auto db = open_in(dir);
  Undos u;
  auto id = entry_with_steps(*db, EntryStatus::applied, {"s0"});
  // Being the last step, the unknown action is met first, so s0 must stay untouched.
  ASSERT_TRUE(db->insert_step(id, "gone.action", "{}").has_value());
  EXPECT_EQ(undo_steps(*db, db->load_entry(id).value(), builtin_actions(), u.host).error().display(),
            "unknown action gone.action");
  EXPECT_TRUE(u.enabled.empty());
}

TEST(Recovery, RollsBackApplyingEntriesAndPassesOverOnesThatNeverCan) {
  test::TempDir dir;
  auto db = open_in(dir);
  Undos u;
  // An entry without steps has nothing to undo, yet it still has to leave applying.
  auto empty = entry_with_steps(*db, EntryStatus::applying, {});
  auto two = entry_with_steps(*db, EntryStatus::applying, {"a", "b"});
  auto applied = entry_with_steps(*db, EntryStatus::applied, {"x"});
  auto clean = db->insert_entry(1, "recipe.free_disk_space", EntryStatus::applying).value();
  ASSERT_TRUE(db->insert_step(clean, "disk.clean", R"({"freed_bytes":5})").has_value());
  auto later = entry_with_steps(*db, EntryStatus::applying, {"c"});

  recover_interrupted_fixes(*db, u.host);
  EXPECT_EQ(db->load_entry(empty)->status, EntryStatus::failed);
  EXPECT_EQ(db->load_entry(two)->status, EntryStatus::failed);
  EXPECT_EQ(db->load_entry(applied)->status, EntryStatus::applied);
  // disk.clean cannot be undone, at this start or any later one: it stays
  // "applying", and the entries after it are still rolled back.
  EXPECT_EQ(db->load_entry(clean)->status, EntryStatus::applying);
  EXPECT_EQ(db->load_entry(later)->status, EntryStatus::failed);
  // Entries go in the order they were made, and the steps within each from last to first. "x" is
  // missing because its entry was already applied.
  EXPECT_EQ(u.enabled, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(Recovery, AFailingUndoEndsItAndTheNextStartGoesOn) {
  test::TempDir dir;
  auto db = open_in(dir);
  Undos u;
  auto first = entry_with_steps(*db, EntryStatus::applying, {"a", "refuse"});
  auto second = entry_with_steps(*db, EntryStatus::applying, {"b"});
  u.refuse = "refuse";
  recover_interrupted_fixes(*db, u.host);
  EXPECT_EQ(db->load_entry(first)->status, EntryStatus::applying);
  EXPECT_EQ(db->load_entry(second)->status, EntryStatus::applying);
  // A refusal by the host ends the whole recovery, so the second entry is not begun either, unlike
  // with an action that has no undo.
  EXPECT_TRUE(u.enabled.empty());

  u.refuse.clear();
  recover_interrupted_fixes(*db, u.host);
  EXPECT_EQ(u.enabled, (std::vector<std::string>{"refuse", "a", "b"}));
  EXPECT_EQ(db->load_entry(first)->status, EntryStatus::failed);
  EXPECT_EQ(db->load_entry(second)->status, EntryStatus::failed);
}

TEST(Recovery, ACorruptEntryIsPassedOverAndTheJournalOpens) {
  test::TempDir dir;
  {
    auto db = open_in(dir);
    auto bad = entry_with_steps(*db, EntryStatus::applying, {"a"});
    entry_with_steps(*db, EntryStatus::applying, {"b"});
    // 'nope' is not JSON, so loading this entry fails and recovery has no steps to work from.
    exec(*db, "UPDATE steps SET rollback = 'nope' WHERE entry_id = " + std::to_string(bad));
  }
  Undos u;
  // Opening also runs the recovery, which is why "b" is enabled without a separate call.
  auto journal = open_journal(dir.path(), u.host);
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(u.enabled, std::vector<std::string>{"b"});
  // The one entry left is the corrupt one, which keeps its status.
  EXPECT_EQ(journal->conn->entry_ids_with_status(EntryStatus::applying)->size(), 1u);
}

}  // namespace
}  // namespace kolvex::actions
