#pragma once
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kolvex::actions {

// Parses JSON text like nlohmann::json::parse, but refuses an object that
// names a key twice (nlohmann would silently keep the last one). The error
// is the reader's message; parse errors name the line and column.
std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text);

// Compact JSON text (no blanks, object keys in byte order); bytes that are
// not UTF-8 are written as U+FFFD instead of throwing.
std::string dump_compact(const nlohmann::json& value);

}  // namespace kolvex::actions
