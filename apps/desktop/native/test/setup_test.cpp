/*
 * Checks the start-up helpers: the window size, the minimized flag, the data folder, the
 * notification log path, the login item and the opening of the journal. Tests that touch the disk
 * work in a temporary folder named after the process id and remove it at their end. The
 * notification log path is shared by the whole process and can be set once, so a test that reads
 * it must allow for an earlier one having set it. Tests that give files or links to another user
 * need superuser rights and are skipped without them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <kolvex/actions/journal.hpp>
#include <kolvex/app/login_item.hpp>
#include <kolvex/app/setup.hpp>
#include <kolvex/platform/mac_host.hpp>
#include <kolvex/platform/startup_items.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

#include "state_parts.hpp"

using namespace kolvex::app;
namespace fs = std::filesystem;

TEST(Setup, MainWindowSizeStaysWithinItsBounds) {
  struct Case {
    double w, h, scale;
    // The expected sizes run from 960 by 640 to 1120 by 720. An 800 by 575 monitor still gets 960
    // by 640, so the lower bound wins over the room there is, while 1024 by 743 falls between the
    // bounds in width and gives 1008.
    WindowSize want;
  } cases[] = {
      {3840, 2160, 2, {1120, 720}},
      {1024, 743, 1, {1008, 720}},
      {800, 575, 1, {960, 640}},
      {1920, 1080, 0, {1120, 720}},  // a monitor that reports no scale
  };
  for (const auto& c : cases) EXPECT_EQ(main_window_size(c.w, c.h, c.scale), c.want) << c.w << "x" << c.h;
}

TEST(Setup, OnlyTheExactArgumentStartsMinimized) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(started_minimized(V{"/app/kolvex", "--minimized"}));
  EXPECT_TRUE(started_minimized(V{"/app/kolvex", "kolvex://x", "--minimized"}));
  for (auto a : {"--Minimized", "--minimized=1", " --minimized", "-minimized"})
    EXPECT_FALSE(started_minimized(V{"/app/kolvex", a})) << a;
}

TEST(Setup, DataFolderIsTheOwnersAloneAndAPlainFileIsRefused) {
  auto root = fs::temp_directory_path() / ("kolvex-setup-" + std::to_string(::getpid()));
  fs::create_directories(root / "Users/ann");
  // The home folder is looked up beneath the given root, so "/Users/ann" ends up inside the
  // temporary folder and the real home is not touched.
  kolvex::platform::SystemPaths paths(root.string(), std::string("/Users/ann"));
  auto config = build_context();
  auto dir = data_dir(paths, config);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, root / "Users/ann/Library/Application Support/com.kolvex.app");
  ASSERT_TRUE(create_data_dir(*dir));
  struct stat st {};
  ::stat(dir->c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto file_dir = root / "plain";
  std::ofstream(file_dir) << "x";
  EXPECT_FALSE(create_data_dir(file_dir));
  // With a plain file where the folder should be, set-up still returns a state: the journal is
  // null, but the watch keeps the path it would have used. Callers must therefore test the journal
  // before using it.
  auto managed = make_managed_state(nullptr, file_dir, false);
  EXPECT_EQ(managed.state->journal, nullptr);
  EXPECT_EQ(managed.watch->path, file_dir / "load.json");
  EXPECT_FALSE(managed.watch->enabled);

  kolvex::platform::SystemPaths no_home(root.string(), std::nullopt);
  EXPECT_FALSE(data_dir(no_home, config));
  fs::remove_all(root);
}

// Notifications are logged where the first set-up said, whatever comes later.
TEST(Setup, NotifyLogPathIsSetOnce) {
  auto before = notify_log_path();
  auto root = fs::temp_directory_path() / ("kolvex-notify-" + std::to_string(::getpid()));
  fs::create_directories(root);
  auto data = root / "plain";  // a file, so no journal is opened
  std::ofstream(data) << "x";
  make_managed_state(nullptr, data, false);
  // Run alone, this test sets the path itself; after another test that set up a state, the earlier
  // path must survive. Both cases are covered by taking the old value first.
  auto want = before ? *before : data / "notify.log";
  EXPECT_EQ(notify_log_path(), want);

  make_managed_state(nullptr, std::unexpected(std::string("no home")), false);
  set_notify_log_path(root / "elsewhere.log");
  EXPECT_EQ(notify_log_path(), want);
  fs::remove_all(root);
}

// The login item is a launch agent that macOS (and our own startup listing)
// reads back as the program, started hidden.
TEST(Setup, LaunchAgentNamesTheProgramStartedMinimized) {
  // The ampersand and angle brackets have a meaning in XML, so the name comes back unchanged only
  // if writing escapes them and reading undoes it.
  const std::string program = "/Applications/Kolvex & Co <beta>.app/Contents/MacOS/kolvex";
  auto plist = launch_agent_plist(program);
  auto agent = kolvex::platform::parse_launch_agent(plist);
  ASSERT_TRUE(agent) << plist;
  EXPECT_EQ(agent->label, "Kolvex");
  EXPECT_EQ(agent->program, program);
  EXPECT_NE(plist.find("<string>--minimized</string>"), std::string::npos);
  EXPECT_EQ(launch_agent_path("/Users/ann"), "/Users/ann/Library/LaunchAgents/Kolvex.plist");
}

// A journal whose database or companion is not a file of this user's is
// not opened, so none of its entries is rolled back as this user; the
// owner's own is.
TEST(Setup, OnlyAJournalOfTheOwnersOwnFilesIsOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file away";
  kolvex::testsupport::SimMac sim;
  kolvex::platform::MacHostConfig config;
  config.superuser = [] { return false; };
  auto host = std::make_shared<kolvex::platform::MacHost>(sim.runner(), sim.paths(), config);
  for (const char* foreign : {"", "journal.db", "journal.db-wal", "journal.db-journal"}) {
    SCOPED_TRACE(*foreign ? foreign : "all the owner's");
    auto root = fs::temp_directory_path() / ("kolvex-journal-" + std::to_string(::getpid()));
    fs::create_directories(root);
    ASSERT_TRUE(kolvex::actions::JournalDb::open(root));
    if (*foreign) {
      // Append mode creates a companion that does not exist yet but leaves the content of an
      // existing journal.db as it was, so the owner is the only thing that differs from the good
      // case.
      std::ofstream(root / foreign, std::ios::app) << "";
      ASSERT_EQ(::chown((root / foreign).c_str(), 4242, 4242), 0);
    }
    EXPECT_EQ(open_and_recover_journal(root, *host) != nullptr, !*foreign);
    fs::remove_all(root);
  }
}

// Making the data folder follows no link another user made on the way.
TEST(Setup, TheDataFolderIsNotMadeThroughAnotherUsersLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a link away";
  auto root = fs::temp_directory_path() / ("kolvex-links-" + std::to_string(::getpid()));
  fs::create_directories(root / "owners");
  fs::create_directory_symlink(root / "owners", root / "support");
  // lchown changes the link itself; chown would follow it and give away the folder it points to.
  ASSERT_EQ(::lchown((root / "support").c_str(), 4242, 4242), 0);
  auto made = create_data_dir(root / "support/com.kolvex.app");
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().find("is a link that user 4242 made"), std::string::npos) << made.error();
  EXPECT_TRUE(fs::is_empty(root / "owners"));
  ASSERT_EQ(::lchown((root / "support").c_str(), ::geteuid(), ::getegid()), 0);
  EXPECT_TRUE(create_data_dir(root / "support/com.kolvex.app")) << "the owner's own link is followed";
  fs::remove_all(root);
}
