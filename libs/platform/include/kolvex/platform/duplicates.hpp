#pragma once
// Sets of files with the same content in the owner's user folders, the copy
// of each set worth keeping, and a byte-by-byte comparison of two files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>
#include <kolvex/platform/sysinfo.hpp>
#include <kolvex/platform/system_paths.hpp>
#include <kolvex/platform/user_files.hpp>

namespace kolvex::platform {

inline constexpr std::uint64_t duplicate_min_bytes = 1'048'576;
inline constexpr std::size_t duplicate_walk_budget = 200'000;
inline constexpr std::size_t duplicate_head_tail = 65'536;
inline constexpr std::size_t duplicate_read_size = 1'048'576;
// Files read whole at the same time, each with its own buffer.
inline constexpr std::size_t duplicate_readers = 4;
inline constexpr std::size_t duplicate_max_files = 20;
inline constexpr std::size_t duplicate_max_groups = 100;
inline constexpr std::uint64_t duplicate_min_group_frees = 5'242'880;
inline constexpr std::uint64_t duplicate_min_total_frees = 104'857'600;

// A file met by the search, with what the choice of the copy to keep looks at.
struct DuplicateCandidate {
  FileEntry entry;
  std::uint64_t siblings = 0;  // other visible regular files in the same folder
  std::uint64_t modified = 0;  // seconds since 1970; 0 before it
};

// Downloads 2, Desktop 1, the others 0: higher is where copies gather.
int location_rank(UserFolder folder);
// 1 when the name looks like that of a copy ("report copy.pdf", "img (3).jpg").
int copy_name_score(std::string_view name);
// Whether `a` is the better file to keep than `b`.
bool keeper_order(const DuplicateCandidate& a, const DuplicateCandidate& b);
// Whether the choice of the first file (the kept one) is clear.
bool group_is_sure(const std::vector<DuplicateCandidate>& ordered);
// One set of equal files as a group, or nothing when it frees too little.
std::optional<DuplicateGroup> trim_group(std::vector<DuplicateCandidate> files);
// Most space freed first, equal amounts by id.
void order_groups(std::vector<DuplicateGroup>& groups);

// One whole search at `now` (seconds since the epoch). Absent when it was
// stopped through duplicate_progress().
std::optional<std::vector<DuplicateGroup>> scan_duplicates(const std::vector<UserFolderRoot>& roots,
                                                           std::int64_t now,
                                                           const SystemPaths& paths,
                                                           const SysInfo& sys);

// The answer of the last search that ran to the end; NotFound "duplicates
// search" before there is one.
HostResult<std::vector<DuplicateGroup>> stored_duplicates();

// True only when both logical paths name distinct regular files (links not
// followed) with identical bytes; every failure is false.
bool same_file_content(const SystemPaths& paths, const FileEntry& a, const FileEntry& b);

}  // namespace kolvex::platform
