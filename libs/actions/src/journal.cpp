#include <kolvex/actions/journal.hpp>

#include <sqlite3.h>

#include <fmt/format.h>

#include <kolvex/actions/json_strict.hpp>
#include <kolvex/platform/host.hpp>

namespace kolvex::actions {
namespace {

constexpr std::array<std::string_view, 4> kStatusTexts = {"applying", "applied", "failed", "undone"};

constexpr const char* kSql[] = {
    "SELECT id FROM entries WHERE status = ?1",
    "INSERT INTO entries (created_at, title_key, status) VALUES (?1, ?2, ?3)",
    "INSERT INTO steps (entry_id, idx, action_id, rollback)\n"
    "             VALUES (?1, (SELECT COUNT(*) FROM steps WHERE entry_id = ?1), ?2, ?3)",
    "UPDATE entries SET status = ?2 WHERE id = ?1",
    "SELECT created_at, title_key, status FROM entries WHERE id = ?1",
    "SELECT action_id, rollback, undone FROM steps WHERE entry_id = ?1 ORDER BY idx",
    "UPDATE steps SET undone = 1 WHERE entry_id = ?1 AND idx = ?2",
    "SELECT id FROM entries ORDER BY id DESC LIMIT ?1",
};

// Resets a cached statement when an operation is done with it.
struct Reset {
  sqlite3_stmt* s;
  ~Reset() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

void bind_text(sqlite3_stmt* s, int i, std::string_view text) {
  sqlite3_bind_text64(s, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::string_view column_type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

std::optional<JournalError> expect_column(sqlite3_stmt* s, int i, int type) {
  int actual = sqlite3_column_type(s, i);
  if (actual == type) return std::nullopt;
  return JournalError::db(fmt::format("Invalid column type {} at index: {}, name: {}", column_type_name(actual), i,
                                      sqlite3_column_name(s, i)));
}

std::string column_text(sqlite3_stmt* s, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

}  // namespace

std::string_view to_text(EntryStatus status) { return kStatusTexts[static_cast<std::size_t>(status)]; }

std::optional<EntryStatus> status_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kStatusTexts.size(); ++i) {
    if (kStatusTexts[i] == text) return static_cast<EntryStatus>(i);
  }
  return std::nullopt;
}

void StepGuard::begin() {
  std::unique_lock lock(mutex_);
  // Once stopped, never: the process ends while this thread waits.
  changed_.wait(lock, [this] { return !stopped_; });
  ++in_hand_;
}

bool StepGuard::try_begin() {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  ++in_hand_;
  return true;
}

void StepGuard::end() {
  {
    std::lock_guard lock(mutex_);
    --in_hand_;
  }
  changed_.notify_all();
}

void StepGuard::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool StepGuard::wait_idle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  ending_ = true;
  changed_.notify_all();
  return changed_.wait_until(lock, deadline, [this] { return in_hand_ == 0; });
}

bool StepGuard::wait_for_the_end(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [this] { return ending_; });
}

std::expected<std::unique_ptr<JournalDb>, std::string> JournalDb::open(const std::filesystem::path& data_dir) {
  const std::string path = (data_dir / "journal.db").string();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  auto give_up = [&](std::string why) {
    sqlite3_close_v2(db);
    return std::unexpected(std::move(why));
  };
  if (rc != SQLITE_OK) return give_up(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  // Off by default in Debian's build; switched on before any statement runs.
  int fk = 0;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &fk) != SQLITE_OK || fk != 1) {
    return give_up("foreign keys cannot be switched on");
  }
  char* err = nullptr;
  for (std::string_view batch : {kJournalPragmas, kJournalSchema}) {
    if (sqlite3_exec(db, std::string(batch).c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string why = err ? err : sqlite3_errmsg(db);
      sqlite3_free(err);
      return give_up(why);
    }
  }
  return std::unique_ptr<JournalDb>(new JournalDb(db));
}

JournalDb::~JournalDb() {
  for (auto* s : stmts_) sqlite3_finalize(s);
  sqlite3_close_v2(db_);
}

JournalError JournalDb::db_error() const { return JournalError::db(sqlite3_errmsg(db_)); }

std::expected<sqlite3_stmt*, JournalError> JournalDb::statement(Stmt which) {
  auto& slot = stmts_[which];
  if (!slot) {
    if (sqlite3_prepare_v3(db_, kSql[which], -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
      slot = nullptr;
      return std::unexpected(db_error());
    }
  }
  return slot;
}

std::expected<std::vector<std::int64_t>, JournalError> JournalDb::read_ids(sqlite3_stmt* s) {
  std::vector<std::int64_t> ids;
  for (;;) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return ids;
    if (rc != SQLITE_ROW) return std::unexpected(db_error());
    if (auto e = expect_column(s, 0, SQLITE_INTEGER)) return std::unexpected(*e);
    ids.push_back(sqlite3_column_int64(s, 0));
  }
}

std::expected<std::int64_t, JournalError> JournalDb::insert_entry(std::int64_t created_at,
                                                                  std::string_view title_key,
                                                                  EntryStatus status) {
  std::lock_guard lock(mutex_);
  auto s = statement(kInsertEntry);
  if (!s) return std::unexpected(s.error());
  Reset reset{*s};
  sqlite3_bind_int64(*s, 1, created_at);
  bind_text(*s, 2, title_key);
  bind_text(*s, 3, to_text(status));
  if (sqlite3_step(*s) != SQLITE_DONE) return std::unexpected(db_error());
  return sqlite3_last_insert_rowid(db_);
}

std::expected<void, JournalError> JournalDb::insert_step(std::int64_t entry_id, std::string_view action_id,
                                                         std::string_view rollback) {
  std::lock_guard lock(mutex_);
  auto s = statement(kInsertStep);
  if (!s) return std::unexpected(s.error());
  Reset reset{*s};
  sqlite3_bind_int64(*s, 1, entry_id);
  bind_text(*s, 2, action_id);
  bind_text(*s, 3, rollback);
  if (sqlite3_step(*s) != SQLITE_DONE) return std::unexpected(db_error());
  return {};
}

std::expected<void, JournalError> JournalDb::set_entry_status(std::int64_t entry_id, EntryStatus status) {
  std::lock_guard lock(mutex_);
  auto s = statement(kSetStatus);
  if (!s) return std::unexpected(s.error());
  Reset reset{*s};
  sqlite3_bind_int64(*s, 1, entry_id);
  bind_text(*s, 2, to_text(status));
  if (sqlite3_step(*s) != SQLITE_DONE) return std::unexpected(db_error());
  return {};
}

std::expected<void, JournalError> JournalDb::mark_step_undone(std::int64_t entry_id, std::int64_t idx) {
  std::lock_guard lock(mutex_);
  auto s = statement(kMarkUndone);
  if (!s) return std::unexpected(s.error());
  Reset reset{*s};
  sqlite3_bind_int64(*s, 1, entry_id);
  sqlite3_bind_int64(*s, 2, idx);
  if (sqlite3_step(*s) != SQLITE_DONE) return std::unexpected(db_error());
  return {};
}

std::expected<std::vector<std::int64_t>, JournalError> JournalDb::recent_entry_ids() {
  std::lock_guard lock(mutex_);
  auto s = statement(kRecentIds);
  if (!s) return std::unexpected(s.error());
  Reset reset{*s};
  sqlite3_bind_int64(*s, 1, HISTORY_LIMIT);
  return read_ids(*s);
}

std::expected<std::vector<std::int64_t>, JournalError> JournalDb::entry_ids_with_status(EntryStatus status) {
  std::lock_guard lock(mutex_);
  auto s = statement(kIdsWithStatus);
  if (!s) return std::unexpected(s.error());
  Reset reset{*s};
  bind_text(*s, 1, to_text(status));
  return read_ids(*s);
}

std::expected<JournalEntry, JournalError> JournalDb::load_entry(std::int64_t entry_id) {
  std::lock_guard lock(mutex_);
  JournalEntry entry;
  entry.id = entry_id;
  std::string status_text;
  {
    auto s = statement(kLoadEntry);
    if (!s) return std::unexpected(s.error());
    Reset reset{*s};
    sqlite3_bind_int64(*s, 1, entry_id);
    int rc = sqlite3_step(*s);
    if (rc == SQLITE_DONE) return std::unexpected(JournalError::entry_not_found(entry_id));
    if (rc != SQLITE_ROW) return std::unexpected(db_error());
    for (auto [i, t] : {std::pair{0, SQLITE_INTEGER}, std::pair{1, SQLITE_TEXT}, std::pair{2, SQLITE_TEXT}}) {
      if (auto e = expect_column(*s, i, t)) return std::unexpected(*e);
    }
    entry.created_at = sqlite3_column_int64(*s, 0);
    entry.title_key = column_text(*s, 1);
    status_text = column_text(*s, 2);
  }
  {
    auto s = statement(kReadSteps);
    if (!s) return std::unexpected(s.error());
    Reset reset{*s};
    sqlite3_bind_int64(*s, 1, entry_id);
    for (;;) {
      int rc = sqlite3_step(*s);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return std::unexpected(db_error());
      for (auto [i, t] : {std::pair{0, SQLITE_TEXT}, std::pair{1, SQLITE_TEXT}, std::pair{2, SQLITE_INTEGER}}) {
        if (auto e = expect_column(*s, i, t)) return std::unexpected(*e);
      }
      JournalStep step;
      step.action_id = column_text(*s, 0);
      auto rollback = parse_json_strict(column_text(*s, 1));
      if (!rollback) return std::unexpected(JournalError::corrupt(rollback.error()));
      step.rollback = std::move(*rollback);
      step.undone = sqlite3_column_int64(*s, 2) != 0;
      entry.steps.push_back(std::move(step));
    }
  }
  auto status = status_from_text(status_text);
  if (!status) return std::unexpected(JournalError::corrupt("status " + status_text));
  entry.status = *status;
  return entry;
}

std::expected<void, JournalError> undo_steps(JournalDb& db, const JournalEntry& entry, const Registry& registry,
                                             platform::Host& host) {
  for (std::size_t i = entry.steps.size(); i-- > 0;) {
    const JournalStep& step = entry.steps[i];
    if (step.undone) continue;
    const Action* action = find_action(registry, step.action_id);
    if (!action) return std::unexpected(JournalError::unknown_action(step.action_id));
    // An undo whose mark is lost would be run again by the next undo.
    StepHold hold(db.steps());
    if (auto r = action->undo(step.rollback, host); !r) return std::unexpected(JournalError::action(r.error()));
    if (auto r = db.mark_step_undone(entry.id, static_cast<std::int64_t>(i)); !r) return r;
  }
  return {};
}

namespace {

// Failures that no later start can get past: unreadable rows, an action this
// program does not have, an action without an undo. Such an entry stays
// "applying", but it must not keep the entries after it from being rolled
// back at every start to come.
bool is_permanent(const JournalError& e) {
  switch (e.kind()) {
    case JournalError::Kind::Corrupt:
    case JournalError::Kind::UnknownAction:
      return true;
    case JournalError::Kind::Action:
      return e.action_error() && e.action_error()->kind() == ActionError::Kind::CantUndo;
    default:
      return false;
  }
}

}  // namespace

void recover_interrupted_fixes(JournalDb& db, platform::Host& host) {
  try {
    const Registry registry = builtin_actions();
    auto ids = db.entry_ids_with_status(EntryStatus::applying);
    if (!ids) return;
    for (std::int64_t id : *ids) {
      auto entry = db.load_entry(id);
      if (!entry) {
        if (is_permanent(entry.error())) continue;
        return;
      }
      if (auto r = undo_steps(db, *entry, registry, host); !r) {
        if (is_permanent(r.error())) continue;
        return;
      }
      if (!db.set_entry_status(id, EntryStatus::failed)) return;
    }
  } catch (const std::exception&) {
    // An action that throws ends the recovery like any other failure; the
    // entries stay "applying" for the next start.
  }
}

std::shared_ptr<Journal> open_journal(const std::filesystem::path& data_dir, platform::Host& host) {
  auto db = JournalDb::open(data_dir);
  if (!db) return nullptr;
  recover_interrupted_fixes(**db, host);
  return std::make_shared<Journal>(std::move(*db));
}

}  // namespace kolvex::actions
