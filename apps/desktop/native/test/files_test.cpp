// Big files and duplicate copies: the answers written from Host records, the
// stop and progress commands, and whole searches on real files.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include <kolvex/platform/command_runner.hpp>
#include <kolvex/platform/duplicate_progress.hpp>
#include <kolvex/platform/file_id.hpp>
#include <kolvex/platform/mac_host.hpp>

#include "system_harness.hpp"

namespace {

using kolvex::app::testing::SystemHarness;
using kolvex::platform::DuplicateGroup;
using kolvex::platform::fail;
using kolvex::platform::file_id;
using kolvex::platform::FileEntry;
using kolvex::platform::HostError;
using kolvex::platform::HostResult;
using kolvex::platform::UserFolder;

constexpr std::uint64_t MiB = 1'048'576;

FileEntry entry(std::string path, std::string name, UserFolder folder, std::uint64_t bytes,
                std::uint32_t days, bool installer) {
  FileEntry e;
  e.id = file_id(path);
  e.path = std::move(path);
  e.name = std::move(name);
  e.folder = folder;
  e.bytes = bytes;
  e.days_old = days;
  e.installer = installer;
  return e;
}

// The progress record lives as long as the process; other tests in this
// binary expect it as a fresh process has it.
struct FreshProgressAfter {
  ~FreshProgressAfter() {
    auto& p = kolvex::platform::duplicate_progress();
    p.stop.store(false);
    p.done.store(0);
    p.total.store(0);
  }
};

// ---------------------------------------------------------------- answers from Host records

TEST(BigFiles, AnswersByPolicyAndWritesNoPath) {
  SystemHarness h;
  const auto film = entry("/Users/ann/Movies/say \"hi\" \\ été.mov", "say \"hi\" \\ été.mov", UserFolder::videos,
                          2 * 1024 * MiB, 12, false);
  const auto setup = entry("/Users/ann/Downloads/Setup.dmg", "Setup.dmg", UserFolder::downloads, 40 * MiB, 45, true);
  const std::string film_json = R"({"id":")" + film.id +
                                R"(","name":"say \"hi\" \\ été.mov","folder":"videos","bytes":2147483648,)"
                                R"("days_old":12,"installer":false})";
  const std::string setup_json = R"({"id":")" + setup.id +
                                 R"(","name":"Setup.dmg","folder":"downloads","bytes":41943040,)"
                                 R"("days_old":45,"installer":true})";
  struct Case {
    const char* what;
    HostResult<std::vector<FileEntry>> files;
    std::string want;
  } cases[] = {
      {"unsupported", fail(HostError::unsupported()), "[]"},
      {"os error", fail(HostError::os("Permission denied")), "error: os error: Permission denied"},
      {"not found", fail(HostError::not_found("Movies")), "error: item not found: Movies"},
      {"needs admin", fail(HostError::needs_admin()), "error: needs administrator rights"},
      {"nothing large", std::vector<FileEntry>{}, "[]"},
      {"in the order given", std::vector<FileEntry>{setup, film}, "[" + setup_json + "," + film_json + "]"},
  };
  for (const auto& c : cases) {
    h.host->on_large_files = [&] { return c.files; };
    const auto got = h.call("big_files");
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(got.find("/Users"), std::string::npos) << c.what;
  }
}

TEST(Duplicates, AnswersByPolicyStoppedIsNull) {
  SystemHarness h;
  DuplicateGroup g;
  g.files = {entry("/Users/ann/Documents/a.mov", "a.mov", UserFolder::documents, 300 * MiB, 3, false),
             entry("/Users/ann/Downloads/a (2).mov", "a (2).mov", UserFolder::downloads, 300 * MiB, 0, false)};
  g.id = g.files[0].id;
  g.bytes = 300 * MiB;
  g.sure = true;
  DuplicateGroup unsure = g;
  unsure.files[1] = entry("/Users/ann/Pictures/a.mov", "a.mov", UserFolder::pictures, 300 * MiB, 1, false);
  unsure.sure = false;
  auto file_json = [](const FileEntry& f, const char* folder, int days) {
    return R"({"id":")" + f.id + R"(","name":")" + f.name + R"(","folder":")" + folder +
           R"(","bytes":314572800,"days_old":)" + std::to_string(days) + R"(,"installer":false})";
  };
  const std::string g_json = R"({"id":")" + g.id + R"(","bytes":314572800,"files":[)" +
                             file_json(g.files[0], "documents", 3) + "," + file_json(g.files[1], "downloads", 0) +
                             R"(],"sure":true})";
  const std::string unsure_json = R"({"id":")" + g.id + R"(","bytes":314572800,"files":[)" +
                                  file_json(g.files[0], "documents", 3) + "," +
                                  file_json(unsure.files[1], "pictures", 1) + R"(],"sure":false})";
  using Found = std::optional<std::vector<DuplicateGroup>>;
  struct Case {
    const char* what;
    HostResult<Found> found;
    std::string want;
  } cases[] = {
      {"unsupported", fail(HostError::unsupported()), "[]"},
      {"os error", fail(HostError::os("Input/output error")), "error: os error: Input/output error"},
      {"stopped", Found{}, "null"},
      {"no copies", Found{std::vector<DuplicateGroup>{}}, "[]"},
      {"in the order given", Found{std::vector<DuplicateGroup>{g, unsure}}, "[" + g_json + "," + unsure_json + "]"},
  };
  for (const auto& c : cases) {
    h.host->on_find_duplicates = [&] { return c.found; };
    const auto got = h.call("duplicates");
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(got.find("/Users"), std::string::npos) << c.what;
  }
}

TEST(Duplicates, StopRaisesTheFlagAndProgressReadsDoneThenTotal) {
  FreshProgressAfter fresh;
  SystemHarness h;
  auto& progress = kolvex::platform::duplicate_progress();
  progress.stop.store(false);
  progress.done.store(5);
  progress.total.store(9);
  EXPECT_EQ(h.call("duplicates_progress"), "[5,9]");
  EXPECT_EQ(h.call("duplicates_stop"), "null");
  EXPECT_TRUE(progress.stop.load());
  // Neither command looks for a search or touches the counters.
  EXPECT_EQ(h.call("duplicates_stop"), "null");
  EXPECT_EQ(h.call("duplicates_progress"), "[5,9]");
  EXPECT_TRUE(h.host->calls().empty());
}

// ---------------------------------------------------------------- whole searches on real files

// A throw-away system root whose owner is /Users/ann, searched by the real
// macOS host.
class RealFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kolvex-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* f : {"Downloads", "Desktop", "Movies", "Documents", "Pictures"})
      std::filesystem::create_directories(root_ + "/Users/ann/" + f);
    use_home("/Users/ann");
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  void use_home(std::optional<std::string> home) {
    h.managed.state->host = std::make_shared<kolvex::platform::MacHost>(
        std::make_shared<kolvex::platform::PosixCommandRunner>(), kolvex::platform::SystemPaths(root_, home));
  }

  // A file of `bytes` that is zero but for `mark` at offset 0; it takes
  // almost no disk space.
  void file(const std::string& logical, std::uint64_t bytes, const std::string& mark = {}) {
    const std::string path = root_ + logical;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
    if (!mark.empty()) {
      EXPECT_EQ(::pwrite(fd, mark.data(), mark.size(), 0), static_cast<ssize_t>(mark.size()));
    }
    ::close(fd);
  }

  FreshProgressAfter fresh;
  SystemHarness h;
  std::string root_;
};

TEST_F(RealFiles, AHomeOutsideUsersAnswersEmptyLists) {
  file("/Users/ann/Movies/big.mov", 400 * MiB);
  use_home(std::nullopt);
  EXPECT_EQ(h.call("big_files"), "[]");
  EXPECT_EQ(h.call("duplicates"), "[]");
}

TEST_F(RealFiles, BigFilesNamesFilesByIdOnly) {
  const std::string name = "Ann's \"trip\" \\ ёлка.mov";
  file("/Users/ann/Movies/" + name, 300 * MiB);
  file("/Users/ann/Documents/small.bin", 300 * MiB - 1);
  const std::string want = R"([{"id":")" + file_id("/Users/ann/Movies/" + name) +
                           R"(","name":"Ann's \"trip\" \\ ёлка.mov","folder":"videos","bytes":314572800,)"
                           R"("days_old":0,"installer":false}])";
  EXPECT_EQ(h.call("big_files"), want);
}

// A stop from another thread during the whole-content comparison ends the
// running call with null; the stop then lasts only until the next search.
TEST_F(RealFiles, DuplicatesStoppedFromAnotherThreadThenRunToTheEnd) {
  file("/Users/ann/Downloads/v.mp4", 1024 * MiB, "v");
  file("/Users/ann/Movies/v.mp4", 1024 * MiB, "v");
  auto& progress = kolvex::platform::duplicate_progress();
  progress.done.store(0);

  std::atomic<bool> answered{false};
  std::string stopped;
  std::jthread search([&] {
    stopped = h.call("duplicates");
    answered.store(true);
  });
  while (!answered.load() && progress.done.load() == 0) std::this_thread::yield();
  SystemHarness other;  // the page's quick calls come through a router of their own
  EXPECT_EQ(other.call("duplicates_stop"), "null");
  search.join();
  EXPECT_EQ(stopped, "null");

  // The counters stay where the comparison stopped.
  const auto at_stop = other.call("duplicates_progress");
  EXPECT_LT(progress.done.load(), progress.total.load());
  EXPECT_EQ(progress.total.load(), 2 * 1024 * MiB);
  EXPECT_EQ(other.call("duplicates_progress"), at_stop);

  // Smaller copies, and a stop asked while nothing runs: the next search
  // clears it and answers the list.
  file("/Users/ann/Downloads/v.mp4", 101 * MiB, "v");
  file("/Users/ann/Movies/v.mp4", 101 * MiB, "v");
  EXPECT_EQ(other.call("duplicates_stop"), "null");
  auto copy = [](const char* path, const char* folder) {
    return R"({"id":")" + file_id(path) + R"(","name":"v.mp4","folder":")" + folder +
           R"(","bytes":105906176,"days_old":0,"installer":false})";
  };
  const std::string want = R"([{"id":")" + file_id("/Users/ann/Movies/v.mp4") + R"(","bytes":105906176,"files":[)" +
                           copy("/Users/ann/Movies/v.mp4", "videos") + "," +
                           copy("/Users/ann/Downloads/v.mp4", "downloads") + R"(],"sure":true}])";
  EXPECT_EQ(h.call("duplicates"), want);
  EXPECT_EQ(other.call("duplicates_progress"), "[211812352,211812352]");
}

}  // namespace
