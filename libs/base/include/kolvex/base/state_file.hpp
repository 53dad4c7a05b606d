#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <kolvex/base/foreign_file.hpp>

namespace kolvex {

// Replaces a state file as a whole: writes a temporary file in the same
// folder, flushes it to disk, keeps the old file's mode (else `mode`), and
// renames it over the target. A crash leaves the old or the new file, never a
// half-written one. Answers the system's error text on failure.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::string_view bytes, unsigned mode = 0600);

// Reads a whole regular file of at most `limit` bytes through the shared
// foreign-file reader; the system's error text on failure.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path,
                                                  std::size_t limit = max_foreign_file_bytes);

}  // namespace kolvex
