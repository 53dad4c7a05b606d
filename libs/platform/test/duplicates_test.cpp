#include <kolvex/platform/duplicates.hpp>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <kolvex/platform/duplicate_progress.hpp>
#include <kolvex/platform/fake_sysinfo.hpp>
#include <kolvex/platform/file_id.hpp>
#include <kolvex/platform/mac_host.hpp>
#include <kolvex/platform/siphash.hpp>

#include "file_tree.hpp"

namespace kolvex::platform {
namespace {

using testing::FileTree;

constexpr std::uint64_t MiB = 1024 * 1024;

std::string pattern_bytes(std::size_t n) {
  std::string b(n, '\0');
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>((i * 7 + 3) & 0xff);
  return b;
}

TEST(SipHash13, MatchesAnIndependentImplementation) {
  // The expected values come from CPython's hash() of bytes with
  // PYTHONHASHSEED=0, which is SipHash-1-3 with the zero key.
  std::ifstream table(std::string(KOLVEX_FIXTURES) + "/duplicates/siphash13_zero_key.txt");
  ASSERT_TRUE(table);
  std::string line;
  int rows = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::size_t n = 0;
    std::string hex;
    in >> n >> hex;
    const std::uint64_t want = std::stoull(hex, nullptr, 16);
    const std::string bytes = pattern_bytes(n);
    EXPECT_EQ(siphash13(bytes), want) << "length " << n;
    // Fed in uneven pieces, the stream gives the same hash.
    SipHash13 h;
    for (std::size_t at = 0, step = 1; at < n; at += step, step = step * 3 % 13 + 1)
      h.update(std::string_view(bytes).substr(at, step));
    EXPECT_EQ(h.finish(), want) << "length " << n << " in pieces";
    ++rows;
  }
  EXPECT_GT(rows, 60);
}

TEST(CopyNames, WhatLooksLikeACopy) {
  struct Case {
    const char* name;
    int score;
  };
  const Case cases[] = {
      {"report copy.pdf", 1},     {"report_copie.pdf", 1}, {"bericht - kopie.docx", 1},
      {"report - copy 2.pdf", 1}, {"foto kopia (2).jpg", 1}, {"img (3).png", 1},
      {"photo(12).jpg", 1},       {"photo (2) .jpg", 1},   {"Report COPY.pdf", 1},
      {"отчёт копия.pdf", 1},     {"写真 副本.png", 1},     {"写真副本.png", 0},
      {"copy.pdf", 0},            {"mycopy.pdf", 0},       {"photocopy notes.txt", 0},
      {"foto (kopia 2).jpg", 0},  {"img ().png", 0},       {"img (3a).png", 0},
      {"report.copy", 0},         {".copy", 0},            {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(copy_name_score(c.name), c.score) << c.name;
}

DuplicateCandidate cand(std::string path, UserFolder folder, std::uint64_t bytes = 200 * MiB,
                        std::uint64_t siblings = 0, std::uint64_t modified = 0) {
  DuplicateCandidate c;
  c.entry.path = path;
  c.entry.id = file_id(path);
  c.entry.name = std::string(path.substr(path.rfind('/') + 1));
  c.entry.folder = folder;
  c.entry.bytes = bytes;
  c.siblings = siblings;
  c.modified = modified;
  return c;
}

std::vector<std::string> paths_of(const DuplicateGroup& g) {
  std::vector<std::string> out;
  for (const auto& f : g.files) out.push_back(f.path);
  return out;
}

TEST(KeeperChoice, OrderAndSureness) {
  const auto D = UserFolder::documents, DL = UserFolder::downloads, DT = UserFolder::desktop,
             V = UserFolder::videos;
  struct Case {
    const char* what;
    std::vector<DuplicateCandidate> files;
    std::vector<std::string> order;
    bool sure;
  };
  const Case cases[] = {
      {"the place where copies gather goes last",
       {cand("/Users/ann/Downloads/v.mp4", DL), cand("/Users/ann/Desktop/v.mp4", DT),
        cand("/Users/ann/Movies/v.mp4", V)},
       {"/Users/ann/Movies/v.mp4", "/Users/ann/Desktop/v.mp4", "/Users/ann/Downloads/v.mp4"},
       true},
      {"same rank, different folders: not sure",
       {cand("/Users/ann/Documents/b/x.pdf", D), cand("/Users/ann/Documents/a/x.pdf", D)},
       {"/Users/ann/Documents/a/x.pdf", "/Users/ann/Documents/b/x.pdf"},
       false},
      {"a copy's name goes after the original and makes it sure",
       {cand("/Users/ann/Documents/a/x copy.pdf", D), cand("/Users/ann/Documents/b/x.pdf", D)},
       {"/Users/ann/Documents/b/x.pdf", "/Users/ann/Documents/a/x copy.pdf"},
       true},
      {"same folder is sure; fuller folder first, counted up to three",
       {cand("/Users/ann/Documents/a/1.pdf", D, 200 * MiB, 3), cand("/Users/ann/Documents/a/2.pdf", D, 200 * MiB, 9),
        cand("/Users/ann/Documents/a/0.pdf", D, 200 * MiB, 1)},
       {"/Users/ann/Documents/a/1.pdf", "/Users/ann/Documents/a/2.pdf", "/Users/ann/Documents/a/0.pdf"},
       true},
      {"older first",
       {cand("/Users/ann/Pictures/new.jpg", UserFolder::pictures, 200 * MiB, 0, 200),
        cand("/Users/ann/Documents/old.jpg", D, 200 * MiB, 0, 100)},
       {"/Users/ann/Documents/old.jpg", "/Users/ann/Pictures/new.jpg"},
       false},
      {"paths compared component by component",
       {cand("/Users/ann/Documents/a b/x", D), cand("/Users/ann/Documents/a/x", D)},
       {"/Users/ann/Documents/a/x", "/Users/ann/Documents/a b/x"},
       false},
  };
  for (const auto& c : cases) {
    auto g = trim_group(c.files);
    ASSERT_TRUE(g) << c.what;
    EXPECT_EQ(paths_of(*g), c.order) << c.what;
    EXPECT_EQ(g->sure, c.sure) << c.what;
    EXPECT_EQ(g->id, file_id(c.order.front())) << c.what;
    EXPECT_EQ(g->bytes, c.files.front().entry.bytes) << c.what;
  }
}

TEST(KeeperChoice, GroupLimits) {
  std::vector<DuplicateCandidate> many;
  for (int i = 0; i < 25; ++i)
    many.push_back(cand("/Users/ann/Documents/f" + std::to_string(100 + i), UserFolder::documents, 10 * MiB));
  auto g = trim_group(many);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->files.size(), 20u);
  EXPECT_EQ(g->files.back().path, "/Users/ann/Documents/f119");

  // A set is reported only when it frees at least 5 MiB.
  const std::uint64_t just = 5 * MiB / 2;
  EXPECT_TRUE(trim_group({cand("/Users/ann/Documents/a", UserFolder::documents, just),
                          cand("/Users/ann/Documents/b", UserFolder::documents, just),
                          cand("/Users/ann/Documents/c", UserFolder::documents, just)}));
  EXPECT_FALSE(trim_group({cand("/Users/ann/Documents/a", UserFolder::documents, 5 * MiB - 1),
                           cand("/Users/ann/Documents/b", UserFolder::documents, 5 * MiB - 1)}));
  // Sizes near the top of the range do not wrap around into a small figure.
  EXPECT_TRUE(trim_group({cand("/Users/ann/Documents/a", UserFolder::documents, ~0ull),
                          cand("/Users/ann/Documents/b", UserFolder::documents, ~0ull),
                          cand("/Users/ann/Documents/c", UserFolder::documents, ~0ull)}));
}

TEST(KeeperChoice, GroupsByRoomFreedThenId) {
  auto group = [](std::string id, std::uint64_t bytes, std::size_t n) {
    DuplicateGroup g;
    g.id = id;
    g.bytes = bytes;
    g.files.resize(n);
    return g;
  };
  std::vector<DuplicateGroup> gs = {group("b", 10, 3), group("c", 30, 2), group("a", 20, 2),
                                    group("d", 5, 5)};
  order_groups(gs);
  std::vector<std::string> ids;
  for (const auto& g : gs) ids.push_back(g.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b", "d"}));
}

// ---------------------------------------------------------------- searches on real files

class Search : public ::testing::Test {
 protected:
  FileTree tree;
  SystemPaths paths{tree.root(), "/Users/ann"};
  FakeSysInfo sys;

  // A file of `bytes` whose content is zero except for `marks` written at
  // the given offsets; it takes almost no disk space.
  std::string file(const std::string& logical, std::uint64_t bytes,
                   std::vector<std::pair<std::uint64_t, std::string>> marks = {}) {
    std::string host = tree.sparse(logical, bytes);
    int fd = ::open(host.c_str(), O_WRONLY | O_CLOEXEC);
    for (const auto& [at, text] : marks)
      EXPECT_EQ(::pwrite(fd, text.data(), text.size(), static_cast<off_t>(at)),
                static_cast<ssize_t>(text.size()));
    ::close(fd);
    return host;
  }

  std::optional<std::vector<DuplicateGroup>> scan() {
    return scan_duplicates(user_folders_in("/Users/ann"), 1'000'000'000, paths, sys);
  }
};

TEST_F(Search, FindsEqualFilesAndLeavesOutTheRest) {
  const std::uint64_t big = 101 * MiB;
  file("/Users/ann/Downloads/film.mp4", big, {{0, "film"}});
  file("/Users/ann/Movies/film.mp4", big, {{0, "film"}});
  // Equal head and tail, different middle.
  file("/Users/ann/Documents/a.bin", big, {{big / 2, "one"}});
  file("/Users/ann/Documents/b.bin", big, {{big / 2, "two"}});
  // A hard link is the same file, not a copy of it.
  ASSERT_EQ(::link(tree.host("/Users/ann/Movies/film.mp4").c_str(),
                   tree.host("/Users/ann/Documents/film-link.mp4").c_str()), 0);
  // Exactly 1 MiB takes part; one byte less does not.
  file("/Users/ann/Desktop/m1", MiB);
  file("/Users/ann/Desktop/m2", MiB);
  file("/Users/ann/Desktop/s1", MiB - 1);
  file("/Users/ann/Desktop/s2", MiB - 1);
  // Different tails never reach the whole-content stage.
  file("/Users/ann/Pictures/t1", 3 * MiB, {{3 * MiB - 1, "1"}});
  file("/Users/ann/Pictures/t2", 3 * MiB, {{3 * MiB - 1, "2"}});

  auto groups = scan();
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 1u);
  const auto& g = groups->front();
  EXPECT_EQ(paths_of(g), (std::vector<std::string>{"/Users/ann/Movies/film.mp4", "/Users/ann/Downloads/film.mp4"}));
  EXPECT_EQ(g.id, file_id("/Users/ann/Movies/film.mp4"));
  EXPECT_EQ(g.bytes, big);
  EXPECT_TRUE(g.sure);
  EXPECT_EQ(g.files[0].name, "film.mp4");
  EXPECT_EQ(g.files[0].folder, UserFolder::videos);
  EXPECT_FALSE(g.files[0].installer);

  auto& progress = duplicate_progress();
  EXPECT_EQ(progress.total.load(), 4 * big + 2 * MiB);
  EXPECT_EQ(progress.done.load(), progress.total.load());
  EXPECT_EQ(stored_duplicates(), *groups);
}

TEST_F(Search, AnAnswerUnder100MiBInAllIsEmpty) {
  for (const char* name : {"a", "b", "c"}) file(std::string("/Users/ann/Documents/") + name, 3 * MiB);
  auto groups = scan();
  ASSERT_TRUE(groups);
  EXPECT_TRUE(groups->empty());
  EXPECT_EQ(stored_duplicates(), std::vector<DuplicateGroup>{});
}

TEST_F(Search, SiblingsCountEveryVisibleFileOfTheFolder) {
  // Same rank and name score: the folder with more files keeps its copy.
  file("/Users/ann/Documents/lonely/x.bin", 101 * MiB);
  file("/Users/ann/Documents/busy/x.bin", 101 * MiB);
  file("/Users/ann/Documents/busy/small1", 10);
  file("/Users/ann/Documents/busy/small2", 10);
  file("/Users/ann/Documents/busy/.hidden", 10);
  auto groups = scan();
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 1u);
  EXPECT_EQ(groups->front().files[0].path, "/Users/ann/Documents/busy/x.bin");
}

TEST_F(Search, AStopLeavesTheLastFinishedAnswer) {
  file("/Users/ann/Downloads/v.mp4", 110 * MiB, {{5, "v"}});
  file("/Users/ann/Movies/v.mp4", 110 * MiB, {{5, "v"}});
  auto finished = scan();
  ASSERT_TRUE(finished);
  ASSERT_EQ(finished->size(), 1u);

  // A stop asked before the search starts does not count.
  duplicate_progress().stop.store(true);
  auto again = scan();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *finished);

  file("/Users/ann/Documents/w1", 300 * MiB, {{7, "w"}});
  file("/Users/ann/Documents/w2", 300 * MiB, {{7, "w"}});
  std::atomic<bool> over{false};
  duplicate_progress().done.store(0);
  std::jthread stopper([&] {
    while (!over.load() && duplicate_progress().done.load() == 0) std::this_thread::yield();
    duplicate_progress().stop.store(true);
  });
  auto stopped = scan();
  over.store(true);
  EXPECT_FALSE(stopped);
  // The stop lands within one read of the whole-content stage.
  EXPECT_LT(duplicate_progress().done.load(), duplicate_progress().total.load());
  EXPECT_EQ(stored_duplicates(), *finished);
}

TEST_F(Search, SameContentComparesBytes) {
  file("/Users/ann/Documents/a", 2 * MiB + 5, {{MiB + 3, "same"}});
  file("/Users/ann/Documents/b", 2 * MiB + 5, {{MiB + 3, "same"}});
  file("/Users/ann/Documents/c", 2 * MiB + 5, {{MiB + 3, "diff"}});
  file("/Users/ann/Documents/d", 2 * MiB + 4, {{MiB + 3, "same"}});
  file("/Users/ann/Documents/empty1", 0);
  file("/Users/ann/Documents/empty2", 0);
  tree.link(tree.host("/Users/ann/Documents/a"), "/Users/ann/Documents/link-to-a");
  tree.mkdir("/Users/ann/Documents/dir1");
  tree.mkdir("/Users/ann/Documents/dir2");
  auto entry = [](std::string p) {
    FileEntry e;
    e.path = "/Users/ann/Documents/" + p;
    return e;
  };
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"a", "b", true},         {"a", "c", false},      {"a", "d", false},
      {"a", "a", false},        {"a", "link-to-a", false}, {"empty1", "empty2", true},
      {"a", "missing", false},  {"dir1", "dir2", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(same_file_content(paths, entry(c.a), entry(c.b)), c.same) << c.a << " / " << c.b;
  FileEntry dotted = entry("a");
  dotted.path = "/Users/ann/Documents//a";
  EXPECT_FALSE(same_file_content(paths, entry("a"), dotted));
}

TEST(DuplicatesHost, NeedsAUsableHome) {
  MacHost host(std::make_shared<PosixCommandRunner>(), SystemPaths("/nonexistent", std::nullopt));
  EXPECT_EQ(host.find_duplicates().error(), HostError::unsupported());
}

}  // namespace
}  // namespace kolvex::platform
