#include <kolvex/platform/junk.hpp>
#include <kolvex/platform/mac_host.hpp>

#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "fs_util.hpp"

namespace kolvex::platform {

namespace {

constexpr std::array<std::string_view, 7> chromium_rows = {
    "Google/Chrome", "Microsoft Edge", "BraveSoftware/Brave-Browser", "Vivaldi",
    "Yandex/YandexBrowser", "Chromium", "Arc/User Data"};

constexpr std::array<std::string_view, 6> system_cache_names = {
    "CloudKit", "Metadata", "PassKit", "SiriTTS", "GeoServices", "FamilyCircle"};

bool is_dir_nofollow(const std::string& host_path) {
  struct stat st{};
  return ::lstat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Entry names of a folder in listing order, without "." and ".."; empty when
// it cannot be opened. A read error ends the listing with what was found.
std::vector<std::string> list_names(const std::string& host_folder) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(host_folder.c_str());
  if (dir == nullptr) return out;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(dir);
    if (e == nullptr) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    out.emplace_back(name);
  }
  ::closedir(dir);
  return out;
}

// Opens a sub-folder relative to an open folder without following a link.
int open_subdir(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Walks an open folder (taking ownership of `fd`). `path` is its host path,
// extended and restored while descending.
void walk_old(int fd, std::string& path, std::int64_t now, unsigned level, std::vector<OldFile>& list) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  const std::size_t base = path.size();
  for (;;) {
    dirent* e = ::readdir(dir);
    if (e == nullptr) break;
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    struct stat st{};
    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    path.push_back('/');
    path.append(name);
    if (S_ISDIR(st.st_mode)) {
      if (level + 1 <= junk_max_level && list.size() < junk_max_files) {
        int sub = open_subdir(::dirfd(dir), name);
        if (sub >= 0) walk_old(sub, path, now, level + 1, list);
      }
    } else if (S_ISREG(st.st_mode)) {
      const std::int64_t mtime = st.st_mtime;  // the seconds field both systems name alike
      if (mtime <= now && now - mtime >= junk_min_age_secs)
        list.push_back({path, static_cast<std::uint64_t>(st.st_size)});
      if (list.size() >= junk_max_files) {
        path.resize(base);
        break;
      }
    }
    path.resize(base);
  }
  ::closedir(dir);
}

int open_location(const std::string& host_location) {
  return ::open(host_location.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::string per_user_temp(std::string_view tmpdir) {
  const bool under_folders = tmpdir.starts_with("/var/folders/") || tmpdir.starts_with("/private/var/folders/");
  auto parts = path_components(tmpdir);
  if (under_folders && !parts.empty() && parts.back() == "T" && parts.size() + 1 >= 6)
    return std::string(tmpdir);
  return std::string(no_temp_folder);
}

bool excluded_cache_name(std::string_view name) {
  if (name.starts_with("com.apple.")) return true;
  for (auto n : system_cache_names)
    if (name == n) return true;
  for (auto row : chromium_rows)
    if (name == row.substr(0, row.find('/'))) return true;
  return name == "Firefox";
}

std::vector<std::string> chromium_profile_folders(const std::string& host_folder) {
  std::vector<std::string> out;
  for (auto& name : list_names(host_folder)) {
    if (name != "Default" && !name.starts_with("Profile ")) continue;
    if (is_dir_nofollow(join_path(host_folder, name))) out.push_back(name);
  }
  return out;
}

std::vector<std::string> junk_locations_in(JunkKind kind, const std::string& home,
                                           const std::string& temp, const SystemPaths& paths) {
  std::vector<std::string> found;
  const auto host = [&](const std::string& logical) { return paths.host_path(logical); };
  const std::string caches = join_path(home, "Library/Caches");
  switch (kind) {
    case JunkKind::user_temp:
      found.push_back(temp);
      for (auto& name : list_names(host(caches))) {
        std::string text = to_valid_utf8(name);
        if (!excluded_cache_name(text)) found.push_back(join_path(caches, text));
      }
      break;
    case JunkKind::browser_cache: {
      for (auto row : chromium_rows) {
        const std::string folder = join_path(caches, row);
        for (auto& profile : chromium_profile_folders(host(folder)))
          found.push_back(join_path(join_path(folder, profile), "Cache"));
      }
      const std::string support = join_path(home, "Library/Application Support");
      for (auto row : chromium_rows) {
        const std::string folder = join_path(support, row);
        for (auto& profile : chromium_profile_folders(host(folder))) {
          found.push_back(join_path(join_path(folder, profile), "Code Cache"));
          found.push_back(join_path(join_path(folder, profile), "GPUCache"));
        }
      }
      const std::string firefox = join_path(caches, "Firefox/Profiles");
      for (auto& name : list_names(host(firefox))) {
        const std::string profile = join_path(firefox, name);
        if (is_dir_nofollow(host(profile))) found.push_back(join_path(profile, "cache2"));
      }
      found.push_back(join_path(caches, "com.apple.Safari"));
      found.push_back(join_path(home, "Library/Containers/com.apple.Safari/Data/Library/Caches"));
      break;
    }
    case JunkKind::crash_dumps:
      found.push_back(join_path(home, "Library/Logs/DiagnosticReports"));
      break;
    case JunkKind::recycle_bin:
      found.push_back(join_path(home, ".Trash"));
      break;
    case JunkKind::update_cache:
    case JunkKind::previous_windows:
      return {};
  }
  std::vector<std::string> out;
  for (auto& p : found)
    if (is_dir_nofollow(host(p))) out.push_back(std::move(p));
  return out;
}

void collect_old_files(const std::string& host_folder, std::int64_t now, unsigned level,
                       std::vector<OldFile>& list) {
  if (level > junk_max_level || list.size() >= junk_max_files) return;
  int fd = ::open(host_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  std::string path = host_folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  walk_old(fd, path, now, level, list);
}

JunkArea measure_junk(const std::vector<std::string>& host_locations, std::int64_t now) {
  JunkArea area;
  for (const auto& location : host_locations) {
    std::vector<OldFile> list;
    collect_old_files(location, now, 0, list);
    for (const auto& f : list) area.bytes += f.bytes;
    area.files += list.size();
  }
  return area;
}

namespace {

// Removes one file found under an open location. Every folder on the way is
// opened relative to the one above without following links, so a folder
// swapped for a link after the walk cannot lead the removal elsewhere.
class Remover {
 public:
  explicit Remover(int location_fd) : location_(location_fd) {}
  ~Remover() { drop_cached(); }
  Remover(const Remover&) = delete;
  Remover& operator=(const Remover&) = delete;

  bool remove(std::string_view relative) {
    auto parts = path_components(relative);
    if (parts.empty()) return false;
    std::string name(parts.back());
    if (name == "." || name == "..") return false;
    std::string parent;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      if (parts[i] == "." || parts[i] == "..") return false;
      parent.append(parts[i]).push_back('/');
    }
    int dir = folder(parent);
    if (dir < 0) return false;
    struct stat st{};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::unlinkat(dir, name.c_str(), 0) == 0;
  }

 private:
  // The walk lists a folder's files together, so the last folder is kept open.
  int folder(const std::string& parent) {
    if (parent.empty()) return location_;
    if (cached_fd_ >= 0 && parent == cached_) return cached_fd_;
    drop_cached();
    int fd = ::dup(location_);
    if (fd < 0) return -1;
    for (auto part : path_components(parent)) {
      std::string piece(part);
      int next = open_subdir(fd, piece.c_str());
      ::close(fd);
      if (next < 0) return -1;
      fd = next;
    }
    cached_ = parent;
    cached_fd_ = fd;
    return fd;
  }
  void drop_cached() {
    if (cached_fd_ >= 0) ::close(cached_fd_);
    cached_fd_ = -1;
    cached_.clear();
  }

  int location_;
  std::string cached_;
  int cached_fd_ = -1;
};

}  // namespace

CleanResult remove_old_files(const std::string& host_location, const std::vector<OldFile>& list) {
  CleanResult result;
  if (list.empty()) return result;
  int fd = open_location(host_location);
  if (fd < 0) return result;
  std::string prefix = host_location;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  prefix.push_back('/');
  {
    Remover remover(fd);
    for (const auto& f : list) {
      if (!f.path.starts_with(prefix)) continue;
      if (remover.remove(std::string_view(f.path).substr(prefix.size()))) {
        result.bytes += f.bytes;
        result.files += 1;
      }
    }
  }
  ::close(fd);
  return result;
}

CleanResult clean_old_files(const std::vector<std::string>& host_locations, std::int64_t now) {
  CleanResult result;
  for (const auto& location : host_locations) {
    std::vector<OldFile> list;
    collect_old_files(location, now, 0, list);
    auto removed = remove_old_files(location, list);
    result.bytes += removed.bytes;
    result.files += removed.files;
  }
  return result;
}

namespace {

HostResult<std::vector<std::string>> host_locations(const SystemPaths& paths, JunkKind kind,
                                                    std::string_view tmpdir) {
  const std::string temp = per_user_temp(tmpdir);
  auto home = paths.home();
  if (!home) return fail(home.error());
  std::vector<std::string> out;
  for (const auto& logical : junk_locations_in(kind, *home, temp, paths)) out.push_back(paths.host_path(logical));
  return out;
}

}  // namespace

HostResult<JunkArea> junk_size_of(const SystemPaths& paths, JunkKind kind, std::string_view tmpdir,
                                  std::int64_t now) {
  auto locations = host_locations(paths, kind, tmpdir);
  if (!locations) return fail(locations.error());
  return measure_junk(*locations, now);
}

HostResult<CleanResult> clean_junk_of(const SystemPaths& paths, JunkKind kind, std::string_view tmpdir,
                                      std::int64_t now) {
  auto locations = host_locations(paths, kind, tmpdir);
  if (!locations) return fail(locations.error());
  return clean_old_files(*locations, now);
}

namespace {

// Junk ages are measured against one moment per call; a clock before the
// epoch makes no file old.
std::int64_t junk_now(const MacHostConfig& config) { return config.now ? config.now().value_or(0) : 0; }

}  // namespace

HostResult<JunkArea> MacHost::junk_size(JunkKind kind) {
  return junk_size_of(paths_, kind, config_.temp_folder(), junk_now(config_));
}

HostResult<CleanResult> MacHost::clean_junk(JunkKind kind) {
  return clean_junk_of(paths_, kind, config_.temp_folder(), junk_now(config_));
}

}  // namespace kolvex::platform
