#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/actions/journal.hpp>

namespace kolvex::actions {

// An applied entry can be undone while now - created_at < UNDO_WINDOW.
inline constexpr std::int64_t UNDO_WINDOW = 2'592'000;
bool within_undo_window(std::int64_t now, std::int64_t created_at);

// Whole seconds since the Unix epoch, 0 when the clock reads earlier.
std::int64_t unix_now();
using Clock = std::int64_t (*)();

struct FixRequest {
  std::string finding_id;
  std::string recipe_id;
  json params;
};

struct FixOutcome {
  std::string finding_id;
  std::string recipe_id;
  std::optional<std::int64_t> entry_id;
  bool ok = false;
  std::vector<std::string> changed;
  bool undoable = false;
  std::optional<std::uint64_t> freed_bytes;
  bool checked = true;
  bool still_there = false;
  std::vector<std::string> not_done;
};

struct ApplyReport {
  std::vector<FixOutcome> outcomes;
  bool restore_point = false;
};

nlohmann::ordered_json to_json(const FixOutcome& outcome);
nlohmann::ordered_json to_json(const ApplyReport& report);

// Reads the "fixes" argument: objects with "finding_id", "recipe_id" and
// "params", or arrays of those three in order. The error is the reader's
// message (the caller wraps it in the invalid-args text).
std::expected<std::vector<FixRequest>, std::string> read_fix_requests(const json& fixes);

// Over a step's or an entry's rows: the texts of "done", of "not_done", and
// the sum of the non-negative integer "freed_bytes" (none: nothing).
std::vector<std::string> done_items(const std::vector<JournalStep>& steps);
std::vector<std::string> not_done_items(const std::vector<JournalStep>& steps);
std::optional<std::uint64_t> total_freed_bytes(const std::vector<JournalStep>& steps);

// The most requests one batch may hold: more than one check can offer. A
// larger batch is refused before any of it runs.
inline constexpr std::size_t max_fix_batch = 100;

// Applies the requests one after another. Batches run one at a time; the
// journal's run lock is held for one request at a time, so history and undo
// are answered between two requests rather than after the whole batch.
// Only a poisoned lock (or a holder that failed) gives an error text; a
// failed request is reported by its outcome's flags alone.
std::expected<ApplyReport, std::string> run_fixes(platform::Host& host, Journal& journal,
                                                  const std::vector<FixRequest>& requests, Clock clock = unix_now);

// Command body: `args` is the command's argument object ({"fixes": [...]}).
std::expected<nlohmann::ordered_json, std::string> apply_fixes(const json& args, platform::Host& host,
                                                               const std::shared_ptr<Journal>& journal);

}  // namespace kolvex::actions
