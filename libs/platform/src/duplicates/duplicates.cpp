/*
 * Finds files with equal content in the user's folders and sorts each set so that the file to keep
 * comes first. The search narrows in steps, so that few files are read whole: equal size, then
 * equal hash of head and tail, then equal hash of the full content, computed by several threads.
 * Surviving sets are ordered, cut to the limits and stored for later queries. Progress and the
 * stop flag live in the shared DuplicateProgress object, which a new search resets. A separate
 * check compares two files byte by byte, without relying on hashes.
 */
#include <kolvex/platform/duplicates.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include <kolvex/base/poisonable.hpp>
#include <kolvex/platform/duplicate_progress.hpp>
#include <kolvex/platform/file_id.hpp>
#include <kolvex/platform/mac_host.hpp>
#include <kolvex/platform/runners.hpp>
#include <kolvex/platform/siphash.hpp>

#include "../unique_fd.hpp"
#include "fs_util.hpp"
#include "unicode_text.hpp"

namespace kolvex::platform {

namespace {

__extension__ typedef unsigned __int128 u128;

// Stored lower-case: they are compared with a lower-cased stem.
constexpr std::array<std::string_view, 16> copy_words = {
    "copy",  "копія", "копия", "kopie",   "copie",   "kopia",  "copia", "cópia",
    "kopya", "kopio", "másolat", "salinan", "コピー", "복사본", "kopi",  "副本"};

using Stored = std::optional<std::vector<DuplicateGroup>>;

// The inner optional is empty until a search has finished, which differs from a finished search
// that stored an empty list.
Poisonable<Stored>& last_search() {
  static Poisonable<Stored> last;
  return last;
}

// The room one set frees; 128 bits so no size can wrap it around.
u128 frees(std::size_t files, std::uint64_t bytes) {
  // One file of the set stays, so three files of 5,000 bytes free 10,000. The zero case keeps
  // files - 1 from wrapping.
  return files == 0 ? 0 : static_cast<u128>(files - 1) * bytes;
}

// The stem as the free-name rule takes it: the name before its last dot,
// unless that dot comes first.
std::string_view name_stem(std::string_view name) {
  if (name == "..") return name;
  auto dot = name.rfind('.');
  // "a.tar.gz" gives "a.tar", and ".profile" stays whole.
  if (dot != std::string_view::npos && dot != 0) return name.substr(0, dot);
  return name;
}

std::string_view trim_end_unicode(std::string_view text) {
  // trim_unicode trims both ends; only the end may go here.
  std::string_view both = trim_unicode(text);
  if (both.empty()) return {};
  // The trimmed view points into `text`, so the pointer difference is the length of the leading
  // space: for " copy  " that is 1 + 4 = 5, giving " copy".
  const std::size_t end = static_cast<std::size_t>(both.data() - text.data()) + both.size();
  return text.substr(0, end);
}

// True for "report (2)", false for "report ()" or "report (a)": at least one digit must stand
// between the brackets.
bool ends_with_number_in_parens(std::string_view stem) {
  if (stem.size() < 3 || stem.back() != ')') return false;
  std::size_t i = stem.size() - 1;
  std::size_t digits = 0;
  while (i > 0 && stem[i - 1] >= '0' && stem[i - 1] <= '9') --i, ++digits;
  return digits > 0 && i > 0 && stem[i - 1] == '(';
}

int clamp_siblings(std::uint64_t s) { return s > 3 ? 3 : static_cast<int>(s); }

bool path_less(std::string_view a, std::string_view b) {
  auto pa = path_components(a), pb = path_components(b);
  return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

bool same_folder(std::string_view a, std::string_view b) {
  return path_components(parent_path(a)) == path_components(parent_path(b));
}

// ---------------------------------------------------------------- the search

// A file met by the walk, kept small: a search may meet many thousands.
struct Found {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::uint32_t folder = 0;    // index into the folder list
  std::uint32_t name_at = 0;   // offset of the name in the name arena
  std::uint32_t name_len = 0;
  // How many other files its folder holds; filled in once the walk leaves that folder.
  std::uint32_t siblings = 0;
  UserFolder user_folder = UserFolder::downloads;
};

struct DevIno {
  dev_t dev;
  ino_t ino;
  bool operator==(const DevIno&) const = default;
};
struct DevInoHash {
  std::size_t operator()(const DevIno& d) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(d.ino) * 0x9E3779B97F4A7C15ull ^
                                      static_cast<std::uint64_t>(d.dev));
  }
};

struct Walked {
  std::vector<std::string> folders;
  // All names run together in one string. Files refer to it by offset, since pointers would break
  // when the string grows.
  std::string names;
  std::vector<Found> files;

  std::string path(const Found& f) const {
    return join_path(folders[f.folder], std::string_view(names).substr(f.name_at, f.name_len));
  }
};

using Fd = UniqueFd;

int open_for_reading(const std::string& host_path) {
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, so a file
  // swapped for a link after the walk is not read through it.
  return ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
}

// Reads until `size` bytes came or the file ended, at `offset` when given,
// else from the file's position; the count, or -1 on a read error.
ssize_t read_full(int fd, char* buf, std::size_t size, std::optional<off_t> offset = std::nullopt) {
  std::size_t got = 0;
  while (got < size) {
    // pread leaves the file position alone. Because short reads are repeated, a count below `size`
    // means the file ended, and callers rely on that.
    ssize_t n = offset ? ::pread(fd, buf + got, size - got, *offset + static_cast<off_t>(got))
                       : ::read(fd, buf + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

std::optional<std::uint64_t> head_tail_hash(const std::string& host_path, std::uint64_t size,
                                            char* buf) {
  Fd fd(open_for_reading(host_path));
  if (fd.get() < 0) return std::nullopt;
  SipHash13 h;
  ssize_t n = read_full(fd.get(), buf, duplicate_head_tail, 0);
  if (n < 0) return std::nullopt;
  h.update(buf, static_cast<std::size_t>(n));
  // If the window were 4 bytes, a 10-byte file would give bytes 0-3 and 6-9. In shorter files the
  // two windows overlap, or both start at 0, which is harmless because the same size leads to the
  // same windows.
  const std::uint64_t tail_at = size > duplicate_head_tail ? size - duplicate_head_tail : 0;
  n = read_full(fd.get(), buf, duplicate_head_tail, static_cast<off_t>(tail_at));
  if (n < 0) return std::nullopt;
  h.update(buf, static_cast<std::size_t>(n));
  return h.finish();
}

// `failed` drops one file from the comparison and its reader carries on; `stopped` ends the
// reader.
enum class FullHash { ok, failed, stopped };

// The readers share the caller's state: every one of them has ended before
// it goes, whether the caller's own reading ended or threw.
struct JoinedThreads {
  std::vector<std::thread> threads;
  JoinedThreads() = default;
  JoinedThreads(const JoinedThreads&) = delete;
  JoinedThreads& operator=(const JoinedThreads&) = delete;
  ~JoinedThreads() {
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }
};

FullHash full_hash(const std::string& host_path, char* buf, DuplicateProgress& progress,
                   std::uint64_t& out) {
  if (progress.stop.load(std::memory_order_relaxed)) return FullHash::stopped;
  Fd fd(open_for_reading(host_path));
  if (fd.get() < 0) return FullHash::failed;
#ifdef POSIX_FADV_SEQUENTIAL
  // The Mac has no such hint, and reads ahead on its own once reads run in order.
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  SipHash13 h;
  for (;;) {
    ssize_t n = read_full(fd.get(), buf, duplicate_read_size);
    if (n < 0) return FullHash::failed;
    // Bytes are counted as they are read, so progress moves within a large file too. Relaxed order
    // is enough, as no other data is published through these atomics.
    if (n > 0) progress.done.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
    if (progress.stop.load(std::memory_order_relaxed)) return FullHash::stopped;
    if (n == 0) break;
    h.update(buf, static_cast<std::size_t>(n));
  }
  out = h.finish();
  return FullHash::ok;
}

// Splits `members` (indices into the walk) into runs of equal key, keeping
// runs of two or more.
template <class Key>
std::vector<std::vector<std::uint32_t>> equal_runs(std::vector<std::pair<Key, std::uint32_t>> keyed) {
  // Pairs sort by key, then by index, so a run keeps walk order. Keys 7, 3, 7 at indices 0, 1, 2
  // give the single run {0, 2}.
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::vector<std::uint32_t>> out;
  for (std::size_t i = 0; i < keyed.size();) {
    std::size_t j = i + 1;
    while (j < keyed.size() && keyed[j].first == keyed[i].first) ++j;
    if (j - i >= 2) {
      std::vector<std::uint32_t> run;
      run.reserve(j - i);
      for (std::size_t k = i; k < j; ++k) run.push_back(keyed[k].second);
      out.push_back(std::move(run));
    }
    i = j;
  }
  return out;
}

Walked walk_candidates(const std::vector<UserFolderRoot>& roots, const SystemPaths& paths,
                       const SysInfo& sys) {
  Walked w;
  std::unordered_set<DevIno, DevInoHash> seen;
  std::size_t folder_start = 0;
  std::uint64_t folder_count = 0;
  walk_user_folders(
      roots, duplicate_walk_budget, paths, sys,
      [&](const std::string& folder, std::string_view name, UserFolder uf, const struct stat& st) {
        // Counted before the filters below, so small files and further hard links still count as
        // neighbours.
        ++folder_count;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size < duplicate_min_bytes) return;
        // A further hard link to a file already met shares its storage, so removing it would free
        // nothing.
        if (!seen.insert(DevIno{st.st_dev, st.st_ino}).second) return;
        // Files of one folder arrive together, so comparing with the last entry is enough to store
        // the folder's path once.
        if (w.folders.empty() || w.folders.back() != folder) w.folders.push_back(folder);
        Found f;
        f.size = size;
        f.mtime = st.st_mtime;
        f.folder = static_cast<std::uint32_t>(w.folders.size() - 1);
        f.name_at = static_cast<std::uint32_t>(w.names.size());
        f.name_len = static_cast<std::uint32_t>(name.size());
        f.user_folder = uf;
        w.names.append(name);
        w.files.push_back(f);
      },
      [&] {
        // Runs at the end of a folder and covers the files added since the previous one. In a
        // folder of five files with two kept, both get 4.
        const std::uint64_t others = folder_count > 0 ? folder_count - 1 : 0;
        for (std::size_t i = folder_start; i < w.files.size(); ++i)
          w.files[i].siblings = static_cast<std::uint32_t>(std::min<std::uint64_t>(others, 0xFFFFFFFFu));
        folder_start = w.files.size();
        folder_count = 0;
      });
  return w;
}

DuplicateCandidate to_candidate(const Walked& w, const Found& f, std::int64_t now) {
  DuplicateCandidate c;
  c.entry.path = w.path(f);
  c.entry.id = file_id(c.entry.path);
  // The name is made valid UTF-8 here, while the path above keeps its raw bytes so that the file
  // can still be opened.
  c.entry.name = to_valid_utf8(std::string_view(w.names).substr(f.name_at, f.name_len));
  c.entry.folder = f.user_folder;
  c.entry.bytes = f.size;
  c.entry.days_old = days_between(f.mtime, now);
  c.entry.installer = false;
  c.siblings = f.siblings;
  c.modified = f.mtime > 0 ? static_cast<std::uint64_t>(f.mtime) : 0;
  return c;
}

}  // namespace

// The lower rank is the better place to keep a file, so a copy in downloads is the first to be
// given up.
int location_rank(UserFolder folder) {
  switch (folder) {
    case UserFolder::downloads: return 2;
    case UserFolder::desktop: return 1;
    default: return 0;
  }
}

// Returns 1 for a name that looks like a copy. "Report copy.pdf" becomes "report copy", where a
// space stands before the word, so it scores 1. "photocopy.pdf" has an 'o' there and scores 0, as
// does plain "copy.pdf", which has nothing before the word.
int copy_name_score(std::string_view name) {
  const std::string stem = unicode_lower(name_stem(name));
  if (ends_with_number_in_parens(trim_end_unicode(stem))) return 1;
  const std::string_view s = stem;
  for (std::string_view word : copy_words) {
    if (s.size() > word.size() && s.ends_with(word)) {
      const char before = s[s.size() - word.size() - 1];
      if (before == ' ' || before == '(' || before == '-' || before == '_') return 1;
    }
    if (s.find(std::string(word) + " (") != std::string_view::npos) return 1;
    if (s.find("- " + std::string(word)) != std::string_view::npos) return 1;
  }
  return 0;
}

// True when `a` is the better file to keep. Later tests matter only on a tie: place, copy-like
// name, neighbours, age, path. Neighbours are capped at 3, so folders with 5 and 40 others tie and
// the older file wins.
bool keeper_order(const DuplicateCandidate& a, const DuplicateCandidate& b) {
  const int ra = location_rank(a.entry.folder), rb = location_rank(b.entry.folder);
  if (ra != rb) return ra < rb;
  const int ca = copy_name_score(a.entry.name), cb = copy_name_score(b.entry.name);
  if (ca != cb) return ca < cb;
  const int sa = clamp_siblings(a.siblings), sb = clamp_siblings(b.siblings);
  if (sa != sb) return sa > sb;
  if (a.modified != b.modified) return a.modified < b.modified;
  return path_less(a.entry.path, b.entry.path);
}

// Expects keeper_order, with the kept file first. Each other file needs one reason to go: a worse
// place, a copy-like name, or the same folder as the kept one. Two plainly named files in
// different folders of equal rank make the group unsure.
bool group_is_sure(const std::vector<DuplicateCandidate>& ordered) {
  if (ordered.size() <= 1) return true;
  const auto& kept = ordered.front();
  const int kept_rank = location_rank(kept.entry.folder);
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    const auto& f = ordered[i];
    if (location_rank(f.entry.folder) > kept_rank) continue;
    if (copy_name_score(f.entry.name) == 1) continue;
    if (same_folder(f.entry.path, kept.entry.path)) continue;
    return false;
  }
  return true;
}

std::optional<DuplicateGroup> trim_group(std::vector<DuplicateCandidate> files) {
  if (files.empty()) return std::nullopt;
  // Sorted before the cut, so the files dropped are the least worth keeping. The sure flag and the
  // freed room then describe just the files that remain.
  std::stable_sort(files.begin(), files.end(), keeper_order);
  if (files.size() > duplicate_max_files) files.resize(duplicate_max_files);
  DuplicateGroup g;
  // Must come before the entries are moved out below, since it reads their paths and names.
  g.sure = group_is_sure(files);
  g.id = file_id(files.front().entry.path);
  g.bytes = files.front().entry.bytes;
  if (frees(files.size(), g.bytes) < duplicate_min_group_frees) return std::nullopt;
  g.files.reserve(files.size());
  for (auto& f : files) g.files.push_back(std::move(f.entry));
  return g;
}

void order_groups(std::vector<DuplicateGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
    const auto fa = frees(a.files.size(), a.bytes), fb = frees(b.files.size(), b.bytes);
    if (fa != fb) return fa > fb;
    return a.id < b.id;
  });
}

std::optional<std::vector<DuplicateGroup>> scan_duplicates(const std::vector<UserFolderRoot>& roots,
                                                           std::int64_t now,
                                                           const SystemPaths& paths,
                                                           const SysInfo& sys) {
  DuplicateProgress& progress = duplicate_progress();
  // Clears what an earlier search left behind; a stop asked for before this point is forgotten.
  progress.stop.store(false);
  progress.done.store(0);
  progress.total.store(0);

  const Walked w = walk_candidates(roots, paths, sys);

  // Equal sizes.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> by_size;
  by_size.reserve(w.files.size());
  for (std::uint32_t i = 0; i < w.files.size(); ++i) by_size.emplace_back(w.files[i].size, i);
  auto size_groups = equal_runs(std::move(by_size));

  // Equal head and tail, within each size.
  std::vector<std::vector<std::uint32_t>> partial_groups;
  {
    auto buf = std::make_unique<char[]>(duplicate_head_tail);
    for (const auto& group : size_groups) {
      std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
      keyed.reserve(group.size());
      for (std::uint32_t i : group)
        if (auto h = head_tail_hash(paths.host_path(w.path(w.files[i])), w.files[i].size, buf.get()))
          keyed.emplace_back(*h, i);
      // Runs are formed inside one size group, so files of different sizes never meet even if
      // their hashes agree. A file that could not be read is simply left out.
      for (auto& run : equal_runs(std::move(keyed))) partial_groups.push_back(std::move(run));
    }
  }
  size_groups.clear();
  size_groups.shrink_to_fit();

  std::uint64_t total = 0;
  for (const auto& group : partial_groups)
    for (std::uint32_t i : group) total += w.files[i].size;
  // Set before the readers start, so `done` has a total to be measured against: two files of 5 MB
  // make 10 MB.
  progress.total.store(total);

  // Equal whole content. A few readers share the work: reading is what the
  // search waits for, and storage answers several reads at once faster than
  // one after another. Each reader has its own buffer and looks at the stop
  // flag after every read.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> work;  // (group, file)
  // Entries of one group stay next to each other, and the regrouping after the hashing depends on
  // it.
  for (std::uint32_t g = 0; g < partial_groups.size(); ++g)
    for (std::uint32_t i : partial_groups[g]) work.emplace_back(g, i);
  // One slot per work item, sized in advance, so readers write to different elements without a
  // lock. A slot stays empty if its file failed or the search stopped.
  std::vector<std::optional<std::uint64_t>> hashes(work.size());
  {
    std::atomic<std::size_t> next{0};
    auto reader = [&] {
      auto buf = std::make_unique<char[]>(duplicate_read_size);
      for (;;) {
        // fetch_add hands out each index once, so no two readers take the same file, and a quick
        // reader moves on to the next.
        const std::size_t k = next.fetch_add(1);
        if (k >= work.size()) return;
        std::uint64_t h = 0;
        switch (full_hash(paths.host_path(w.path(w.files[work[k].second])), buf.get(), progress, h)) {
          case FullHash::ok: hashes[k] = h; break;
          case FullHash::failed: break;
          case FullHash::stopped: return;
        }
      }
    };
    const std::size_t readers = std::min<std::size_t>(duplicate_readers, work.size());
    // Declared after `next` and `reader`, so it is destroyed first and joins the threads while
    // both still exist. Leaving this block also means that all hashes are written.
    JoinedThreads helpers;
    for (std::size_t r = 1; r < readers; ++r) helpers.threads.emplace_back(reader);
    // The calling thread is one of the readers, hence one helper fewer than `readers`. With no
    // work it returns at once.
    reader();
  }
  std::vector<std::vector<std::uint32_t>> equal_groups;
  for (std::size_t k = 0; k < work.size();) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    const std::uint32_t g = work[k].first;
    for (; k < work.size() && work[k].first == g; ++k)
      if (hashes[k]) keyed.emplace_back(*hashes[k], work[k].second);
    for (auto& run : equal_runs(std::move(keyed))) equal_groups.push_back(std::move(run));
  }
  // Some hashes may be missing after a stop, so nothing is grouped or stored and the previous
  // result stays available.
  if (progress.stop.load()) return std::nullopt;

  std::vector<DuplicateGroup> groups;
  for (const auto& group : equal_groups) {
    std::vector<DuplicateCandidate> members;
    members.reserve(group.size());
    for (std::uint32_t i : group) members.push_back(to_candidate(w, w.files[i], now));
    if (auto g = trim_group(std::move(members))) groups.push_back(std::move(*g));
  }
  order_groups(groups);
  // The groups are sorted by room freed, so the cut drops those that free the least.
  if (groups.size() > duplicate_max_groups) groups.resize(duplicate_max_groups);

  u128 all = 0;
  for (const auto& g : groups) all += frees(g.files.size(), g.bytes);
  // When everything together frees too little, the answer is an empty list, which is still stored
  // as a finished search.
  if (all < duplicate_min_total_frees) groups.clear();

  // A poisoned store keeps nothing, but the search still answers.
  (void)last_search().with([&](Stored& last) { last = groups; });
  return groups;
}

HostResult<std::vector<DuplicateGroup>> stored_duplicates() {
  auto copy = last_search().with([](Stored& last) { return last; });
  // The outer test covers a store that could not be read, the inner one a search that never
  // finished; both are reported as not found.
  if (!copy || !*copy) return fail(HostError::not_found("duplicates search"));
  return std::move(**copy);
}

bool same_file_content(const SystemPaths& paths, const FileEntry& a, const FileEntry& b) {
  const std::string ha = paths.host_path(a.path), hb = paths.host_path(b.path);
  struct stat sa{}, sb{};
  // lstat looks at the link itself, so a symbolic link fails the regular-file test below instead
  // of standing in for its target.
  if (::lstat(ha.c_str(), &sa) != 0 || ::lstat(hb.c_str(), &sb) != 0) return false;
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  // A file always equals itself, so the same path given twice must not pass as two copies.
  if (same_path(a.path, b.path)) return false;
  Fd fa(open_for_reading(ha)), fb(open_for_reading(hb));
  if (fa.get() < 0 || fb.get() < 0) return false;
  auto bufa = std::make_unique<char[]>(duplicate_read_size);
  auto bufb = std::make_unique<char[]>(duplicate_read_size);
  for (;;) {
    const ssize_t na = read_full(fa.get(), bufa.get(), duplicate_read_size);
    const ssize_t nb = read_full(fb.get(), bufb.get(), duplicate_read_size);
    // read_full returns less than asked only at the end of a file, so different counts mean
    // different lengths, even if a file changed after the size check.
    if (na < 0 || nb < 0 || na != nb) return false;
    // Both files ended together and all earlier blocks matched.
    if (na == 0) return true;
    if (std::memcmp(bufa.get(), bufb.get(), static_cast<std::size_t>(na)) != 0) return false;
  }
}

// ---------------------------------------------------------------- MacHost

HostResult<std::optional<std::vector<DuplicateGroup>>> MacHost::find_duplicates() {
  auto roots = user_folders(paths_);
  if (!roots) return fail(roots.error());
  // If the clock gives no time, 0 is used; it affects just the age in days, not which files match.
  const std::int64_t now = config_.now().value_or(0);
  return scan_duplicates(*roots, now, paths_, *config_.sys);
}

HostResult<std::vector<DuplicateGroup>> MacHost::last_duplicates() { return stored_duplicates(); }

HostResult<bool> MacHost::same_content(const FileEntry& a, const FileEntry& b) {
  return same_file_content(paths_, a, b);
}

}  // namespace kolvex::platform
