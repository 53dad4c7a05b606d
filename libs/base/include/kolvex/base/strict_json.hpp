#pragma once
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kolvex {

// How deep arrays and objects may nest in JSON from outside the program.
// Real documents stay far below it; refusing deeper ones while parsing means
// no later copy, comparison or dump of a value can recurse deep enough to
// exhaust the stack, and a file of nothing but brackets is given up early.
inline constexpr std::size_t max_json_depth = 512;

// Parses one JSON text like nlohmann::json::parse, but refuses an object that
// names the same key twice (nlohmann would silently keep the last one) and
// a value nested deeper than `max_json_depth`.
// Surrounding white space is allowed; anything else after the value is an error.
std::expected<nlohmann::json, std::string> parse_strict(std::string_view text);
std::expected<nlohmann::ordered_json, std::string> parse_strict_ordered(std::string_view text);

// For documents other programs write, which are read as their own readers
// read them: the last of repeated keys wins. Nesting is capped as above.
// With `comments`, // and /* */ comments outside strings are skipped, for
// formats whose readers allow them.
std::expected<nlohmann::json, std::string> parse_limited(std::string_view text, bool comments = false);

// How a JSON reader names a value it did not expect: "string \"x\"",
// "integer `7`", "boolean `true`", "sequence", "map", "null".
std::string describe_json_value(const nlohmann::json& value);

}  // namespace kolvex
