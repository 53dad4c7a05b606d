// A real process runs fixes on a data folder and is killed with SIGKILL at
// every commit and inside apply, verify and undo, or quits the way the
// program does as a change is made; the next start's recovery must leave
// the journal and the computer in the state of the table.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kolvex/actions/history.hpp>
#include <kolvex/actions/journal.hpp>

#include "file_host.hpp"
#include "support.hpp"

namespace kolvex::actions {
namespace {

using nlohmann::json;

// Runs the helper; true when it was killed by SIGKILL, false when it ended
// normally with status 0.
std::optional<bool> run_child(const std::filesystem::path& dir, const std::string& mode, int kill_at,
                              const std::string& kill_in) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string k = std::to_string(kill_at);
    execl(KOLVEX_FIX_CHILD, KOLVEX_FIX_CHILD, dir.c_str(), mode.c_str(), k.c_str(), kill_in.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return std::nullopt;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return false;
  return std::nullopt;
}

struct Expected {
  std::string status;  // of the one entry, after the start-up recovery
  int steps;           // rows of that entry
  bool step_undone;    // the first row's flag (when there is one)
  bool a_on, b_on;     // startup entries after the recovery
};

struct CrashCase {
  std::string name;
  std::vector<std::tuple<std::string, int, std::string, bool>> children;  // mode, kill_at, kill_in, killed
  Expected after_recovery;
  // Set when the owner then presses undo: the entry's status afterwards.
  std::optional<std::string> after_undo;
  // Entries that can never be rolled back and so stay "applying".
  std::size_t still_applying = 0;
};

class CrashTest : public ::testing::TestWithParam<CrashCase> {};

void check_integrity(const std::filesystem::path& db_path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
  sqlite3_finalize(s);
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM steps WHERE entry_id NOT IN (SELECT id FROM entries)", -1, &s,
                     nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), 0) << "step rows without their entry";
  sqlite3_finalize(s);
  sqlite3_close(db);
}

TEST_P(CrashTest, RecoveryLeavesTheTableState) {
  const CrashCase& c = GetParam();
  test::TempDir dir;
  const auto startup = dir.path() / "startup.json";
  test::write_startup_file(startup, json::parse(R"([{"id":"a","name":"Alpha","enabled":true},
                                                    {"id":"b","name":"Beta","enabled":true}])"));
  // The file and its tables exist before the helper runs, so its commits
  // are only the fix's own.
  ASSERT_TRUE(JournalDb::open(dir.path()).has_value());

  for (const auto& [mode, kill_at, kill_in, killed] : c.children) {
    auto ended = run_child(dir.path(), mode, kill_at, kill_in);
    ASSERT_TRUE(ended.has_value()) << "the helper failed in mode " << mode;
    EXPECT_EQ(*ended, killed) << mode << " kill_at " << kill_at << " in " << kill_in;
  }
  check_integrity(dir.path() / "journal.db");

  testsupport::FakeHost host;
  test::use_startup_file(host, startup);
  auto journal = open_journal(dir.path(), host);
  ASSERT_TRUE(journal);

  auto ids = journal->conn->recent_entry_ids();
  ASSERT_TRUE(ids.has_value());
  ASSERT_FALSE(ids->empty());
  EXPECT_EQ(journal->conn->entry_ids_with_status(EntryStatus::applying)->size(), c.still_applying);
  // The newest entry is the one the table describes.
  auto entry = journal->conn->load_entry(ids->front());
  ASSERT_TRUE(entry.has_value()) << entry.error().display();
  const Expected& want = c.after_recovery;
  EXPECT_EQ(to_text(entry->status), want.status);
  ASSERT_EQ(static_cast<int>(entry->steps.size()), want.steps);
  if (want.steps > 0) {
    EXPECT_EQ(entry->steps[0].undone, want.step_undone);
  }
  auto states = test::startup_states(startup);
  EXPECT_EQ(states["a"], want.a_on);
  EXPECT_EQ(states["b"], want.b_on);

  if (c.after_undo) {
    auto r = undo_entry(*journal, host, entry->id);
    EXPECT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(to_text(journal->conn->load_entry(entry->id)->status), *c.after_undo);
    EXPECT_EQ(test::startup_states(startup), json::parse(R"({"a":true,"b":true})"));
  }
}

// Commits of one fix with its undo: 1 entry "applying", 2 step row,
// 3 "applied", 4 step marked undone, 5 "undone". Of a fix whose verify
// answers false: 1 entry, 2 step row, 3 step marked undone, 4 "failed".
// Commits of a recovery: 1 step marked undone, 2 "failed".
INSTANTIATE_TEST_SUITE_P(
    EveryCommit, CrashTest,
    ::testing::Values(
        CrashCase{"after_entry_opened", {{"fix", 1, "none", true}}, {"failed", 0, false, true, true}, {}},
        // The one window the journal cannot see: the change reached the
        // computer, its row did not reach the file.
        CrashCase{"inside_apply", {{"fix", 0, "apply", true}}, {"failed", 0, false, false, true}, {}},
        // A quit at that moment waits for the row, so the next start undoes
        // the change.
        CrashCase{"quit_inside_apply", {{"fix", 0, "quit_in_apply", false}}, {"failed", 1, true, true, true}, {}},
        CrashCase{"after_step_recorded", {{"fix", 2, "none", true}}, {"failed", 1, true, true, true}, {}},
        // Verify runs after the row is in, so the change is never left
        // without its undo data.
        CrashCase{"inside_verify", {{"fix", 0, "verify", true}}, {"failed", 1, true, true, true}, {}},
        CrashCase{"verify_false", {{"not_taking", 0, "none", false}}, {"failed", 1, true, true, true}, {}},
        CrashCase{"verify_false_after_step_recorded",
                  {{"not_taking", 2, "none", true}},
                  {"failed", 1, true, true, true},
                  {}},
        CrashCase{"verify_false_after_step_marked_undone",
                  {{"not_taking", 3, "none", true}},
                  {"failed", 1, true, true, true},
                  {}},
        CrashCase{"after_applied", {{"fix", 3, "none", true}}, {"applied", 1, false, false, false}, "undone"},
        CrashCase{"inside_undo", {{"fix", 0, "undo", true}}, {"applied", 1, false, true, false}, "undone"},
        CrashCase{"after_step_marked_undone", {{"fix", 4, "none", true}}, {"applied", 1, true, true, true},
                  "undone"},
        // A quit as an undo's change is made waits for its mark, so a later
        // undo does not run it again.
        CrashCase{"quit_inside_undo", {{"fix", 0, "quit_in_undo", false}}, {"applied", 1, true, true, true},
                  "undone"},
        CrashCase{"after_undone", {{"fix", 5, "none", true}}, {"undone", 1, true, true, true}, {}},
        CrashCase{"not_killed", {{"fix", 0, "none", false}}, {"undone", 1, true, true, true}, {}},
        CrashCase{"recovery_killed_after_marking",
                  {{"fix", 2, "none", true}, {"recover", 1, "none", true}},
                  {"failed", 1, true, true, true},
                  {}},
        CrashCase{"recovery_killed_inside_undo",
                  {{"fix", 2, "none", true}, {"recover", 0, "undo", true}},
                  {"failed", 1, true, true, true},
                  {}},
        // A step without an undo of its own cannot be rolled back: the entry
        // stays "applying" for every later start.
        CrashCase{"clean_after_step_recorded", {{"clean", 2, "none", true}}, {"applying", 1, false, true, true}, {}, 1},
        // ... and it does not keep a later interrupted fix from being rolled back.
        CrashCase{"clean_then_fix_after_step_recorded",
                  {{"clean", 2, "none", true}, {"fix", 2, "none", true}},
                  {"failed", 1, true, true, true},
                  {},
                  1},
        CrashCase{"clean_after_applied", {{"clean", 3, "none", true}}, {"applied", 1, false, true, true}, {}}),
    [](const ::testing::TestParamInfo<CrashCase>& p) { return p.param.name; });

}  // namespace
}  // namespace kolvex::actions
