#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kolvex {

// How deep arrays and objects may nest in JSON from outside the program.
// Real documents stay far below it (Chromium itself reads no deeper than
// 200 levels; its preferences nest about ten). Refusing deeper ones while
// parsing means no later copy, comparison or dump of a value can recurse
// deep enough to exhaust the stack of any thread, a Mac's 512 KB worker
// threads included: copying a value costs about 150 bytes of stack a level
// and dumping it about 120 in an optimised build, some 3 KB a level under
// AddressSanitizer. A file of nothing but brackets is given up early.
inline constexpr std::size_t max_json_depth = 100;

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

// A JSON integer as a signed 64-bit number; nothing for any other value,
// floats included, and for an unsigned number above INT64_MAX (nlohmann's
// get<int64_t> would wrap that to a negative one).
template <class J>
std::optional<std::int64_t> json_i64(const J& value) {
  if (value.is_number_unsigned()) {
    auto u = value.template get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.template get<std::int64_t>();
  return std::nullopt;
}

}  // namespace kolvex
