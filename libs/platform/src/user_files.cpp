#include <kolvex/platform/user_files.hpp>
#include <kolvex/platform/mac_host.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <kolvex/platform/file_id.hpp>

#include "fs_util.hpp"

namespace kolvex::platform {

namespace {

constexpr std::array<std::string_view, 6> package_extensions = {
    "app", "fcpbundle", "tvlibrary", "musiclibrary", "photoslibrary", "imovielibrary"};
constexpr std::array<std::string_view, 6> installer_extensions = {"exe", "msi", "dmg", "pkg", "iso", "msix"};

constexpr std::uint64_t mib = 1024 * 1024;
constexpr std::uint64_t installer_min_bytes = 20 * mib;
constexpr std::uint64_t big_min_bytes = 300 * mib;
constexpr std::uint32_t stale_installer_days = 30;

bool one_of(std::string_view ext, auto const& list) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

bool exists_nofollow(const std::string& host_path) {
  struct stat st{};
  return ::lstat(host_path.c_str(), &st) == 0;
}

// A single path component that names an entry: not empty, no "/", not "."
// or "..".
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

int make_folders(const std::string& host_path) {
  std::string sofar;
  const bool absolute = !host_path.empty() && host_path.front() == '/';
  for (auto part : path_components(host_path)) {
    if (absolute || !sofar.empty()) sofar.push_back('/');
    sofar.append(part);
    if (::mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  struct stat st{};
  if (::stat(host_path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

std::vector<UserFolderRoot> user_folders_in(const std::string& home) {
  return {{join_path(home, "Downloads"), UserFolder::downloads},
          {join_path(home, "Desktop"), UserFolder::desktop},
          {join_path(home, "Movies"), UserFolder::videos},
          {join_path(home, "Documents"), UserFolder::documents},
          {join_path(home, "Pictures"), UserFolder::pictures}};
}

HostResult<std::vector<UserFolderRoot>> user_folders(const SystemPaths& paths) {
  auto home = paths.home();
  if (!home) return fail(home.error());
  return user_folders_in(*home);
}

void walk_user_folders(const std::vector<UserFolderRoot>& roots, std::size_t budget,
                       const SystemPaths& paths, const SysInfo& sys, const UserFileRule& rule,
                       const std::function<void()>& end_of_folder) {
  std::size_t looked = 0;
  const bool ask_flags = sys.keeps_file_flags();
  struct Pending {
    std::string path;  // logical
    unsigned depth;
  };
  for (const auto& root : roots) {
    std::vector<Pending> stack{{root.path, 0}};
    while (!stack.empty()) {
      Pending current = std::move(stack.back());
      stack.pop_back();
      const std::string host = paths.host_path(current.path);
      // The user folder itself may be a link; folders met inside never are.
      const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (current.depth > 0 ? O_NOFOLLOW : 0);
      int fd = ::open(host.c_str(), flags);
      if (fd < 0) continue;
      DIR* dir = ::fdopendir(fd);
      if (dir == nullptr) {
        ::close(fd);
        continue;
      }
      bool out_of_budget = false;
      for (;;) {
        errno = 0;
        dirent* e = ::readdir(dir);
        if (e == nullptr) break;
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (looked >= budget) {
          out_of_budget = true;
          break;
        }
        ++looked;
        if (name.front() == '.' || name.front() == '~') continue;
        struct stat st{};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
          if (one_of(ascii_lower(name_extension(name)), package_extensions)) continue;
          if (current.depth + 1 <= user_walk_max_depth)
            stack.push_back({join_path(current.path, name), current.depth + 1});
        } else if (S_ISREG(st.st_mode)) {
          if (ask_flags) {
            auto meta = sys.file_meta(join_path(host, name), false);
            if (!meta || (meta->flags & sf_dataless) != 0) continue;
          }
          rule(current.path, name, root.folder, st);
        }
      }
      ::closedir(dir);
      if (end_of_folder) end_of_folder();
      if (out_of_budget) return;
    }
  }
}

std::uint32_t days_between(std::int64_t mtime, std::int64_t now) {
  if (mtime > now) return 0;
  const std::uint64_t days = static_cast<std::uint64_t>(now - mtime) / 86'400;
  return days > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(days);
}

BigFileVerdict big_file_verdict(UserFolder folder, std::string_view name, std::uint64_t bytes,
                                std::uint32_t days_old) {
  if (folder == UserFolder::downloads && one_of(ascii_lower(name_extension(name)), installer_extensions)) {
    const bool stale = days_old >= stale_installer_days;
    return {bytes >= installer_min_bytes && (bytes >= big_min_bytes || stale), stale};
  }
  return {bytes >= big_min_bytes, false};
}

std::vector<FileEntry> find_large_files(const std::vector<UserFolderRoot>& roots,
                                        const SystemPaths& paths, const SysInfo& sys,
                                        std::int64_t now) {
  std::vector<FileEntry> out;
  walk_user_folders(roots, large_files_budget, paths, sys,
                    [&](const std::string& folder, std::string_view name, UserFolder uf, const struct stat& st) {
                      const auto bytes = static_cast<std::uint64_t>(st.st_size);
                      if (bytes < installer_min_bytes) return;  // never listed: spare the work
                      const std::uint32_t days = days_between(st.st_mtime, now);
                      auto verdict = big_file_verdict(uf, name, bytes, days);
                      if (!verdict.listed) return;
                      FileEntry entry;
                      entry.path = join_path(folder, name);
                      entry.id = file_id(entry.path);
                      entry.name = to_valid_utf8(name);
                      entry.folder = uf;
                      entry.bytes = bytes;
                      entry.days_old = days;
                      entry.installer = verdict.installer;
                      out.push_back(std::move(entry));
                    });
  std::sort(out.begin(), out.end(), [](const FileEntry& a, const FileEntry& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.id < b.id;
  });
  return out;
}

std::optional<std::string> free_name_in(const SystemPaths& paths, const std::string& folder,
                                        std::string_view name) {
  std::string first = join_path(folder, name);
  if (!exists_nofollow(paths.host_path(first))) return first;
  std::string_view stem = name, ext;
  if (name != "..") {
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) {
      stem = name.substr(0, dot);
      ext = name.substr(dot);  // with its dot
    }
  }
  for (int n = 2; n <= 9999; ++n) {
    std::string candidate = join_path(folder, fmt::format("{} {}{}", stem, n, ext));
    if (!exists_nofollow(paths.host_path(candidate))) return candidate;
  }
  return std::nullopt;
}

bool is_inside_roots(const std::vector<UserFolderRoot>& roots, std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (auto part : path_components(path))
    if (part == "..") return false;
  for (const auto& root : roots)
    if (strictly_below(path, root.path)) return true;
  return false;
}

HostResult<std::string> move_file_to_trash(const SystemPaths& paths, const FileEntry& entry) {
  auto roots = user_folders(paths);
  if (!roots) return fail(roots.error());
  // The name becomes a path component in the Trash, so it must be one.
  if (!is_inside_roots(*roots, entry.path) || !plain_name(entry.name))
    return fail(HostError::not_found(entry.name));
  auto home = paths.home();
  if (!home) return fail(home.error());
  const std::string trash = join_path(*home, ".Trash");
  // Someone may take the free name between the look and the move; the move
  // never replaces, so look again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto target = free_name_in(paths, trash, entry.name);
    if (!target) return fail(HostError::os(std::strerror(EEXIST)));
    int err = rename_no_replace(paths.host_path(entry.path), paths.host_path(*target));
    if (err == 0) return *target;
    if (err != EEXIST) return fail(HostError::os(std::strerror(err)));
  }
  return fail(HostError::os(std::strerror(EEXIST)));
}

HostResult<void> move_file_back(const SystemPaths& paths, const std::string& from,
                                const std::optional<std::string>& trashed) {
  auto home = paths.home();
  if (!home) return fail(home.error());
  const std::string trash = join_path(*home, ".Trash");
  if (!trashed || trashed->empty() || trashed->back() == '/' || !plain_name(last_component(*trashed)) ||
      !same_path(parent_path(*trashed), trash))
    return fail(HostError::not_found("file in the Trash"));
  auto roots = user_folders(paths);
  if (!roots) return fail(roots.error());
  static constexpr const char* cant = "can't put the file back there";
  if (!is_inside_roots(*roots, from)) return fail(HostError::os(cant));
  // The journal any of the owner's programs can edit names `from`; a link on
  // the way must not carry the file out of the user folders.
  if (!resolves_as_written(paths, parent_path(from))) return fail(HostError::os(cant));
  const std::string host_from = paths.host_path(from);
  if (exists_nofollow(host_from)) return fail(HostError::os(cant));
  if (int err = make_folders(paths.host_path(parent_path(from))); err != 0)
    return fail(HostError::os(std::strerror(err)));
  int err = rename_no_replace(paths.host_path(*trashed), host_from);
  if (err == EEXIST) return fail(HostError::os(cant));
  if (err != 0) return fail(HostError::os(std::strerror(err)));
  return {};
}

HostResult<std::vector<FileEntry>> MacHost::large_files() {
  auto roots = user_folders(paths_);
  if (!roots) return fail(roots.error());
  return find_large_files(*roots, paths_, *config_.sys, config_.now().value_or(0));
}

HostResult<std::string> MacHost::trash_file(const FileEntry& entry) { return move_file_to_trash(paths_, entry); }

HostResult<void> MacHost::put_back_file(const std::string& from, const std::optional<std::string>& trashed) {
  return move_file_back(paths_, from, trashed);
}

}  // namespace kolvex::platform
