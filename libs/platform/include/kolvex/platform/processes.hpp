#pragma once
// The heaviest running applications, quitting one politely, and the name
// rules shared with the fix engine and the crash reports.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/records.hpp>

namespace kolvex::platform {

inline constexpr std::size_t heavy_apps_max = 6;

// 1 to 64 bytes; letters and digits of any script, blank, "-", "." and "_";
// not starting with a blank, "-" or ".".
bool valid_program_name(std::string_view name);
// System processes of either platform and this program itself.
bool is_protected_process(std::string_view name);
// The program part of a path or report name: after the last "/" or "\",
// trimmed, without ".exe"/".EXE", at most 80 characters.
std::string strip_exe(std::string_view text);

// The application name of an executable path: the first piece that ends with
// ".app", without it; empty when the path has none.
std::string bundle_name(std::string_view path);

// The heaviest applications in `ps -Ao pcpu=,rss=,comm=` output on a
// computer with `cpus` processors online (0 counts as 1), heaviest first.
std::vector<ProcessInfo> parse_ps(std::string_view output, unsigned cpus);

// The system's number of processors online; 1 when it answers nothing usable.
unsigned online_processors();

}  // namespace kolvex::platform
