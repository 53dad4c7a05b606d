#pragma once
#include <string_view>

namespace kolvex::core {
// The catalog document as compiled into the program.
std::string_view startup_catalog_text();
}  // namespace kolvex::core
