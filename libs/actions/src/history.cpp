#include <kolvex/actions/history.hpp>

#include <fmt/format.h>

#include <kolvex/actions/prepare.hpp>
#include <kolvex/base/strict_json.hpp>
#include <kolvex/base/texts.hpp>
#include <kolvex/platform/host.hpp>

namespace kolvex::actions {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

nlohmann::ordered_json to_json(const HistoryEntry& e) {
  nlohmann::ordered_json j;
  j["id"] = e.id;
  j["created_at"] = e.created_at;
  j["title_key"] = e.title_key;
  j["status"] = to_text(e.status);
  j["can_undo"] = e.can_undo;
  j["reversible"] = e.reversible;
  j["freed_bytes"] = e.freed_bytes ? nlohmann::ordered_json(*e.freed_bytes) : nlohmann::ordered_json(nullptr);
  return j;
}

std::expected<void, std::string> undo_entry(Journal& journal, platform::Host& host, std::int64_t id,
                                            Clock clock) {
  std::expected<std::expected<void, std::string>, std::string> outer;
  try {
    outer = journal.run_lock.with([&](std::monostate&) -> std::expected<void, std::string> {
      const Registry registry = builtin_actions();
      const std::int64_t now = clock();
      auto entry = journal.conn->load_entry(id);
      if (!entry) return std::unexpected(entry.error().display());
      if (entry->status != EntryStatus::applied || !within_undo_window(now, entry->created_at)) {
        return std::unexpected(JournalError::no_longer_undoable().display());
      }
      if (auto r = undo_steps(*journal.conn, *entry, registry, host); !r) {
        return std::unexpected(r.error().display());
      }
      if (auto r = journal.conn->set_entry_status(id, EntryStatus::undone); !r) {
        return std::unexpected(r.error().display());
      }
      return {};
    });
  } catch (...) {
    return std::unexpected(std::string(texts::failed_thread));
  }
  if (!outer) return std::unexpected(outer.error());
  return *outer;
}

std::expected<std::vector<HistoryEntry>, std::string> read_history(Journal& journal, Clock clock) {
  std::expected<std::expected<std::vector<HistoryEntry>, std::string>, std::string> outer;
  try {
    outer = journal.run_lock.with([&](std::monostate&) -> std::expected<std::vector<HistoryEntry>, std::string> {
      const std::int64_t now = clock();
      auto ids = journal.conn->recent_entry_ids();
      if (!ids) return std::unexpected(ids.error().display());
      std::vector<JournalEntry> entries;
      for (std::int64_t id : *ids) {
        auto entry = journal.conn->load_entry(id);
        if (!entry) return std::unexpected(entry.error().display());
        entries.push_back(std::move(*entry));
      }
      const Registry registry = builtin_actions();
      std::vector<HistoryEntry> rows;
      for (const auto& e : entries) {
        HistoryEntry h;
        h.id = e.id;
        h.created_at = e.created_at;
        h.title_key = e.title_key;
        h.status = e.status;
        h.reversible = true;
        for (const auto& s : e.steps) {
          const Action* a = find_action(registry, s.action_id);
          h.reversible = h.reversible && a && a->can_undo();
        }
        h.can_undo = e.status == EntryStatus::applied && within_undo_window(now, e.created_at) && h.reversible;
        h.freed_bytes = total_freed_bytes(e.steps);
        rows.push_back(std::move(h));
      }
      return rows;
    });
  } catch (...) {
    return std::unexpected(std::string(texts::failed_thread));
  }
  if (!outer) return std::unexpected(outer.error());
  return *outer;
}

std::expected<nlohmann::ordered_json, std::string> undo_fix(const json& args, platform::Host& host,
                                                            const std::shared_ptr<Journal>& journal) {
  if (!args.is_object() || !args.contains("id")) {
    return std::unexpected(invalid_args("id", "undo_fix", "command undo_fix missing required key id"));
  }
  const json& id = args["id"];
  auto fits = json_i64(id);
  if (!fits) {
    return std::unexpected(invalid_args("id", "undo_fix",
                                        fmt::format("invalid type: {}, expected i64", id.dump())));
  }
  if (!journal) return std::unexpected(std::string("journal unavailable"));
  auto r = undo_entry(*journal, host, *fits);
  if (!r) return std::unexpected(r.error());
  return nullptr;
}

std::expected<nlohmann::ordered_json, std::string> history(const std::shared_ptr<Journal>& journal) {
  if (!journal) return std::unexpected(std::string("journal unavailable"));
  auto rows = read_history(*journal);
  if (!rows) return std::unexpected(rows.error());
  auto out = nlohmann::ordered_json::array();
  for (const auto& r : *rows) out.push_back(to_json(r));
  return out;
}

std::expected<nlohmann::ordered_json, std::string> preview_fix_command(const json& args, platform::Host& host) {
  for (const char* key : {"recipeId", "params"}) {
    if (!args.is_object() || !args.contains(key)) {
      return std::unexpected(
          invalid_args(key, "preview_fix", fmt::format("command preview_fix missing required key {}", key)));
    }
  }
  if (!args["recipeId"].is_string()) {
    return std::unexpected(invalid_args("recipeId", "preview_fix",
                                        fmt::format("invalid type: {}, expected a string", args["recipeId"].dump())));
  }
  try {
    auto lines = preview_fix(args["recipeId"].get<std::string>(), args["params"], host);
    if (!lines) return std::unexpected(lines.error());
    return nlohmann::ordered_json(*lines);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace kolvex::actions
