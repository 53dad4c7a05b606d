#pragma once
// The one name by which the interface and the fix engine know a user file or
// an application bundle: a hash of its logical path, never the path itself.
#include <string>
#include <string_view>

namespace kolvex::platform {

// FNV-1a 64 of the path's UTF-8 bytes (invalid sequences replaced by U+FFFD
// first), as exactly 16 lower-case hexadecimal digits.
std::string file_id(std::string_view path);

// True when `id` has the form file_id() writes; anything else is refused
// before a lookup.
bool is_file_id(std::string_view id);

}  // namespace kolvex::platform
