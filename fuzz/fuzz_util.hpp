#pragma once
// Small pieces the harnesses share. Every harness defines
// LLVMFuzzerTestOneInput; libFuzzer drives it in the fuzzing build and
// replay_main.cpp feeds it the kept corpus in the normal build.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Several files from one input: the parts between lines of "--8<--".
inline std::vector<std::string_view> split_parts(std::string_view text, std::size_t max_parts) {
  constexpr std::string_view sep = "\n--8<--\n";
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max_parts) {
    auto at = text.find(sep);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + sep.size());
  }
  parts.push_back(text);
  return parts;
}

// A folder of the process's own, made once and reused by every input.
inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kolvex-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_dir(), ec);
    });
    return std::filesystem::path(pattern);
  }();
  return dir;
}

// Writes `content` to `file` (making its folder), or removes the file when
// there is no content for it.
inline void put_file(const std::filesystem::path& file, std::optional<std::string_view> content) {
  std::error_code ec;
  if (!content) {
    std::filesystem::remove(file, ec);
    return;
  }
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content->data(), static_cast<std::streamsize>(content->size()));
}

}  // namespace kolvex::fuzz
