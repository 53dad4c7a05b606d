#pragma once
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/actions/action.hpp>
#include <kolvex/actions/errors.hpp>
#include <kolvex/base/poisonable.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace kolvex::actions {

enum class EntryStatus : unsigned char { applying, applied, failed, undone };
std::string_view to_text(EntryStatus status);
// Exact and case-sensitive.
std::optional<EntryStatus> status_from_text(std::string_view text);

struct JournalStep {
  std::string action_id;
  json rollback;
  bool undone = false;
};

struct JournalEntry {
  std::int64_t id = 0;
  std::int64_t created_at = 0;
  std::string title_key;
  EntryStatus status = EntryStatus::applying;
  std::vector<JournalStep> steps;  // idx order
};

inline constexpr std::int64_t HISTORY_LIMIT = 50;

// Run as one batch when the file is opened.
inline constexpr std::string_view kJournalPragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";
inline constexpr std::string_view kJournalSchema =
    "\n"
    "CREATE TABLE IF NOT EXISTS entries (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    created_at INTEGER NOT NULL,\n"
    "    title_key TEXT NOT NULL,\n"
    "    status TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS steps (\n"
    "    entry_id INTEGER NOT NULL REFERENCES entries(id),\n"
    "    idx INTEGER NOT NULL,\n"
    "    action_id TEXT NOT NULL,\n"
    "    rollback TEXT NOT NULL,\n"
    "    undone INTEGER NOT NULL DEFAULT 0,\n"
    "    PRIMARY KEY (entry_id, idx)\n"
    ");\n";

// Keeps the end of the process from falling between a change to the
// computer and the row that lets the next start undo it. A step is in hand
// from just before its change until its row is written (or, for an undo,
// until its row is marked); the end of the process lets no new step begin
// and waits, boundedly, for the one in hand. Nothing else of a fix is
// waited for: the next start rolls back what the rows say.
class StepGuard {
 public:
  // Before a change. Once stopped the step never begins: the calling thread
  // waits here until the process is gone.
  void begin();
  // False instead of waiting, once stopped.
  bool try_begin();
  // After the change's row is written, or when the step made no change.
  void end();
  // Lets no step begin any more: the process is ending.
  void stop();
  // Waits until no step is in hand or until `deadline`; true when none is.
  bool wait_idle(std::chrono::steady_clock::time_point deadline);
  // Until the end waits for the step in hand (wait_idle), or until
  // `deadline`: lets a test hold a step there; true when it did.
  bool wait_for_the_end(std::chrono::steady_clock::time_point deadline);

  // Called, when set, right after a step's change is made and before its
  // row is written: lets a test end the process at that moment.
  std::function<void()> after_change;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int in_hand_ = 0;
  bool stopped_ = false;
  bool ending_ = false;  // wait_idle was called
};

// A step in hand for as long as it lives.
class StepHold {
 public:
  explicit StepHold(StepGuard& guard) : guard_(guard) { guard_.begin(); }
  ~StepHold() { guard_.end(); }
  StepHold(const StepHold&) = delete;
  StepHold& operator=(const StepHold&) = delete;

 private:
  StepGuard& guard_;
};

// The one connection to journal.db, under its own lock. Every operation
// takes the lock for its statements only; it is never held while an action
// or a Host operation runs. A holder that failed leaves the lock usable.
class JournalDb {
 public:
  // Opens or creates data_dir/journal.db: read-write, extended result codes,
  // 5 s busy time-out, foreign keys on, write-ahead log with full sync, and
  // the schema. The error says why there is no journal.
  static std::expected<std::unique_ptr<JournalDb>, std::string> open(const std::filesystem::path& data_dir);
  ~JournalDb();
  JournalDb(const JournalDb&) = delete;
  JournalDb& operator=(const JournalDb&) = delete;

  std::expected<std::int64_t, JournalError> insert_entry(std::int64_t created_at, std::string_view title_key,
                                                         EntryStatus status);
  std::expected<void, JournalError> insert_step(std::int64_t entry_id, std::string_view action_id,
                                                std::string_view rollback);
  std::expected<void, JournalError> set_entry_status(std::int64_t entry_id, EntryStatus status);
  std::expected<JournalEntry, JournalError> load_entry(std::int64_t entry_id);
  std::expected<void, JournalError> mark_step_undone(std::int64_t entry_id, std::int64_t idx);
  std::expected<std::vector<std::int64_t>, JournalError> recent_entry_ids();
  std::expected<std::vector<std::int64_t>, JournalError> entry_ids_with_status(EntryStatus status);

  // For tests and tools that need SQLite's own hooks (commit counting).
  sqlite3* native_handle() { return db_; }

  // Whoever changes the computer on this journal's behalf holds a step here
  // from the change until its row is written.
  StepGuard& steps() { return steps_; }

 private:
  enum Stmt : unsigned char {
    kIdsWithStatus, kInsertEntry, kInsertStep, kSetStatus, kLoadEntry, kReadSteps, kMarkUndone, kRecentIds,
    kStmtCount
  };
  explicit JournalDb(sqlite3* db) : db_(db) {}
  std::expected<sqlite3_stmt*, JournalError> statement(Stmt which);
  JournalError db_error() const;
  std::expected<std::vector<std::int64_t>, JournalError> read_ids(sqlite3_stmt* s);

  std::mutex mutex_;
  StepGuard steps_;
  sqlite3* db_ = nullptr;
  std::array<sqlite3_stmt*, kStmtCount> stmts_{};
};

// Reverses the entry's steps not yet marked undone, last first, marking each
// as soon as its undo succeeded. Never writes the entry's status.
std::expected<void, JournalError> undo_steps(JournalDb& db, const JournalEntry& entry, const Registry& registry,
                                             platform::Host& host);

// Rolls back every entry left "applying" by an earlier run and marks it
// "failed". An entry that can never be rolled back (unreadable, unknown
// action, an action without undo) stays "applying" and is passed over; any
// other failure ends the recovery there, and the next start goes on from
// that entry. Reports nothing.
void recover_interrupted_fixes(JournalDb& db, platform::Host& host);

// The shared journal: the run lock that serialises fix runs, undos and
// history reads, and the connection.
struct Journal {
  explicit Journal(std::unique_ptr<JournalDb> db) : conn(std::move(db)) {}
  // Held for one fix, one undo or one history read: whatever uses `conn`.
  Poisonable<std::monostate> run_lock;
  // Held for a whole batch of fixes, so batches do not interleave.
  Poisonable<std::monostate> batch_lock;
  std::unique_ptr<JournalDb> conn;
};

// What set-up does: opens journal.db in `data_dir` (which must exist), runs
// the start-up recovery and wraps the connection. Null when the file cannot
// be opened or prepared.
std::shared_ptr<Journal> open_journal(const std::filesystem::path& data_dir, platform::Host& host);

}  // namespace kolvex::actions
