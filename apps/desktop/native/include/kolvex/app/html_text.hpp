#pragma once
#include <string>
#include <string_view>

namespace kolvex::app {

// "&", "<", ">" and the double quote as HTML entities; nothing else changes.
// Safe for element text and for a double-quoted attribute value.
std::string escape_html(std::string_view text);

}  // namespace kolvex::app
