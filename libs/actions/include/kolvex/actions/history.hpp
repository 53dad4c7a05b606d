#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include <kolvex/actions/journal.hpp>
#include <kolvex/actions/runner.hpp>

namespace kolvex::actions {

struct HistoryEntry {
  std::int64_t id = 0;
  std::int64_t created_at = 0;
  std::string title_key;
  EntryStatus status = EntryStatus::applying;
  bool can_undo = false;
  bool reversible = false;
  std::optional<std::uint64_t> freed_bytes;
};
nlohmann::ordered_json to_json(const HistoryEntry& entry);

// Takes one applied fix back within the undo window; the error is the text
// the owner sees.
std::expected<void, std::string> undo_entry(Journal& journal, platform::Host& host, std::int64_t id,
                                            Clock clock = unix_now);
// The newest HISTORY_LIMIT entries, newest first.
std::expected<std::vector<HistoryEntry>, std::string> read_history(Journal& journal, Clock clock = unix_now);

// Command bodies. `args` is the command's argument object.
std::expected<nlohmann::ordered_json, std::string> undo_fix(const json& args, platform::Host& host,
                                                            const std::shared_ptr<Journal>& journal);
std::expected<nlohmann::ordered_json, std::string> history(const std::shared_ptr<Journal>& journal);
// {"recipeId": text, "params": any}
std::expected<nlohmann::ordered_json, std::string> preview_fix_command(const json& args, platform::Host& host);

// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);

}  // namespace kolvex::actions
