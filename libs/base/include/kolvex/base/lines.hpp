#pragma once
#include <string_view>
#include <vector>

namespace kolvex {

// The lines of a text: split at "\n" or "\r\n", the final line ending
// optional, a lone "\r" kept as part of its line. Views into `text`.
inline std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace kolvex
