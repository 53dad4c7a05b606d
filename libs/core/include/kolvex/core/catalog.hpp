#pragma once
// The catalog of well-known programs that start with the computer, compiled
// into the program, and the classification of startup entries against it.
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/platform/records.hpp>

namespace kolvex::core {

struct CatalogEntry {
  std::string match;  // lower case once loaded
  std::string category;
  bool essential = false;
  std::map<std::string, std::string> description;  // language code -> text
  bool operator==(const CatalogEntry&) const = default;
};

struct StartupCatalog {
  std::vector<CatalogEntry> entries;  // document order matters for the lookup
};

// One startup entry as the topic check shows it.
struct StartupItem {
  std::string id;
  std::string name;
  std::optional<std::string> publisher;
  bool enabled = false;
  std::string class_name;  // JSON key "class": "essential", "candidate" or "unknown"
  std::optional<std::map<std::string, std::string>> description;
  bool can_change = false;
  bool operator==(const StartupItem&) const = default;
};

// What a check answers when the compiled-in catalog cannot be read; the
// text is fixed so that callers and the page can recognise it.
inline constexpr std::string_view catalog_invalid_text = "bundled startup catalog is valid";

// Reads a catalog document (YAML). The error says what was wrong and where.
std::expected<StartupCatalog, std::string> parse_catalog(std::string_view yaml);

// Reads the compiled-in catalog afresh. Fails only with catalog_invalid_text,
// which a correct build never produces.
std::expected<StartupCatalog, std::string> load_catalog();

// The catalog entry for a startup entry: the first essential entry whose
// `match` occurs in the lower-cased name or id, else the first entry that
// occurs at all, else none.
const CatalogEntry* find_catalog_entry(std::span<const CatalogEntry> entries,
                                       const platform::StartupEntry& entry);

StartupItem classify_startup(const platform::StartupEntry& entry, const StartupCatalog& catalog,
                             bool admin_available);

nlohmann::ordered_json to_json(const StartupItem& item);

}  // namespace kolvex::core
