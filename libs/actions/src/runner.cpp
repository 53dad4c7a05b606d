#include <kolvex/actions/runner.hpp>

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include <kolvex/actions/history.hpp>
#include <kolvex/actions/json_strict.hpp>
#include <kolvex/actions/prepare.hpp>
#include <kolvex/base/texts.hpp>
#include <kolvex/platform/host.hpp>

#include "json_record.hpp"

namespace kolvex::actions {

bool within_undo_window(std::int64_t now, std::int64_t created_at) {
  // Signed: an entry from the future counts as young. Saturate instead of
  // overflowing on absurd stored values.
  std::int64_t age = 0;
  if (__builtin_sub_overflow(now, created_at, &age)) return created_at > now;
  return age < UNDO_WINDOW;
}

std::int64_t unix_now() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

nlohmann::ordered_json to_json(const FixOutcome& o) {
  nlohmann::ordered_json j;
  j["finding_id"] = o.finding_id;
  j["recipe_id"] = o.recipe_id;
  j["entry_id"] = o.entry_id ? nlohmann::ordered_json(*o.entry_id) : nlohmann::ordered_json(nullptr);
  j["ok"] = o.ok;
  j["changed"] = o.changed;
  j["undoable"] = o.undoable;
  j["freed_bytes"] = o.freed_bytes ? nlohmann::ordered_json(*o.freed_bytes) : nlohmann::ordered_json(nullptr);
  j["checked"] = o.checked;
  j["still_there"] = o.still_there;
  j["not_done"] = o.not_done;
  return j;
}

nlohmann::ordered_json to_json(const ApplyReport& r) {
  nlohmann::ordered_json j;
  j["outcomes"] = nlohmann::ordered_json::array();
  for (const auto& o : r.outcomes) j["outcomes"].push_back(to_json(o));
  j["restore_point"] = r.restore_point;
  return j;
}

std::expected<std::vector<FixRequest>, std::string> read_fix_requests(const json& fixes) {
  if (!fixes.is_array()) {
    return std::unexpected("invalid type: " + detail::describe(fixes) + ", expected a sequence");
  }
  std::vector<FixRequest> out;
  for (const auto& item : fixes) {
    auto rec = detail::read_record(item, "FixRequest", {"finding_id", "recipe_id", "params"});
    if (!rec) return std::unexpected(rec.error());
    auto finding = detail::read_string(*(*rec)[0]);
    if (!finding) return std::unexpected(finding.error());
    auto recipe = detail::read_string(*(*rec)[1]);
    if (!recipe) return std::unexpected(recipe.error());
    out.push_back({std::move(*finding), std::move(*recipe), *(*rec)[2]});
  }
  return out;
}

namespace {

std::vector<std::string> member_texts(const std::vector<JournalStep>& steps, const char* key, bool* seen = nullptr) {
  std::vector<std::string> out;
  for (const auto& s : steps) {
    if (!s.rollback.is_object()) continue;
    auto it = s.rollback.find(key);
    if (it == s.rollback.end() || !it->is_array()) continue;
    if (seen) *seen = true;
    for (const auto& item : *it) {
      if (item.is_string()) out.push_back(item.get<std::string>());
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> done_items(const std::vector<JournalStep>& steps) { return member_texts(steps, "done"); }
std::vector<std::string> not_done_items(const std::vector<JournalStep>& steps) {
  return member_texts(steps, "not_done");
}

std::optional<std::uint64_t> total_freed_bytes(const std::vector<JournalStep>& steps) {
  std::optional<std::uint64_t> total;
  for (const auto& s : steps) {
    if (!s.rollback.is_object()) continue;
    auto it = s.rollback.find("freed_bytes");
    if (it == s.rollback.end() || !detail::is_unsigned_integer(*it)) continue;
    std::uint64_t add = it->get<std::uint64_t>();
    std::uint64_t sum = total.value_or(0);
    total = sum > std::numeric_limits<std::uint64_t>::max() - add ? std::numeric_limits<std::uint64_t>::max()
                                                                   : sum + add;
  }
  return total;
}

namespace {

struct Completed {
  const Action* action;
  json result;
  std::int64_t idx;  // of its step row
};

enum class Failure : unsigned char { none, other, verification };

// Walks the requests until one plans a change; only then is a restore point
// worth asking for.
bool make_restore_point(platform::Host& host, const std::vector<FixRequest>& requests) {
  for (const auto& req : requests) {
    auto steps = prepare_fix(req.recipe_id, req.params);
    if (!steps) continue;
    for (const auto& step : *steps) {
      auto lines = step.action->plan(step.params, host);
      if (lines && !lines->empty()) return host.create_restore_point().has_value();
    }
  }
  return false;
}

FixOutcome run_one(platform::Host& host, JournalDb& db, const FixRequest& req, std::int64_t now) {
  FixOutcome out;
  out.finding_id = req.finding_id;
  out.recipe_id = req.recipe_id;

  Failure failure = Failure::none;
  std::vector<std::string> changed;
  std::optional<std::int64_t> entry_id;
  std::vector<Completed> done;

  auto steps = prepare_fix(req.recipe_id, req.params);
  if (!steps) failure = Failure::other;
  if (failure == Failure::none) {
    for (const auto& step : *steps) {
      auto lines = step.action->plan(step.params, host);
      if (!lines) {
        failure = Failure::other;
        break;
      }
      changed.insert(changed.end(), lines->begin(), lines->end());
    }
  }
  if (failure == Failure::none) {
    auto id = db.insert_entry(now, "recipe." + req.recipe_id, EntryStatus::applying);
    if (id) entry_id = *id;
    else failure = Failure::other;
  }
  if (failure == Failure::none) {
    std::int64_t rows = 0;
    for (const auto& step : *steps) {
      const Action& action = *step.action;
      {
        // From the change to its row: a quit in between waits for the row,
        // so the next start knows what to undo.
        StepHold hold(db.steps());
        auto result = action.apply(step.params, host);
        if (!result) {
          failure = Failure::other;
          break;
        }
        if (db.steps().after_change) db.steps().after_change();
        // The row goes in before verify: verifying can take most of a fix's
        // time, and a process stopped during it must leave the start-up
        // recovery something to undo the change with.
        if (auto r = db.insert_step(*entry_id, action.id(), dump_compact(*result)); !r) {
          (void)action.undo(*result, host);
          failure = Failure::other;
          break;
        }
        done.push_back({&action, std::move(*result), rows++});
      }
      // A verification that errs is treated like one that answers false:
      // its change is taken back with the others below, so nothing stays
      // behind an entry marked "failed".
      auto verified = action.verify(step.params, host);
      if (!verified || !*verified) {
        // Only a verification that answered false says the problem is
        // still there; one that could not look says nothing about it.
        failure = verified ? Failure::verification : Failure::other;
        break;
      }
    }
    if (failure != Failure::none) {
      // Each row is marked as soon as its undo succeeded, so a process
      // stopped half-way through this leaves the recovery only the rest.
      for (auto it = done.rbegin(); it != done.rend(); ++it) {
        StepHold hold(db.steps());
        if (it->action->undo(it->result, host)) (void)db.mark_step_undone(*entry_id, it->idx);
      }
      (void)db.set_entry_status(*entry_id, EntryStatus::failed);
    } else if (!db.set_entry_status(*entry_id, EntryStatus::applied)) {
      // The steps stay done and recorded; the entry stays "applying" until
      // the next start rolls it back.
      failure = Failure::other;
    }
  }

  if (failure == Failure::none) {
    out.ok = true;
    out.entry_id = entry_id;
    out.changed = std::move(changed);
    if (auto entry = db.load_entry(*entry_id)) {
      bool has_done = false;
      auto done_list = member_texts(entry->steps, "done", &has_done);
      if (has_done) out.changed = std::move(done_list);
      out.not_done = not_done_items(entry->steps);
      out.freed_bytes = total_freed_bytes(entry->steps);
      const Registry registry = builtin_actions();
      bool all_undo = true;
      for (const auto& s : entry->steps) {
        const Action* a = find_action(registry, s.action_id);
        all_undo = all_undo && a && a->can_undo();
      }
      out.undoable = entry->status == EntryStatus::applied && within_undo_window(now, entry->created_at) && all_undo;
    }
  }

  // The flags that do not depend on success come from a fresh check.
  auto again = prepare_fix(req.recipe_id, req.params);
  out.checked = true;
  bool any_cant_undo = false;
  if (again) {
    for (const auto& step : *again) {
      if (!step.action->checkable()) {
        out.checked = false;
        break;
      }
    }
    for (const auto& step : *again) any_cant_undo = any_cant_undo || !step.action->can_undo();
  }
  out.still_there = failure == Failure::verification && any_cant_undo;
  return out;
}

}  // namespace

std::expected<ApplyReport, std::string> run_fixes(platform::Host& host, Journal& journal,
                                                  const std::vector<FixRequest>& requests, Clock clock) {
  try {
    auto batch = journal.batch_lock.with([&](std::monostate&) -> std::expected<ApplyReport, std::string> {
      const std::int64_t now = clock();
      ApplyReport report;
      report.restore_point = make_restore_point(host, requests);
      for (const auto& req : requests) {
        auto one = journal.run_lock.with([&](std::monostate&) { return run_one(host, *journal.conn, req, now); });
        if (!one) return std::unexpected(one.error());
        report.outcomes.push_back(std::move(*one));
      }
      return report;
    });
    if (!batch) return std::unexpected(batch.error());
    return std::move(*batch);
  } catch (...) {
    // The lock is now poisoned; later callers get the poisoned-lock text.
    return std::unexpected(std::string(texts::failed_thread));
  }
}

std::expected<nlohmann::ordered_json, std::string> apply_fixes(const json& args, platform::Host& host,
                                                               const std::shared_ptr<Journal>& journal) {
  if (!args.is_object() || !args.contains("fixes")) {
    return std::unexpected(
        invalid_args("fixes", "apply_fixes", "command apply_fixes missing required key fixes"));
  }
  const json& fixes = args["fixes"];
  if (fixes.is_array() && fixes.size() > max_fix_batch) {
    return std::unexpected(invalid_args(
        "fixes", "apply_fixes", fmt::format("{} fixes in one batch, at most {} are taken", fixes.size(), max_fix_batch)));
  }
  auto requests = read_fix_requests(fixes);
  if (!requests) return std::unexpected(invalid_args("fixes", "apply_fixes", requests.error()));
  if (!journal) return std::unexpected(std::string("journal unavailable"));
  auto report = run_fixes(host, *journal, *requests);
  if (!report) return std::unexpected(report.error());
  return to_json(*report);
}

}  // namespace kolvex::actions
