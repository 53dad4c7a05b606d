#pragma once
// The check a fix applies to each text item of a list parameter. Whatever
// offers a fix (the check's rules) uses this same check, so a finding never
// carries an item the fix would then refuse.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kolvex {

// The number of Unicode scalar values in `text`, or nothing when it is not
// UTF-8 or holds a control character (C0, DEL, C1).
std::optional<std::uint64_t> param_text_chars(std::string_view text);

// A text item a list parameter accepts: not empty, UTF-8 without control
// characters, and at most `max_chars` characters when a maximum is given.
bool param_item_ok(std::string_view text, std::optional<std::uint64_t> max_chars);

}  // namespace kolvex
