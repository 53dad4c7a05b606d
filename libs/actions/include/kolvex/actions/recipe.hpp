#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/actions/action.hpp>

namespace kolvex::actions {

enum class Risk : unsigned char { low, medium };
enum class ItemKind : unsigned char { string, enum_ };

struct BoolParam {
  bool operator==(const BoolParam&) const = default;
};
struct NumberParam {
  std::uint64_t max = 0;
  bool optional = false;
  bool operator==(const NumberParam&) const = default;
};
struct ListParam {
  ItemKind of = ItemKind::string;
  std::vector<std::string> values;
  std::uint64_t min = 0;
  std::uint64_t max = 0;
  std::optional<std::uint64_t> max_len;
  bool operator==(const ListParam&) const = default;
};
using ParamSpec = std::variant<BoolParam, NumberParam, ListParam>;

struct Step {
  std::string action;
  nlohmann::json with = nlohmann::json::object();  // keys in byte order
};

struct Recipe {
  std::string id;
  std::string title_key;
  Risk risk = Risk::low;
  bool requires_admin = false;
  std::map<std::string, ParamSpec> params;  // byte order of the names
  std::vector<Step> steps;
};

// One row of the table of recipe documents: the id (file name without
// ".yaml") and the document text.
struct RecipeSource {
  std::string_view id;
  std::string_view text;
};

// The 27 documents compiled into the program, in list order.
std::vector<RecipeSource> embedded_recipe_sources();

// Reads one document into a Recipe without any check against the registry.
// The error is the reader's message with its position where known.
std::expected<Recipe, std::string> read_recipe_document(std::string_view text);

// Reads and checks one document; on failure writes one line to `errors`
// (standard error in the program) and gives nothing.
std::optional<Recipe> load_recipe(std::string_view row_id, std::string_view text,
                                  const Registry& registry, std::FILE* errors);

// Builds a list from the given rows in order, leaving out the faulty ones.
std::vector<Recipe> build_recipe_list(std::span<const RecipeSource> rows, std::FILE* errors);

// The process-wide list of the embedded recipes, built on first use.
const std::vector<Recipe>& recipe_list();

// True for a whole-parameter reference "{{params.NAME}}"; gives NAME.
std::optional<std::string_view> param_reference(std::string_view text);

}  // namespace kolvex::actions
