#include "data_place.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>

#include <kolvex/app/setup.hpp>
#include <kolvex/platform/file_id.hpp>

#include <fmt/format.h>

namespace kolvex::shell {

std::expected<void, std::string> check_owner_only_folder(const std::string& path, uid_t uid) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(fmt::format("{}: {}", path, std::strerror(errno)));
  if (S_ISLNK(st.st_mode)) return std::unexpected(fmt::format("{} is a symbolic link", path));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a folder", path));
  if (st.st_uid != uid) return std::unexpected(fmt::format("{} belongs to user {}", path, st.st_uid));
  if ((st.st_mode & 077) != 0)
    return std::unexpected(fmt::format("{} is open to other users (mode {:04o})", path, st.st_mode & 07777));
  return {};
}

std::string aside_name(const std::string& name) {
  static std::atomic<unsigned> count{0};
  return fmt::format(".{}.unfit-{}-{}", name, ::getpid(), count++);
}

namespace {

std::string error_text(int err) { return std::strerror(err); }

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// What Kolvex sets aside is marked so, and never opened or set aside again.
constexpr const char* kNotYours = ".not-yours-";

// Moves `name` in the folder `dir` aside to a name beside it that says it is
// not the owner's and when it was found: nothing of it is opened or
// followed, and nothing is lost. The new name, or nothing when it could not.
std::optional<std::string> set_aside_not_yours(int dir, const std::string& name) {
  const auto now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int n = 1; n < 100; ++n) {
    auto aside = n == 1 ? fmt::format("{}{}{}", name, kNotYours, stamp) : fmt::format("{}{}{}-{}", name, kNotYours, stamp, n);
    const int err = rename_no_replace_at(dir, name.c_str(), aside.c_str());
    if (err == 0) return aside;
    if (err != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}


// Moves what stands at `name` in the folder `dir` out of the way, unless it
// has become a folder meanwhile (another launch may just have made the right
// one there): it replaces a file made for it, which the system does only
// for what is not a folder. What was set aside is then removed, as a link
// or a file is removed: it is not followed. False when nothing was moved.
bool set_aside_unless_folder(int dir, const std::string& name) {
  const auto aside = aside_name(name);
  int fd = ::openat(dir, aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  const bool moved = ::renameat(dir, name.c_str(), dir, aside.c_str()) == 0;
  ::unlinkat(dir, aside.c_str(), 0);
  return moved;
}

// A folder `name` of `uid` in the folder `dir` (`dir_path` names it), made
// owner-only when it is missing and made so again when it is open to
// others. Where `mend_in_place` (no one else may write in `dir`), a file or
// a link of this user's in its place is removed and another user's entry set
// aside, and the folder made anew; elsewhere the name is taken, whatever
// holds it, and an error says so. Any other error too when the folder cannot
// be had.
struct FolderMiss {
  bool taken = false;  // the name holds something that is not ours to mend
  std::string why;
};
std::expected<std::string, FolderMiss> private_folder_in(int dir, const std::string& dir_path, const std::string& name,
                                                        uid_t uid, bool mend_in_place,
                                                        std::vector<std::string>& mended) {
  const auto path = dir_path + '/' + name;
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (::mkdirat(dir, name.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(FolderMiss{false, fmt::format("{}: {}", path, error_text(errno))});
    // Whose it is comes first: another user's folder may be one this user
    // cannot even open, and it is theirs all the same.
    struct stat seen {};
    if (::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // set aside by another launch a moment ago
      return std::unexpected(FolderMiss{false, fmt::format("{}: {}", path, error_text(errno))});
    }
    if (seen.st_uid != uid) {
      const auto why = fmt::format("{} belongs to user {}", path, seen.st_uid);
      if (!mend_in_place) return std::unexpected(FolderMiss{true, why});
      auto aside = set_aside_not_yours(dir, name);
      if (!aside) return std::unexpected(FolderMiss{true, why});
      mended.push_back(fmt::format("{}; it was set aside unopened as {}/{} and made anew", why, dir_path, *aside));
      continue;
    }
    if (!S_ISDIR(seen.st_mode)) {
      if (!mend_in_place) return std::unexpected(FolderMiss{true, fmt::format("{} is not a folder", path)});
      if (set_aside_unless_folder(dir, name))
        mended.push_back(fmt::format("{} was not a folder; it was made anew", path));
      continue;
    }
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;  // changed since it was looked at
      return std::unexpected(FolderMiss{false, fmt::format("{}: {}", path, error_text(errno))});
    }
    Fd held(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(FolderMiss{false, fmt::format("{}: {}", path, error_text(errno))});
    if (st.st_ino != seen.st_ino || st.st_dev != seen.st_dev) continue;
    if ((st.st_mode & 077) != 0 || others_may_write(fd, st)) {
      auto now = st;
      now.st_mode = (st.st_mode & ~07777) | 0700;
      if (::fchmod(fd, 0700) != 0 || !close_to_others(fd, now)) {
        const int err = errno;
        return std::unexpected(FolderMiss{false, fmt::format("{} is open to other users (mode {:04o}) and stays so: {}",
                                                             path, st.st_mode & 07777, error_text(err))});
      }
      mended.push_back(
          fmt::format("{} was open to other users (mode {:04o}); it was made private again", path, st.st_mode & 07777));
    }
    return path;
  }
  return std::unexpected(FolderMiss{false, fmt::format("{} keeps changing", path)});
}

// The index of `name` among the names stem, stem-1, stem-2, ...
std::optional<unsigned> name_index(const std::string& name, const std::string& stem) {
  if (name == stem) return 0u;
  if (name.size() <= stem.size() + 1 || !name.starts_with(stem) || name[stem.size()] != '-') return std::nullopt;
  const char* first = name.data() + stem.size() + 1;
  const char* last = name.data() + name.size();
  if (*first == '0') return std::nullopt;
  unsigned i = 0;
  auto [end, err] = std::from_chars(first, last, i);
  if (err != std::errc() || end != last) return std::nullopt;
  return i;
}

std::string indexed_name(const std::string& stem, unsigned i) { return i == 0 ? stem : fmt::format("{}-{}", stem, i); }

// A folder of this user's named after `stem` in the folder `base`, found
// alike by every launch. In a folder others may make entries in too, they
// may have taken any number of the names first, in any form and with any
// rights: each such name is passed over, and the first that is ours, or
// else the first that is free, is the one. Names are never taken back from
// us there (its sticky bit), so a folder of ours found once is found again.
std::expected<std::string, std::string> folder_of_ours_in(const PrivateBase& base, const std::string& stem, uid_t uid,
                                                         std::vector<std::string>& mended) {
  Fd dir(::open(base.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0) return std::unexpected(fmt::format("{}: {}", base.path, error_text(errno)));
  if (!base.shared) {
    auto run = private_folder_in(dir.fd, base.path, stem, uid, true, mended);
    if (!run) return std::unexpected(run.error().why);
    return *run;
  }
  std::string last;
  // Each round looks at every name once; a round is lost only to another
  // user who takes the chosen name in the moment between.
  for (int round = 0; round < 64; ++round) {
    std::set<unsigned> taken;
    std::optional<unsigned> ours;
    {
      const int scan_fd = ::dup(dir.fd);
      DIR* scan = scan_fd >= 0 ? ::fdopendir(scan_fd) : nullptr;
      if (!scan) {
        if (scan_fd >= 0) ::close(scan_fd);
        return std::unexpected(fmt::format("{}: {}", base.path, error_text(errno)));
      }
      ::rewinddir(scan);
      while (const dirent* e = ::readdir(scan)) {
        auto i = name_index(e->d_name, stem);
        if (!i) continue;
        struct stat st {};
        if (::fstatat(dir.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode) && st.st_uid == uid) {
          if (!ours || *i < *ours) ours = *i;
        } else {
          taken.insert(*i);
        }
      }
      ::closedir(scan);
    }
    unsigned pick = 0;
    if (ours) {
      pick = *ours;
    } else {
      while (taken.count(pick) != 0) ++pick;
    }
    auto run = private_folder_in(dir.fd, base.path, indexed_name(stem, pick), uid, false, mended);
    if (run) return *run;
    last = run.error().why;
    if (!run.error().taken) break;
  }
  return std::unexpected(last);
}

}  // namespace

std::expected<InstancePlace, Unsafe> instance_place(const std::expected<std::filesystem::path, std::string>& data_dir,
                                                   const std::string& key, uid_t uid) {
  InstancePlace place;
  std::string why_not_data;
  auto base = private_base(uid);
  const auto stem = fmt::format("kolvex-{}-{}", uid, platform::file_id(key));
  if (data_dir) {
    const auto data = data_dir->string();
    // Made here, owner-only, before the web engine can make it for its
    // profile with looser rights. A link of another user's on the way is
    // not followed, then or later.
    auto made = app::create_data_dir(*data_dir);
    int dir = made ? ::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dir >= 0) {
      Fd held(dir);
      struct stat st {};
      if (::fstat(dir, &st) != 0 || st.st_uid != uid) {
        return std::unexpected(Unsafe{Unsafe::foreign_data_folder, data,
                                      fmt::format("{} belongs to user {}", data, st.st_uid)});
      }
      // Others who may write in it could swap anything in it; that the
      // folder is Kolvex's own makes it Kolvex's to close.
      if ((st.st_mode & 022) != 0 || others_may_write(dir, st)) {
        auto now = st;
        now.st_mode &= ~mode_t{022};
        if (::fchmod(dir, st.st_mode & 07755) != 0 || !close_to_others(dir, now)) {
          const int err = errno;
          return std::unexpected(Unsafe{Unsafe::open_data_folder, data,
                                        fmt::format("{} is open to other users (mode {:04o}): {}", data,
                                                    st.st_mode & 07777, error_text(err))});
        }
        place.mended.push_back(fmt::format("{} could be changed by other users (mode {:04o}); it no longer can", data,
                                           st.st_mode & 07777));
      }
      place.data_trusted = true;
      auto run = private_folder_in(dir, data, "run", uid, true, place.mended);
      if (run) {
        place.folder = std::move(*run);
        if (base) {
          // Not being there keeps no launch from its Kolvex: the run folder
          // decides.
          std::vector<std::string> ignored;
          if (auto beacon = folder_of_ours_in(*base, stem, uid, ignored)) place.beacon = std::move(*beacon);
        }
        return place;
      }
      why_not_data = run.error().why;
    } else {
      why_not_data = made ? fmt::format("{}: {}", data, error_text(errno)) : fmt::format("{}: {}", data, made.error());
    }
  } else {
    why_not_data = fmt::format("no application-data folder: {}", data_dir.error());
  }

  // A place of its own outside the data folder, found alike by every launch
  // for the same data folder.
  if (!base)
    return std::unexpected(Unsafe{Unsafe::no_private_place, data_dir ? data_dir->string() : std::string(),
                                  why_not_data + "; and this user has no private folder to use instead"});
  auto elsewhere = folder_of_ours_in(*base, stem, uid, place.mended);
  if (!elsewhere)
    return std::unexpected(
        Unsafe{Unsafe::no_private_place, base->path, fmt::format("{}; {}", why_not_data, elsewhere.error())});
  place.folder = std::move(*elsewhere);
  place.mended.push_back(fmt::format("{}; Kolvex keeps track of itself in {} instead", why_not_data, place.folder));
  return place;
}

namespace {

// What Kolvex opens in its data folder, and how.
enum class Kind { file, folder };
struct Own {
  const char* name;
  Kind kind;
};
constexpr Own kOwn[] = {
    {"load.json", Kind::file},   {"notify.log", Kind::file}, {"voice.log", Kind::file},
    {"webview", Kind::folder},   {"webview-cache", Kind::folder}, {"voice", Kind::folder},
    {"run", Kind::folder},
};

// Folders nested deeper than this are left as they are: the page's own
// storage goes a few levels down.
constexpr int kMaxDepth = 32;

class Keeper {
 public:
  Keeper(uid_t uid, std::vector<std::string>& said) : uid_(uid), said_(said) {}

  // Whether the entry `name` of `dir` may stay as Kolvex's: this user's (a
  // link of the system's too), and for a file, a regular one with no other
  // name (another could be any file of the owner's, linked there).
  bool fit(Kind kind, const struct stat& st, std::string& why) const {
    if (st.st_uid != uid_ && !(S_ISLNK(st.st_mode) && st.st_uid == 0)) {
      why = fmt::format("belongs to user {}", st.st_uid);
      return false;
    }
    if (kind == Kind::file && !S_ISLNK(st.st_mode)) {
      if (!S_ISREG(st.st_mode)) {
        why = "is not a plain file";
        return false;
      }
      if (st.st_nlink > 1) {
        why = fmt::format("is a file with {} names", st.st_nlink);
        return false;
      }
    }
    return true;
  }

  void set_aside(int dir, const std::string& dir_path, const std::string& name, const std::string& why) {
    const auto path = dir_path + '/' + name;
    if (auto aside = set_aside_not_yours(dir, name))
      said_.push_back(fmt::format("{} {}; Kolvex set it aside unopened as {}/{}", path, why, dir_path, *aside));
    else
      said_.push_back(fmt::format("{} {} and could not be set aside: {}", path, why, error_text(errno)));
  }

  // Closes the entry `name` of `dir`, which is this user's and no link, to
  // others. Opened only to be changed, never read; one this user cannot
  // open (a socket, one without rights) has its mode bits changed by name.
  void close_entry(int dir, const std::string& path, const std::string& name, const struct stat& seen) {
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      Fd held(fd);
      struct stat st {};
      if (::fstat(fd, &st) != 0 || st.st_ino != seen.st_ino || st.st_dev != seen.st_dev) return;
      if (!others_may_write(fd, st)) return;
      if (close_to_others(fd, st)) said_.push_back(fmt::format("{} was open to other users; it no longer is", path));
      return;
    }
    if ((seen.st_mode & 022) == 0) return;
    if (::fchmodat(dir, name.c_str(), seen.st_mode & 07755, 0) == 0)
      said_.push_back(fmt::format("{} was open to other users; it no longer is", path));
  }

  // Everything in the folder `name` of `dir`, which is this user's and
  // already closed to others, so nothing in it can change hands meanwhile.
  void walk(int dir, const std::string& path, const std::string& name, int depth) {
    if (depth > kMaxDepth) return;
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n.find(kNotYours) == std::string::npos) names.push_back(std::move(n));
    }
    for (const auto& n : names) keep(::dirfd(d), path, n, Kind::folder, depth + 1, /*any_kind=*/true);
    ::closedir(d);
  }

  // The entry `name` of `dir`: set aside when it is not fit, else closed to
  // others and, for a folder, walked.
  void keep(int dir, const std::string& dir_path, const std::string& name, Kind kind, int depth, bool any_kind) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    const auto path = dir_path + '/' + name;
    std::string why;
    if (!fit(any_kind ? Kind::folder : kind, st, why)) {
      set_aside(dir, dir_path, name, why);
      return;
    }
    if (S_ISLNK(st.st_mode)) return;  // the owner's own, and not followed here
    close_entry(dir, path, name, st);
    if (S_ISDIR(st.st_mode)) walk(dir, path, name, depth);
  }

 private:
  uid_t uid_;
  std::vector<std::string>& said_;
};

}  // namespace

std::vector<std::string> keep_data_folder_private(const std::filesystem::path& data, uid_t uid) {
  std::vector<std::string> said;
  const auto data_path = data.string();
  Fd dir(::open(data_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return said;
  struct stat st {};
  // Only a folder of this user's that others cannot write in keeps what is
  // in it from changing hands while it is looked at.
  if (::fstat(dir.fd, &st) != 0 || st.st_uid != uid || others_may_write(dir.fd, st)) return said;
  Keeper keeper(uid, said);

  // The journal goes whole: a companion of another user's would be read
  // into it when it is opened, and the owner's journal whose companion was
  // replaced is no longer whole. Its files keep their names' ends beside
  // each other, so the set-aside journal opens with its own.
  std::string why;
  std::string unfit;
  for (const char* name : app::kJournalFiles) {
    struct stat f {};
    if (::fstatat(dir.fd, name, &f, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!keeper.fit(Kind::file, f, why)) {
      unfit = fmt::format("{}/{} {}", data_path, name, why);
      break;
    }
  }
  if (!unfit.empty()) {
    said.push_back(fmt::format("{}, so the journal there is not Kolvex's own: none of its entries is rolled back, "
                               "and Kolvex starts a journal of its own",
                               unfit));
    std::string stamp_name;
    for (const char* name : app::kJournalFiles) {
      struct stat f {};
      if (::fstatat(dir.fd, name, &f, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const std::string n = name;
      std::optional<std::string> aside;
      if (n == app::kJournalFiles[0] || stamp_name.empty()) {
        aside = set_aside_not_yours(dir.fd, n);
        if (aside && n == app::kJournalFiles[0]) stamp_name = *aside;
      } else {
        auto to = stamp_name + n.substr(std::strlen(app::kJournalFiles[0]));
        if (rename_no_replace_at(dir.fd, n.c_str(), to.c_str()) == 0) aside = to;
        else aside = set_aside_not_yours(dir.fd, n);
      }
      if (aside)
        said.push_back(fmt::format("{}/{} was set aside unopened as {}/{}", data_path, n, data_path, *aside));
      else
        said.push_back(fmt::format("{}/{} could not be set aside: {}", data_path, n, error_text(errno)));
    }
  } else {
    for (const char* name : app::kJournalFiles) keeper.keep(dir.fd, data_path, name, Kind::file, 0, false);
  }
  for (const auto& own : kOwn) keeper.keep(dir.fd, data_path, own.name, own.kind, 0, false);
  return said;
}

}  // namespace kolvex::shell
