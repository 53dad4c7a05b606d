#pragma once
// Small path helpers shared by the file areas.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::platform {

// Path components, ignoring repeated and trailing "/"; the root is not a
// component.
std::vector<std::string_view> path_components(std::string_view path);

// a joined with b by exactly one "/".
std::string join_path(std::string_view a, std::string_view b);

// The text after the last "." when that dot is not the first character.
std::string_view name_extension(std::string_view name);

// The last component and the path before it; the parent of "/x" is "/".
std::string_view last_component(std::string_view path);
std::string parent_path(std::string_view path);

// Both paths absolute and equal component by component.
bool same_path(std::string_view a, std::string_view b);
// `path` lies strictly below `folder`, component by component.
bool strictly_below(std::string_view path, std::string_view folder);

std::string ascii_lower(std::string_view s);

// Renames without ever replacing what exists at `to` (EEXIST then). Answers
// 0 or the errno of the failure.
int rename_no_replace(const std::string& from, const std::string& to);

class SystemPaths;
// Whether a logical folder lies where its text says: its nearest existing
// ancestor, with every symbolic link resolved, is that same folder under the
// system root. A link anywhere on the way (say ~/Documents/lib pointing at
// /Library) makes it false, so nothing taken from stored paths can be moved
// to where the text does not say.
bool resolves_as_written(const SystemPaths& paths, std::string_view logical_folder);

// A whole decimal number of tool output ("+" allowed in front), or nothing.
std::optional<std::uint32_t> read_u32(std::string_view s);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace kolvex::platform
