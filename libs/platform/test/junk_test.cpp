/*
 * Checks which folders count as junk, which files in them are old enough, and that removal takes
 * nothing else. The first tests cover pure name rules, the next ones the lookup of locations, and
 * the rest the walk, the measuring and the removal. Paths such as /loc live inside a FileTree;
 * tree.host gives the real path that the walking functions need, while the functions taking
 * SystemPaths get the tree's root and use paths without it. Removal works from a list collected
 * earlier, so several tests change the tree between the two steps.
 */
#include <kolvex/platform/junk.hpp>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "file_tree.hpp"

namespace kolvex::platform {
namespace {

using testing::FileTree;

// The time is passed into every call as seconds, so results do not depend on the clock of the
// machine.
constexpr std::int64_t now = 1'800'000'000;
// Two days back is well past the one-day limit, so tests that are not about the boundary stay
// clear of it.
constexpr std::int64_t old = now - 2 * 86'400;

// A folder is accepted only as two levels below /var/folders followed by T, with or without
// /private in front or a slash at the end, and comes back unchanged. Everything else, including
// the shared /tmp and an empty value, turns into a placeholder path, so a wrong setting cannot
// direct cleaning at another folder.
TEST(JunkRules, PerUserTemporaryFolder) {
  struct Case {
    const char* tmpdir;
    const char* want;
  } cases[] = {
      {"/var/folders/ab/cdefgh/T/", "/var/folders/ab/cdefgh/T/"},
      {"/private/var/folders/x1/y2/T", "/private/var/folders/x1/y2/T"},
      {"/var/folders/T", "/nonexistent-kolvex-temp"},
      {"/var/folders/ab/cdefgh/C/", "/nonexistent-kolvex-temp"},
      {"/tmp/", "/nonexistent-kolvex-temp"},
      {"", "/nonexistent-kolvex-temp"},
  };
  for (const auto& c : cases) EXPECT_EQ(per_user_temp(c.tmpdir), c.want) << c.tmpdir;
}

// Apple's names match by the prefix "com.apple." with its last dot, so "com.apple" alone is not
// excluded. The others match whole and with case: "Google" is excluded, "GoogleUpdater" and
// "cloudkit" are not.
TEST(JunkRules, CacheNamesLeftOutOfUserTemp) {
  struct Case {
    const char* name;
    bool excluded;
  } cases[] = {
      {"com.apple.Safari", true}, {"com.apple.", true},     {"com.apple", false},
      {"CloudKit", true},         {"cloudkit", false},      {"GeoServices", true},
      {"Google", true},           {"GoogleUpdater", false}, {"Microsoft Edge", true},
      {"BraveSoftware", true},    {"Arc", true},            {"Yandex", true},
      {"Firefox", true},          {"com.spotify.client", false},
  };
  for (const auto& c : cases) EXPECT_EQ(excluded_cache_name(c.name), c.excluded) << c.name;
}

TEST(JunkLocations, UserTempTakesCacheFoldersButNoLinks) {
  FileTree tree;
  SystemPaths paths(tree.root(), "/Users/ann");
  const std::string caches = "/Users/ann/Library/Caches/";
  // Of these six folders the name rule drops com.apple.Safari, Google, CloudKit and Firefox, which
  // leaves two to be found.
  for (auto name : {"com.apple.Safari", "com.apple", "GoogleUpdater", "Google", "CloudKit", "Firefox"})
    tree.mkdir(caches + name);
  // A plain file directly in the caches folder is not a location, since only folders are taken.
  tree.write(caches + "loose-file");
  tree.mkdir("/elsewhere");
  // The link's target must be a real path, because the system resolves it without knowing the
  // tree's root. The target is a real folder, so the entry is left out for being a link.
  tree.link(tree.host("/elsewhere"), caches + "linked");
  tree.mkdir("/var/folders/ab/cdefgh/T");
  auto found = junk_locations_in(JunkKind::user_temp, "/Users/ann", "/var/folders/ab/cdefgh/T", paths);
  // Stops the test here if nothing was found, because front() and begin() + 1 below need at least
  // one element.
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), "/var/folders/ab/cdefgh/T");
  std::vector<std::string> rest(found.begin() + 1, found.end());
  // Folder listings come in no fixed order, so only the temporary folder's first place is checked
  // by position. Capitals sort before small letters, hence GoogleUpdater first.
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{caches + "GoogleUpdater", caches + "com.apple"}));
}

TEST(JunkLocations, BrowserCachesInTheirFixedOrder) {
  FileTree tree;
  SystemPaths paths(tree.root(), "/Users/ann");
  const std::string h = "/Users/ann/Library/";
  tree.mkdir(h + "Caches/Google/Chrome/Default/Cache");
  tree.mkdir(h + "Caches/Google/Chrome/Profile 2/Cache");
  tree.mkdir(h + "Caches/Google/Chrome/Profiles/Cache");  // no blank: not a profile
  // Arc keeps its profiles one level deeper, under User Data, unlike the Chrome folders above.
  tree.mkdir(h + "Caches/Arc/User Data/Default/Cache");
  tree.mkdir(h + "Application Support/Microsoft Edge/Default/Code Cache");
  tree.mkdir(h + "Application Support/Microsoft Edge/Default/GPUCache");
  tree.mkdir(h + "Caches/Firefox/Profiles/abc.default-release/cache2");
  // The temporary-files lookup leaves this folder out by name. It is taken here instead, so the
  // same bytes are not counted under two kinds.
  tree.mkdir(h + "Caches/com.apple.Safari");
  tree.mkdir(h + "Containers/com.apple.Safari/Data/Library/Caches");
  auto found = junk_locations_in(JunkKind::browser_cache, "/Users/ann", "/nonexistent-kolvex-temp", paths);
  // Profile order follows the folder listing; compare the chrome pair as a set.
  ASSERT_EQ(found.size(), 8u);
  // The two Chrome profiles come first in either order. The slice relies on the size check above.
  std::vector<std::string> chrome(found.begin(), found.begin() + 2);
  std::sort(chrome.begin(), chrome.end());
  EXPECT_EQ(chrome, (std::vector<std::string>{h + "Caches/Google/Chrome/Default/Cache",
                                              h + "Caches/Google/Chrome/Profile 2/Cache"}));
  // The other six are compared unsorted, so the order of browsers, and of the cache folders within
  // one browser, is part of the contract.
  EXPECT_EQ(std::vector<std::string>(found.begin() + 2, found.end()),
            (std::vector<std::string>{h + "Caches/Arc/User Data/Default/Cache",
                                      h + "Application Support/Microsoft Edge/Default/Code Cache",
                                      h + "Application Support/Microsoft Edge/Default/GPUCache",
                                      h + "Caches/Firefox/Profiles/abc.default-release/cache2",
                                      h + "Caches/com.apple.Safari",
                                      h + "Containers/com.apple.Safari/Data/Library/Caches"}));
}

TEST(JunkLocations, WindowsOnlyKindsHaveNone) {
  FileTree tree;
  SystemPaths paths(tree.root(), "/Users/ann");
  // An old file in the Trash is a bait: if these kinds fell through to another kind's locations,
  // it would be counted and removed.
  tree.write("/Users/ann/.Trash/old");
  tree.set_mtime("/Users/ann/.Trash/old", old);
  for (auto kind : {JunkKind::update_cache, JunkKind::previous_windows}) {
    // A kind without locations is a success with zeros, not an error.
    EXPECT_EQ(junk_size_of(paths, kind, "/tmp", now), (JunkArea{0, 0}));
    EXPECT_EQ(clean_junk_of(paths, kind, "/tmp", now), (CleanResult{0, 0}));
  }
  EXPECT_TRUE(tree.exists("/Users/ann/.Trash/old"));
}

TEST(JunkLocations, NeedTheHomeFolder) {
  FileTree tree;
  SystemPaths paths(tree.root(), "/var/root");
  // With this home folder both calls report an error rather than zeros, so a caller can tell it
  // from an empty Trash.
  EXPECT_EQ(junk_size_of(paths, JunkKind::recycle_bin, "/tmp", now).error(), HostError::unsupported());
  EXPECT_EQ(clean_junk_of(paths, JunkKind::recycle_bin, "/tmp", now).error(), HostError::unsupported());
}

// A file counts from an age of exactly 86,400 seconds: 86,399 is too young, and a time in the
// future gives a negative age. A modification time of 0 is taken as very old, not as unknown.
TEST(OldFiles, AgeBoundaryAndFileKinds) {
  FileTree tree;
  const std::string loc = "/loc";
  struct Case {
    const char* name;
    std::int64_t mtime;
    bool counted;
  } cases[] = {
      {"exactly-a-day", now - 86'400, true},
      {"a-second-short", now - 86'399, false},
      {"future", now + 100, false},
      {"ancient", 0, true},
  };
  for (const auto& c : cases) {
    tree.write(loc + "/" + c.name, "12345");
    tree.set_mtime(loc + "/" + c.name, c.mtime);
  }
  tree.link("/etc/hostname", loc + "/a-link");
  std::vector<OldFile> list;
  collect_old_files(tree.host(loc), now, 0, list);
  std::vector<std::string> names;
  for (auto& f : list) names.push_back(std::filesystem::path(f.path).filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ancient", "exactly-a-day"}));
  // Two files of five bytes each give 10 bytes in 2 files, so the link adds neither size nor
  // count.
  EXPECT_EQ(measure_junk({tree.host(loc)}, now), (JunkArea{10, 2}));
}

TEST(OldFiles, TwelveLevelsDeepAndNoFurther) {
  FileTree tree;
  std::string folder = "/loc";
  // Each pass goes one folder deeper and writes a file whose size equals its level, so the total
  // shows which levels were visited. Including level 13 would give 91 bytes instead of 78.
  for (int level = 1; level <= 13; ++level) {
    folder += "/d" + std::to_string(level);
    tree.write(folder + "/f", std::string(static_cast<std::size_t>(level), 'x'));
    tree.set_mtime(folder + "/f", old);
  }
  // Levels 1 to 12 count: 1 + 2 + ... + 12 bytes.
  EXPECT_EQ(measure_junk({tree.host("/loc")}, now), (JunkArea{78, 12}));
  EXPECT_EQ(clean_old_files({tree.host("/loc")}, now), (CleanResult{78, 12}));
  // After the loop, folder names the thirteenth level, whose file must survive the cleaning just
  // as it was left out of the measuring.
  EXPECT_TRUE(tree.exists(folder + "/f"));
  EXPECT_TRUE(tree.exists("/loc/d1"));  // folders stay, even when emptied
}

TEST(OldFiles, UnreadableOrMissingLocationCountsNothing) {
  FileTree tree;
  // A location that does not exist adds nothing and raises no error, so one absent folder does not
  // spoil the total for the others.
  EXPECT_EQ(measure_junk({tree.host("/missing")}, now), (JunkArea{0, 0}));
  EXPECT_EQ(clean_old_files({tree.host("/missing")}, now), (CleanResult{0, 0}));
}

TEST(CleanJunk, RemovesWhatWasCountedFromTheTrash) {
  FileTree tree;
  SystemPaths paths(tree.root(), "/Users/ann");
  tree.write("/Users/ann/.Trash/a.pdf", std::string(100, 'a'));
  tree.write("/Users/ann/.Trash/folder/b.txt", std::string(20, 'b'));
  tree.write("/Users/ann/.Trash/new.txt", "n");
  tree.set_mtime("/Users/ann/.Trash/a.pdf", old);
  tree.set_mtime("/Users/ann/.Trash/folder/b.txt", old);
  tree.set_mtime("/Users/ann/.Trash/new.txt", now - 10);
  // 100 + 20 bytes in two files, one of them in a subfolder; the third file is only ten seconds
  // old and is left out.
  EXPECT_EQ(junk_size_of(paths, JunkKind::recycle_bin, "/tmp", now), (JunkArea{120, 2}));
  EXPECT_EQ(clean_junk_of(paths, JunkKind::recycle_bin, "/tmp", now), (CleanResult{120, 2}));
  EXPECT_FALSE(tree.exists("/Users/ann/.Trash/a.pdf"));
  EXPECT_FALSE(tree.exists("/Users/ann/.Trash/folder/b.txt"));
  EXPECT_TRUE(tree.exists("/Users/ann/.Trash/folder"));
  EXPECT_TRUE(tree.exists("/Users/ann/.Trash/new.txt"));
  // Measuring again gives zero although new.txt is still there, because it remains too young.
  EXPECT_EQ(junk_size_of(paths, JunkKind::recycle_bin, "/tmp", now), (JunkArea{0, 0}));
}

TEST(CleanJunk, NeverFollowsALinkSwappedInAfterTheWalk) {
  FileTree tree;
  const std::string loc = "/Users/ann/Library/Caches/app";
  tree.write(loc + "/sub/victim.db", "cache");
  tree.write(loc + "/gone.tmp", "tmp");
  tree.write(loc + "/replaced.tmp", "tmp");
  for (auto f : {"/sub/victim.db", "/gone.tmp", "/replaced.tmp"}) tree.set_mtime(loc + f, old);
  // It has the same name as the listed file, so once sub is a link, the listed path leads here.
  tree.write("/precious/victim.db", "keep me");
  tree.write("/precious/other", "keep me too");

  std::vector<OldFile> list;
  collect_old_files(tree.host(loc), now, 0, list);
  // Without this check the zeros expected below could simply come from an empty list.
  ASSERT_EQ(list.size(), 3u);

  // Between the walk and the removal: a folder becomes a link to a folder
  // outside, a file goes away, a file becomes a link.
  std::filesystem::remove_all(tree.host(loc + "/sub"));
  tree.link(tree.host("/precious"), loc + "/sub");
  std::filesystem::remove(tree.host(loc + "/gone.tmp"));
  std::filesystem::remove(tree.host(loc + "/replaced.tmp"));
  tree.link(tree.host("/precious/other"), loc + "/replaced.tmp");

  // None of the three entries may be removed or counted: one now lies behind a linked folder, one
  // is gone and one is a link itself. The vanished file is no error either.
  EXPECT_EQ(remove_old_files(tree.host(loc), list), (CleanResult{0, 0}));
  EXPECT_TRUE(tree.exists("/precious/victim.db"));
  EXPECT_TRUE(tree.exists("/precious/other"));
  EXPECT_TRUE(tree.exists(loc + "/replaced.tmp"));
}

TEST(CleanJunk, ALocationSwappedForALinkIsLeftAlone) {
  FileTree tree;
  const std::string loc = "/loc";
  tree.write(loc + "/a", "a");
  tree.set_mtime(loc + "/a", old);
  std::vector<OldFile> list;
  collect_old_files(tree.host(loc), now, 0, list);
  // After the rename and the link, the listed path still reaches the very same old file. Refusing
  // it therefore rests on the location being a link, not on any change in the file.
  std::filesystem::rename(tree.host(loc), tree.host("/moved"));
  tree.link(tree.host("/moved"), loc);
  EXPECT_EQ(remove_old_files(tree.host(loc), list), (CleanResult{0, 0}));
  EXPECT_TRUE(tree.exists("/moved/a"));
}

}  // namespace
}  // namespace kolvex::platform
