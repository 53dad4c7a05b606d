#pragma once
// Turns a probe report into the problems a check shows the owner.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/core/catalog.hpp>
#include <kolvex/core/probes.hpp>

namespace kolvex::core {

// Lowest to highest.
enum class Severity : std::uint8_t { info, suggestion, slows_pc, security, urgent };

std::string_view to_name(Severity s);

struct Finding {
  std::string id;
  Severity severity = Severity::info;
  std::string title_key;
  std::string body_key;
  nlohmann::json args = nlohmann::json::object();  // keys in ascending byte order
  std::optional<std::string> recipe_id;
  nlohmann::json params = nlohmann::json::object();  // empty without a recipe
  bool operator==(const Finding&) const = default;
};

// The limits that the fix engine's recipes put on their parameters; a finding
// never offers parameters its recipe would refuse.
namespace recipe_limits {
inline constexpr std::uint64_t cleanup_bytes_max = 100'000'000'000'000;
inline constexpr std::size_t startup_items_max = 20;
inline constexpr std::size_t startup_item_chars_max = 300;
inline constexpr std::size_t notify_items_max = 100;
inline constexpr std::size_t notify_item_chars_max = 400;
}  // namespace recipe_limits

// Runs the ten rules in order and sorts the findings by severity, highest
// first; equal severities keep rule order.
std::vector<Finding> evaluate_rules(const ProbeReport& report,
                                    std::span<const CatalogEntry> catalog);

// A finding with the title and body keys made from its id, no recipe.
Finding new_finding(std::string_view id, Severity severity, nlohmann::json args);

// Offers the clean-up recipe on the finding when the cleanable junk (the
// Trash and system-upgrade leftovers aside) reaches `threshold` bytes.
bool attach_cleanup(const ProbeReport& report, Finding& finding, std::uint64_t threshold);

// The areas ("disk", "startup", "updates", "security", "browsers") that the
// report examined and that have none of their findings in `findings`.
std::vector<std::string> fine_areas(const ProbeReport& report, std::span<const Finding> findings);

nlohmann::ordered_json to_json(const Finding& finding);

}  // namespace kolvex::core
