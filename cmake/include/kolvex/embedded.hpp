#pragma once
#include <span>
#include <string_view>

namespace kolvex {
// One file compiled into the program by kolvex_embed().
struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};
}  // namespace kolvex
