#pragma once
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kolvex {

// Parses one JSON text like nlohmann::json::parse, but refuses an object that
// names the same key twice (nlohmann would silently keep the last one).
// Surrounding white space is allowed; anything else after the value is an error.
std::expected<nlohmann::json, std::string> parse_strict(std::string_view text);
std::expected<nlohmann::ordered_json, std::string> parse_strict_ordered(std::string_view text);

// How a JSON reader names a value it did not expect: "string \"x\"",
// "integer `7`", "boolean `true`", "sequence", "map", "null".
std::string describe_json_value(const nlohmann::json& value);

}  // namespace kolvex
