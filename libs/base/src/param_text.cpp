#include <kolvex/base/param_text.hpp>

#include <cstddef>

namespace kolvex {

std::optional<std::uint64_t> param_text_chars(std::string_view s) {
  std::uint64_t chars = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0;
    std::size_t len = 0;
    if (b < 0x80) cp = b, len = 1;
    else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, len = 2;
    else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, len = 3;
    else if ((b & 0xF8) == 0xF0) cp = b & 0x07, len = 4;
    else return std::nullopt;
    if (i + len > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return std::nullopt;
    ++chars;
    i += len;
  }
  return chars;
}

bool param_item_ok(std::string_view text, std::optional<std::uint64_t> max_chars) {
  if (text.empty()) return false;
  auto chars = param_text_chars(text);
  return chars && (!max_chars || *chars <= *max_chars);
}

}  // namespace kolvex
