#include <kolvex/platform/user_files.hpp>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include <kolvex/platform/fake_sysinfo.hpp>
#include <kolvex/platform/file_id.hpp>

#include "file_tree.hpp"

namespace kolvex::platform {
namespace {

using testing::FileTree;

constexpr std::int64_t now = 1'800'000'000;
constexpr std::int64_t day = 86'400;
constexpr std::uint64_t mib = 1024 * 1024;

TEST(FileId, Fnv1a64AsSixteenLowerHexDigits) {
  struct Case {
    std::string path;
    std::string id;
  } cases[] = {
      {"", "cbf29ce484222325"},
      {"a", "af63dc4c8601ec8c"},
      {"foobar", "85944171f73967e8"},
      // An invalid byte is hashed as U+FFFD.
      {"/Users/ann/\xff", file_id("/Users/ann/\xEF\xBF\xBD")},
  };
  for (const auto& c : cases) EXPECT_EQ(file_id(c.path), c.id);
  EXPECT_TRUE(is_file_id("0123456789abcdef"));
  for (auto bad : {"", "0123456789ABCDEF", "0123456789abcde", "0123456789abcdefa", "../../etc/passwd0"})
    EXPECT_FALSE(is_file_id(bad)) << bad;
}

TEST(UserFolders, FiveFoldersUnderTheHome) {
  auto roots = user_folders(SystemPaths("/", "/Users/ann/"));
  ASSERT_TRUE(roots);
  EXPECT_EQ(*roots, (std::vector<UserFolderRoot>{{"/Users/ann/Downloads", UserFolder::downloads},
                                                 {"/Users/ann/Desktop", UserFolder::desktop},
                                                 {"/Users/ann/Movies", UserFolder::videos},
                                                 {"/Users/ann/Documents", UserFolder::documents},
                                                 {"/Users/ann/Pictures", UserFolder::pictures}}));
  EXPECT_EQ(user_folders(SystemPaths("/", "/Users")).error(), HostError::unsupported());
}

TEST(UserFolders, InsideRootsComparesComponents) {
  auto roots = user_folders_in("/Users/ann");
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {
      {"/Users/ann/Downloads/a.pdf", true},
      {"/Users/ann//Downloads/sub/a.pdf", true},
      {"/Users/ann/Downloads", false},
      {"/Users/ann/Downloads/", false},
      {"/Users/ann/Downloadsx/a", false},
      {"/Users/ann/Downloads/../x", false},
      {"Users/ann/Downloads/a", false},
      {"", false},
      {"/tmp/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_inside_roots(roots, c.path), c.inside) << c.path;
}

TEST(FreeName, NumbersBeforeTheExtension) {
  struct Case {
    const char* name;
    std::vector<const char*> taken;
    const char* want;
  } cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf", "report 2.pdf"}, "report 3.pdf"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar 2.gz"},
      {".profile", {".profile"}, ".profile 2"},
      {"notes.", {"notes."}, "notes 2."},
      {"README", {"README"}, "README 2"},
  };
  for (const auto& c : cases) {
    FileTree tree;
    SystemPaths paths(tree.root(), "/Users/ann");
    tree.mkdir("/Users/ann/.Trash");
    for (auto t : c.taken) tree.write(std::string("/Users/ann/.Trash/") + t);
    EXPECT_EQ(free_name_in(paths, "/Users/ann/.Trash", c.name), std::string("/Users/ann/.Trash/") + c.want);
  }
}

TEST(FreeName, ADanglingLinkTakesTheName) {
  FileTree tree;
  SystemPaths paths(tree.root(), "/Users/ann");
  tree.link("/nowhere", "/Users/ann/.Trash/a.txt");
  EXPECT_EQ(free_name_in(paths, "/Users/ann/.Trash", "a.txt"), "/Users/ann/.Trash/a 2.txt");
}

struct BigFiles : ::testing::Test {
  FileTree tree;
  SystemPaths paths{tree.root(), "/Users/ann"};
  FakeSysInfo sys;

  std::string big(const std::string& logical, std::uint64_t bytes, std::int64_t age_days = 0) {
    auto host = tree.sparse(logical, bytes);
    tree.set_mtime(logical, now - age_days * day);
    return host;
  }
  std::vector<FileEntry> list() { return find_large_files(user_folders_in("/Users/ann"), paths, sys, now); }
  static std::vector<std::string> names(const std::vector<FileEntry>& files) {
    std::vector<std::string> out;
    for (auto& f : files) out.push_back(f.name);
    return out;
  }
};

TEST_F(BigFiles, InstallerRules) {
  big("/Users/ann/Downloads/Setup.DMG", 25 * mib, 40);
  big("/Users/ann/Downloads/fresh.pkg", 25 * mib, 10);
  big("/Users/ann/Downloads/big-fresh.iso", 400 * mib, 10);
  big("/Users/ann/Downloads/tiny.dmg", 19 * mib, 400);
  big("/Users/ann/Documents/disk.iso", 400 * mib, 100);
  big("/Users/ann/Movies/clip.mov", 299 * mib, 100);
  big("/Users/ann/Desktop/old.dmg", 25 * mib, 100);
  auto files = list();
  ASSERT_EQ(names(files), (std::vector<std::string>{"big-fresh.iso", "disk.iso", "Setup.DMG"}));
  EXPECT_FALSE(files[0].installer);
  EXPECT_FALSE(files[1].installer);
  EXPECT_TRUE(files[2].installer);
  EXPECT_EQ(files[2].days_old, 40u);
  EXPECT_EQ(files[2].folder, UserFolder::downloads);
  EXPECT_EQ(files[1].folder, UserFolder::documents);
  EXPECT_EQ(files[2].path, "/Users/ann/Downloads/Setup.DMG");
  EXPECT_EQ(files[2].id, file_id("/Users/ann/Downloads/Setup.DMG"));
}

TEST_F(BigFiles, WhatTheWalkLeavesOut) {
  big("/Users/ann/Pictures/Library.photoslibrary/originals/a.heic", 500 * mib);
  big("/Users/ann/Movies/Project.FCPBUNDLE/render.mov", 500 * mib);
  big("/Users/ann/Documents/.cache/x.bin", 500 * mib);
  big("/Users/ann/Documents/~tmp/x.bin", 500 * mib);
  big("/Users/ann/Documents/.hidden.bin", 500 * mib);
  big("/Users/ann/Movies/1/2/3/4/5/6/deep-enough.mov", 500 * mib);
  big("/Users/ann/Movies/1/2/3/4/5/6/7/too-deep.mov", 2048 * mib);
  big("/elsewhere/huge.bin", 1024 * mib);
  tree.link(tree.host("/elsewhere/huge.bin"), "/Users/ann/Desktop/link.bin");
  auto cloud = big("/Users/ann/Documents/cloud-only.mov", 1024 * mib);
  sys.files[cloud] = FileMeta{sf_dataless, std::nullopt};
  big("/Users/ann/Documents/local.mov", 400 * mib);
  EXPECT_EQ(names(list()), (std::vector<std::string>{"deep-enough.mov", "local.mov"}));
}

TEST_F(BigFiles, AUserFolderThatIsALinkIsListedThroughIt) {
  big("/Volumes/External/Movies/film.mkv", 700 * mib);
  tree.link(tree.host("/Volumes/External/Movies"), "/Users/ann/Movies");
  auto files = list();
  ASSERT_EQ(names(files), (std::vector<std::string>{"film.mkv"}));
  EXPECT_EQ(files[0].path, "/Users/ann/Movies/film.mkv");
}

TEST_F(BigFiles, EqualSizesOrderedById) {
  big("/Users/ann/Desktop/one.bin", 500 * mib);
  big("/Users/ann/Documents/two.bin", 500 * mib);
  big("/Users/ann/Pictures/three.bin", 600 * mib);
  auto files = list();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, "three.bin");
  EXPECT_LT(files[1].id, files[2].id);
}

TEST_F(BigFiles, FutureTimesAreZeroDaysOld) {
  big("/Users/ann/Desktop/future.bin", 500 * mib, -3);
  auto files = list();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].days_old, 0u);
}

TEST_F(BigFiles, TheBudgetSpansAllFolders) {
  // Downloads alone uses the whole budget: later folders are never opened,
  // and hidden entries count against it too.
  for (auto name : {"a", "b", ".hidden", "~lock", "c"}) tree.write(std::string("/Users/ann/Downloads/") + name);
  tree.write("/Users/ann/Pictures/late.bin");
  std::vector<std::string> seen;
  walk_user_folders(user_folders_in("/Users/ann"), 5, paths, sys,
                    [&](const std::string&, std::string_view name, UserFolder, const struct stat&) {
                      seen.emplace_back(name);
                    });
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  seen.clear();
  walk_user_folders(user_folders_in("/Users/ann"), 6, paths, sys,
                    [&](const std::string&, std::string_view name, UserFolder, const struct stat&) {
                      seen.emplace_back(name);
                    });
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(BigFiles, EndOfFolderNoticeOncePerFolderRead) {
  tree.write("/Users/ann/Downloads/a/b/file");
  tree.write("/Users/ann/Desktop/file");
  int notices = 0, files = 0;
  walk_user_folders(
      user_folders_in("/Users/ann"), 100, paths, sys,
      [&](const std::string&, std::string_view, UserFolder, const struct stat&) { ++files; },
      [&] { ++notices; });
  EXPECT_EQ(files, 2);
  EXPECT_EQ(notices, 4);  // Downloads, a, b, Desktop
}

struct Trash : ::testing::Test {
  FileTree tree;
  SystemPaths paths{tree.root(), "/Users/ann"};
  void SetUp() override { tree.mkdir("/Users/ann/.Trash"); }
  FileEntry entry(const std::string& path) {
    FileEntry e;
    e.path = path;
    e.id = file_id(path);
    e.name = std::filesystem::path(path).filename().string();
    return e;
  }
};

TEST_F(Trash, MovesUnderTheNextFreeNameAndBack) {
  tree.write("/Users/ann/Documents/report.pdf", "mine");
  tree.write("/Users/ann/.Trash/report.pdf", "older");
  tree.write("/Users/ann/.Trash/report 2.pdf", "older still");
  auto moved = move_file_to_trash(paths, entry("/Users/ann/Documents/report.pdf"));
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(*moved, "/Users/ann/.Trash/report 3.pdf");
  EXPECT_FALSE(tree.exists("/Users/ann/Documents/report.pdf"));

  // The folder was removed meanwhile: it is made again.
  std::filesystem::remove_all(tree.host("/Users/ann/Documents"));
  ASSERT_TRUE(move_file_back(paths, "/Users/ann/Documents/report.pdf", *moved));
  EXPECT_TRUE(tree.exists("/Users/ann/Documents/report.pdf"));
  EXPECT_FALSE(tree.exists("/Users/ann/.Trash/report 3.pdf"));
}

TEST_F(Trash, RefusesPathsOutsideTheUserFolders) {
  tree.write("/Users/ann/x", "x");
  for (auto path : {"/Users/ann/Downloads", "/Users/ann/Downloads/../x", "/Users/ann/x", "Users/ann/Downloads/x"}) {
    auto e = entry(path);
    e.name = "x";
    EXPECT_EQ(move_file_to_trash(paths, e).error(), HostError::not_found("x")) << path;
  }
  EXPECT_TRUE(tree.exists("/Users/ann/x"));
}

TEST_F(Trash, ANameThatIsNotOneComponentIsRefused) {
  tree.write("/Users/ann/Downloads/a.txt", "a");
  for (auto name : {"../../escape.txt", "..", "", "sub/a.txt"}) {
    auto e = entry("/Users/ann/Downloads/a.txt");
    e.name = name;
    EXPECT_EQ(move_file_to_trash(paths, e).error(), HostError::not_found(name)) << name;
  }
  EXPECT_TRUE(tree.exists("/Users/ann/Downloads/a.txt"));
}

TEST_F(Trash, WithoutATrashFolderTheMoveFails) {
  std::filesystem::remove_all(tree.host("/Users/ann/.Trash"));
  tree.write("/Users/ann/Downloads/a.txt", "a");
  auto moved = move_file_to_trash(paths, entry("/Users/ann/Downloads/a.txt"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind(), HostError::Kind::Os);
  EXPECT_TRUE(tree.exists("/Users/ann/Downloads/a.txt"));
}

TEST_F(Trash, PutBackRefusals) {
  tree.write("/Users/ann/.Trash/a.txt", "trashed");
  tree.write("/Users/ann/.Trash/sub/x", "x");
  tree.write("/Users/ann/Downloads/taken.txt", "already here");
  tree.link("/nowhere", "/Users/ann/Downloads/dangling");
  struct Case {
    const char* from;
    std::optional<std::string> trashed;
    HostError error;
  } cases[] = {
      {"/Users/ann/Downloads/a.txt", std::nullopt, HostError::not_found("file in the Trash")},
      {"/Users/ann/Downloads/a.txt", "/Users/ann/.Trash/sub/x", HostError::not_found("file in the Trash")},
      {"/Users/ann/Downloads/a.txt", "/Users/ann/.Trash/..", HostError::not_found("file in the Trash")},
      {"/Users/ann/Downloads/a.txt", "/Users/ann/.Trash", HostError::not_found("file in the Trash")},
      {"/Users/ann/Downloads/a.txt", "Users/ann/.Trash/a.txt", HostError::not_found("file in the Trash")},
      {"/tmp/a.txt", "/Users/ann/.Trash/a.txt", HostError::os("can't put the file back there")},
      {"/Users/ann/Downloads/taken.txt", "/Users/ann/.Trash/a.txt", HostError::os("can't put the file back there")},
      {"/Users/ann/Downloads/dangling", "/Users/ann/.Trash/a.txt", HostError::os("can't put the file back there")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(move_file_back(paths, c.from, c.trashed).error(), c.error) << c.from << " " << c.trashed.value_or("-");
  EXPECT_TRUE(tree.exists("/Users/ann/.Trash/a.txt"));
  EXPECT_TRUE(tree.exists("/Users/ann/Downloads/taken.txt"));
}

TEST_F(Trash, PutBackOfAnItemNoLongerThereIsAnOsError) {
  auto back = move_file_back(paths, "/Users/ann/Downloads/a.txt", "/Users/ann/.Trash/a.txt");
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().kind(), HostError::Kind::Os);
}

TEST_F(Trash, EveryOperationNeedsAHomeUnderUsers) {
  SystemPaths bad(tree.root(), "/Users");
  EXPECT_EQ(move_file_to_trash(bad, entry("/Users/ann/Downloads/a")).error(), HostError::unsupported());
  EXPECT_EQ(move_file_back(bad, "/Users/ann/Downloads/a", "/Users/ann/.Trash/a").error(), HostError::unsupported());
}

}  // namespace
}  // namespace kolvex::platform
