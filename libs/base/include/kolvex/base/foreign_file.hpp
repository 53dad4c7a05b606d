#pragma once
// The one way a file another program writes (or may have replaced) is read:
// opened close-on-exec and non-blocking, refused unless it is a regular file,
// and never read past a cap. A named pipe, socket, device or folder put where
// a file was expected is refused at once instead of being waited on.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace kolvex {

// The cap for files that have none of their own: well above any state or
// foreign document the program reads whole.
inline constexpr std::size_t max_foreign_file_bytes = 64u << 20;

// Why a read was refused, with the system's text for it.
struct ReadRefusal {
  int code = 0;  // an errno value: EISDIR/EINVAL for what is not a regular file, EFBIG past the cap
  std::string text;
};

// The whole file, or the refusal. A file that grows past `limit` while it is
// read is refused as too large, whatever its size said when opened.
std::expected<std::string, ReadRefusal> read_foreign_file(const std::filesystem::path& path,
                                                          std::size_t limit = max_foreign_file_bytes);

// A descriptor of `path` opened for reading as above, for readers that go
// through a file in pieces; the caller closes it. Refused unless the file is
// a regular file.
std::expected<int, ReadRefusal> open_regular_file(const std::filesystem::path& path);

// Whether `path` names a regular file (links followed); for readers that
// hand a path to a library which opens it itself.
bool is_regular_file_path(const std::filesystem::path& path);

}  // namespace kolvex
