#pragma once
// The owner's five user folders: the walk shared with the duplicate search,
// big files, and moves into and out of the Trash.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>
#include <kolvex/platform/sysinfo.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::platform {

struct UserFolderRoot {
  std::string path;  // logical
  UserFolder folder = UserFolder::downloads;
  bool operator==(const UserFolderRoot&) const = default;
};

// Downloads, Desktop, Movies, Documents, Pictures under the home folder.
std::vector<UserFolderRoot> user_folders_in(const std::string& home);
HostResult<std::vector<UserFolderRoot>> user_folders(const SystemPaths& paths);

inline constexpr std::size_t large_files_budget = 100'000;
inline constexpr unsigned user_walk_max_depth = 6;

// Called once per regular file the walk lets through: the folder's logical
// path, the entry's name (raw bytes), its user folder and its own status.
using UserFileRule =
    std::function<void(const std::string& folder, std::string_view name, UserFolder, const struct stat&)>;

// Walks the user folders depth-first, looking at no more than `budget`
// entries in all. Hidden ("." or "~") entries, links, packages, cloud-only
// files and folders deeper than six levels are left out. `end_of_folder`, when
// given, is called after the last entry looked at in each folder.
void walk_user_folders(const std::vector<UserFolderRoot>& roots, std::size_t budget,
                       const SystemPaths& paths, const SysInfo& sys, const UserFileRule& rule,
                       const std::function<void()>& end_of_folder = {});

// Whether a file of `bytes` and `days_old` in `folder` is listed as big, and
// whether it is then a stale installer.
struct BigFileVerdict {
  bool listed = false;
  bool installer = false;
};
BigFileVerdict big_file_verdict(UserFolder folder, std::string_view name, std::uint64_t bytes,
                                std::uint32_t days_old);

// Whole days from `mtime` to `now`; 0 when it lies after now.
std::uint32_t days_between(std::int64_t mtime, std::int64_t now);

// The big-file list at `now`, largest first, equal sizes by id.
std::vector<FileEntry> find_large_files(const std::vector<UserFolderRoot>& roots,
                                        const SystemPaths& paths, const SysInfo& sys,
                                        std::int64_t now);

// A path in `folder` (logical) where nothing exists yet, from `name`:
// "report.pdf", then "report 2.pdf" ... "report 9999.pdf". Absent when all
// are taken.
std::optional<std::string> free_name_in(const SystemPaths& paths, const std::string& folder,
                                        std::string_view name);

// An absolute path without ".." that lies strictly below one of the roots,
// compared component by component; links are not resolved.
bool is_inside_roots(const std::vector<UserFolderRoot>& roots, std::string_view path);

// Moves the listed file into the Trash and answers its new logical path.
HostResult<std::string> move_file_to_trash(const SystemPaths& paths, const FileEntry& entry);
// Moves a file from the Trash back to where it was.
HostResult<void> move_file_back(const SystemPaths& paths, const std::string& from,
                                const std::optional<std::string>& trashed);

}  // namespace kolvex::platform
