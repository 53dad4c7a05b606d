#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/command_runner.hpp>
#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/system_paths.hpp>

// Running the system's tools and reading what they print.
namespace kolvex::platform {

// Starts the tool at the logical absolute path `program` (mapped under the
// system root) and answers how it ended and what it printed, whatever its
// exit status. A program that cannot be started gives Os with the system's
// text; a run that overran `options.deadline` gives Os with the program path
// and run_texts::timed_out.
HostResult<RunOutput> run_tool(const CommandRunner& runner, const SystemPaths& paths,
                               const std::string& program, const std::vector<std::string>& args,
                               const RunOptions& options = {});

// The tool's standard output decoded as UTF-8 (invalid sequences replaced by
// U+FFFD, nothing trimmed). Any unsuccessful end gives Os with
// "<program>: exit status: N" (or the signal); standard error is dropped.
// No time limit unless a deadline is given.
HostResult<std::string> run_command(const CommandRunner& runner, const SystemPaths& paths,
                                    const std::string& program,
                                    const std::vector<std::string>& args,
                                    std::optional<std::chrono::milliseconds> deadline = {});

// As run_command with one argument and LC_ALL=C, LANG=C in the child.
HostResult<std::string> run_in_c_locale(const CommandRunner& runner, const SystemPaths& paths,
                                        const std::string& program, const std::string& arg);

// Bytes as UTF-8 text: each maximal invalid subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The same, keeping the bytes' own buffer when they are valid UTF-8 already.
std::string utf8_lossy(std::string&& bytes);

// Whether the code point is Unicode white space (the White_Space property).
bool is_unicode_space(char32_t c);
// The text without Unicode white space at either end.
std::string_view trim_unicode(std::string_view text);

// The lines of a command's output: split at line feeds, a carriage return
// before a line feed dropped, no empty last line.
std::vector<std::string_view> output_lines(std::string_view output);

// The value as one single-quoted shell word: Bob's Wi-Fi -> 'Bob'\''s Wi-Fi'.
std::string shell_quote(std::string_view value);

// The trimmed rest of the first line whose trimmed text begins with `prefix`.
std::optional<std::string> line_value(std::string_view output, std::string_view prefix);

// Entry lines of a listing: lines that are not blank and do not begin with
// white space (indented detail lines are not entries).
std::uint32_t count_lines(std::string_view output);

// The owner's home folder from HOME, which must read /Users/<name> (compared
// component by component; a trailing "/" is allowed and dropped). Anything
// else, and an unset HOME, gives Unsupported.
HostResult<std::string> home_dir();
// The same rule for a given value (null: unset).
HostResult<std::string> home_dir_from(const char* value);

// One network service of the service order listing.
struct ServiceEntry {
  std::string name;
  std::string device;
  bool wired = false;
  bool disabled = false;
  bool operator==(const ServiceEntry&) const = default;
};

// One or more a-z followed by one or more 0-9, at most 15 bytes.
bool valid_device_name(std::string_view name);
// 1 to 64 bytes, no leading "-", no control character (below U+0020 or
// U+007F to U+009F).
bool valid_service_name(std::string_view name);

// The Wi-Fi and wired services of `networksetup -listnetworkserviceorder`
// in listing order; lines it cannot use are skipped.
std::vector<ServiceEntry> parse_service_order(std::string_view listing);

}  // namespace kolvex::platform
