#pragma once
// Reading typed records out of JSON values. A record may come as an object
// (keys it does not expect are ignored) or as an array of its fields in
// declaration order. Messages say what was found and what was expected.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kolvex::actions::detail {

using json = nlohmann::json;

// "string \"abc\"", "integer `5`", "sequence", "map" and the like.
std::string describe(const json& value);

// The fields of record `name`, in the order of `fields`; every field is
// required.
std::expected<std::vector<const json*>, std::string> read_record(
    const json& value, std::string_view name, std::initializer_list<std::string_view> fields);

std::expected<std::vector<std::string>, std::string> read_string_list(const json& value);
std::expected<std::string, std::string> read_string(const json& value);

// One of `allowed`, matched exactly.
std::expected<std::string, std::string> read_variant(const json& value,
                                                     std::span<const std::string_view> allowed);

// A non-negative integer as JSON holds it (no fraction, no exponent).
bool is_unsigned_integer(const json& value);

// A rollback's member; null when the rollback is no object or lacks the key.
json member_or_null(const json& rollback, std::string_view key);

}  // namespace kolvex::actions::detail

#include <kolvex/actions/errors.hpp>

namespace kolvex::actions::detail {

// The step arguments' one field `items` as a list of texts (the record P).
std::expected<std::vector<std::string>, ActionError> read_item_list(const json& args);

}  // namespace kolvex::actions::detail
