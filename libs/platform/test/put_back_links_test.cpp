#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <kolvex/platform/mac_host.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

using namespace kolvex::platform;
namespace fs = std::filesystem;

// Undo takes its paths from the journal, which any of the owner's programs
// can edit. A link on the way back must not carry a file or an app out of
// its folder.
TEST(PutBackThroughLinks, IsRefusedAndMovesNothing) {
  kolvex::testsupport::SimMac sim;
  MacHost host(sim.runner(), sim.paths());
  fs::path root = sim.root();
  fs::create_directories(root / "Users/ann/.Trash");
  fs::create_directories(root / "Users/ann/Documents");
  fs::create_directories(root / "Library");
  std::ofstream(root / "Users/ann/.Trash/x.plist") << "evil";
  fs::create_symlink(root / "Library", root / "Users/ann/Documents/lib");

  auto r = host.put_back_file("/Users/ann/Documents/lib/LaunchDaemons/x.plist", "/Users/ann/.Trash/x.plist");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "os error: can't put the file back there");
  EXPECT_TRUE(fs::exists(root / "Users/ann/.Trash/x.plist"));
  EXPECT_FALSE(fs::exists(root / "Library/LaunchDaemons/x.plist"));

  // A plain folder on the same way is fine.
  fs::remove(root / "Users/ann/Documents/lib");
  EXPECT_TRUE(host.put_back_file("/Users/ann/Documents/lib/LaunchDaemons/x.plist", "/Users/ann/.Trash/x.plist"));

  // ~/Applications made a link to somewhere else: the app stays in the Trash.
  fs::create_directories(root / "Users/ann/.Trash/Evil.app");
  fs::create_directories(root / "Library/StartupItems");
  std::error_code ec;
  fs::remove_all(root / "Users/ann/Applications", ec);
  fs::create_symlink(root / "Library/StartupItems", root / "Users/ann/Applications");
  auto a = host.restore_app("/Users/ann/Applications/Evil.app", "/Users/ann/.Trash/Evil.app");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().display(), "os error: can't put the app back there");
  EXPECT_TRUE(fs::exists(root / "Users/ann/.Trash/Evil.app"));
  EXPECT_FALSE(fs::exists(root / "Library/StartupItems/Evil.app"));
}
