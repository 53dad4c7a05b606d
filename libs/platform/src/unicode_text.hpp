#pragma once
// Unicode case and character classes for names read from the file system and
// from other programs (ICU underneath).
#include <string>
#include <string_view>

namespace kolvex::platform {

// The full lower-case form (root locale); invalid UTF-8 becomes U+FFFD.
std::string unicode_lower(std::string_view utf8);

// The composed form (NFC). HFS+ and some zip tools store names decomposed, so
// "Ü" may arrive as "U" and a combining diaeresis; invalid UTF-8 becomes U+FFFD.
std::string unicode_composed(std::string_view utf8);

// Whether the code point is a letter or a number of any script.
bool is_unicode_alnum(char32_t c);

// The next code point of `text` from `pos` (advanced past it); an invalid
// sequence reads as U+FFFD and advances one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);

}  // namespace kolvex::platform
