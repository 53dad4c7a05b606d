#pragma once
#include <string>
#include <string_view>

namespace kolvex::core {

// Full Unicode lower-case form of a UTF-8 text (context-sensitive, so a
// capital sigma at a word's end becomes a final sigma). Invalid byte
// sequences become U+FFFD rather than failing: these texts come from other
// programs' data.
std::string to_lower_full(std::string_view utf8);

// Keeps the letters and digits of any script, each in its full lower-case
// form, and drops everything else: "Adobe Acrobat Update" -> "adobeacrobatupdate".
std::string normalize_name(std::string_view utf8);

// Number of Unicode code points; an invalid byte counts as one.
std::size_t char_count(std::string_view utf8);

}  // namespace kolvex::core
