#include <kolvex/actions/json_strict.hpp>

#include <kolvex/base/strict_json.hpp>

namespace kolvex::actions {

std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text) { return parse_strict(text); }

std::string dump_compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kolvex::actions
