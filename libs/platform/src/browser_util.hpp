#pragma once
// Pieces the browser readers and the notification changes share.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kolvex::platform {

// The readable entries of a folder, skipping entries that cannot be read;
// nothing when the folder cannot be listed.
std::optional<std::vector<std::filesystem::path>> dir_entries(const std::filesystem::path& dir);

// Reads at most `limit` bytes (a longer file is refused, whatever its size
// said before) and parses them as JSON; nothing when it is not a regular
// file, the bytes are not valid UTF-8, not JSON, or nest deeper than
// `max_json_depth`. With `comments` set, // and /* */ comments outside
// strings are ignored, as Chromium does for an extension's own files.
std::optional<nlohmann::json> parse_foreign_json(const std::filesystem::path& file,
                                                 std::uintmax_t limit, bool comments = false);

// A control character: U+0000..U+001F or U+007F..U+009F.
bool has_control_char(std::string_view text);

// A Chromium or Safari pattern that grants access to every site.
bool is_chromium_all_sites(std::string_view pattern);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace kolvex::platform
