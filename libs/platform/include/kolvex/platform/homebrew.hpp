#pragma once
// Applications installed as Homebrew casks: which are outdated, upgrading
// one with the installer's password asked in a dialog of our own, and the
// file that remembers failed upgrades.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/records.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::platform {

// At most 128 bytes with a "."; ASCII letters, digits, "+", "-", ".", "_";
// not starting with "-" or ".".
bool valid_package_id(std::string_view id);

// The casks of `brew outdated --cask --json=v2` as apps, in Homebrew's
// order, leaving out tokens that would not make a valid id. Absent when the
// answer cannot be read.
std::optional<std::vector<OutdatedApp>> parse_brew_outdated(std::string_view output);

// Homebrew's program (logical path), or absent when it is not installed.
std::optional<std::string> brew_path(const SystemPaths& paths);

// update-failed.json under the owner's home (logical), when there is a home.
std::optional<std::string> update_failed_path(const SystemPaths& paths);

using UpdateFailures = std::map<std::string, std::string>;
// Empty for a missing, unreadable or malformed file.
UpdateFailures load_update_failures(const SystemPaths& paths);
// Replaces the file whole; failures are ignored, as nothing depends on them.
void save_update_failures(const SystemPaths& paths, const UpdateFailures& failures);
// The file's exact text: no white space, names in byte order.
std::string update_failures_text(const UpdateFailures& failures);

// The dialog's message for an app.
std::string askpass_words(std::string_view name);

}  // namespace kolvex::platform
