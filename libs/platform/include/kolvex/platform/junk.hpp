#pragma once
// Junk: old files in fixed folders, counted and cleaned by the same walk.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::platform {

// A file counts as junk only when last modified at least this long ago.
inline constexpr std::int64_t junk_min_age_secs = 86'400;
// How deep below a location the walk reads, and how many files it gathers
// per location before it stops.
inline constexpr unsigned junk_max_level = 12;
inline constexpr std::size_t junk_max_files = 200'000;

// Stands in for a temporary folder that does not pass the rule: it never
// exists, so it contributes nothing.
inline constexpr std::string_view no_temp_folder = "/nonexistent-kolvex-temp";

struct OldFile {
  std::string path;  // host path
  std::uint64_t bytes = 0;
  bool operator==(const OldFile&) const = default;
};

// The per-user temporary folder from the process's temporary folder (TMPDIR
// or the system default): used only when it lies under /var/folders or
// /private/var/folders, ends in a component "T" and has at least six
// components counting the root; otherwise no_temp_folder.
std::string per_user_temp(std::string_view tmpdir);

// Names of ~/Library/Caches left out of user_temp: the system's own caches and
// the browser vendors' folders, which browser_cache counts.
bool excluded_cache_name(std::string_view name);

// The profile folders ("Default", "Profile ...") of a Chromium-family browser
// folder, in listing order; links are not folders here.
std::vector<std::string> chromium_profile_folders(const std::string& host_folder);

// The junk locations of one kind as logical paths, in order, keeping only
// those that are folders by their own status (links are dropped). `home` is
// the logical home folder, `temp` the per-user temporary folder and `root` the
// `paths` maps them to the files looked at.
std::vector<std::string> junk_locations_in(JunkKind kind, const std::string& home,
                                           const std::string& temp, const SystemPaths& paths);

// Appends the old files found under `host_folder` to `list` (walk order).
void collect_old_files(const std::string& host_folder, std::int64_t now, unsigned level,
                       std::vector<OldFile>& list);

// Measures, or removes, the old files of several locations (host paths).
JunkArea measure_junk(const std::vector<std::string>& host_locations, std::int64_t now);
CleanResult clean_old_files(const std::vector<std::string>& host_locations, std::int64_t now);

// Removes the listed files of one location, each only when it still is a
// regular file reached without passing a link from the location down.
CleanResult remove_old_files(const std::string& host_location, const std::vector<OldFile>& list);

// The two operations for the owner of `paths`, with the process's temporary
// folder `tmpdir` and the moment `now` taken once by the caller.
HostResult<JunkArea> junk_size_of(const SystemPaths& paths, JunkKind kind, std::string_view tmpdir,
                                  std::int64_t now);
HostResult<CleanResult> clean_junk_of(const SystemPaths& paths, JunkKind kind, std::string_view tmpdir,
                                      std::int64_t now);

}  // namespace kolvex::platform
