#include <kolvex/platform/apps.hpp>

#include <algorithm>
#include <gtest/gtest.h>

#include <kolvex/platform/fake_sysinfo.hpp>
#include <kolvex/platform/file_id.hpp>
#include <kolvex/testsupport/deep_documents.hpp>
#include <kolvex/testsupport/thread_stack.hpp>

#include "file_tree.hpp"

namespace kolvex::platform {
namespace {

using testing::FileTree;
using testing::fixture;

constexpr std::int64_t now = 1'800'000'000;

std::string info(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
}
std::string key(const char* k, const std::string& v) {
  return std::string("\t<key>") + k + "</key>\n\t<string>" + v + "</string>\n";
}

TEST(InfoPlist, NameAndSystemApps) {
  struct Case {
    std::string body;
    BundleInfo want;
  } cases[] = {
      {key("CFBundleDisplayName", "Shown") + key("CFBundleName", "Inner"), {false, "Shown"}},
      {key("CFBundleName", "Inner"), {false, "Inner"}},
      {key("CFBundleDisplayName", "   ") + key("CFBundleName", "Inner"), {false, "   "}},
      {key("CFBundleIdentifier", "com.apple.Notes"), {true, std::nullopt}},
      {key("CFBundleIdentifier", "com.apple"), {false, std::nullopt}},
      {key("CFBundleIdentifier", "com.applesauce.x"), {false, std::nullopt}},
      {"\t<key>CFBundleDisplayName</key>\n\t<integer>3</integer>\n", {false, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_info_plist(info(c.body)), c.want) << c.body;
  for (auto file : {"app_info.plist", "app_info.bplist"})
    EXPECT_EQ(parse_info_plist(fixture(file)), (BundleInfo{false, "Notes Pro"})) << file;
  // Written by Python's plistlib, the document types sharing one dictionary.
  EXPECT_EQ(parse_info_plist(fixture("app_info_shared_types.bplist")), (BundleInfo{false, "Text Editor"}));
  EXPECT_EQ(parse_info_plist(fixture("app_info_shared_types_apple.bplist")), (BundleInfo{true, "TextEdit"}));
  EXPECT_FALSE(parse_info_plist("<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>"));
}

TEST(InfoPlist, DaysSinceBirth) {
  EXPECT_EQ(days_since(now - 3 * 86'400 - 5, now), 3u);
  EXPECT_EQ(days_since(now + 1, now), std::nullopt);
  EXPECT_EQ(days_since(std::nullopt, now), std::nullopt);
}

struct Apps : ::testing::Test {
  FileTree tree;
  SystemPaths paths{tree.root(), "/Users/ann"};
  FakeSysInfo sys;

  void bundle(const std::string& path, const std::optional<std::string>& plist) {
    tree.mkdir(path + "/Contents/MacOS");
    if (plist) tree.write(path + "/Contents/Info.plist", *plist);
  }
  std::vector<InstalledApp> list() { return list_installed_apps(paths, sys, "/Users/ann", now); }
};

TEST_F(Apps, ListingRules) {
  bundle("/Applications/Notes Pro.app", fixture("app_info.plist"));
  bundle("/Applications/Safari.app", info(key("CFBundleIdentifier", "com.apple.Safari")));
  bundle("/Applications/Plain Tool.app", std::nullopt);
  bundle("/Applications/Blank.app", info(key("CFBundleDisplayName", "   ")));
  bundle("/Applications/.app", std::nullopt);
  bundle("/Applications/Readme.txt", std::nullopt);
  bundle("/Applications/Utilities/Deep.app", std::nullopt);
  bundle("/Users/ann/Applications/Notes Pro Copy.app", fixture("app_info.plist"));
  bundle("/Users/ann/Applications/Other.app", info(key("CFBundleName", "Other")));
  sys.files[tree.host("/Applications/Notes Pro.app")] = FileMeta{0, now - 10 * 86'400};
  auto apps = list();
  std::vector<std::string> names;
  for (auto& a : apps) names.push_back(a.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Notes Pro", "Other", "Plain Tool"}));
  auto notes = std::find_if(apps.begin(), apps.end(), [](auto& a) { return a.name == "Notes Pro"; });
  EXPECT_EQ(*notes, (InstalledApp{file_id("/Applications/Notes Pro.app"), "Notes Pro", std::nullopt, 10u}));
}

// An app whose Info.plist nests too deep is listed as one with no Info.plist
// at all, under its folder's name, on the stack of any thread the listing
// runs on; the other apps are listed as before.
TEST_F(Apps, AnInfoPlistNestedTooDeepIsLeftOut) {
  bundle("/Applications/Notes Pro.app", fixture("app_info.plist"));
  bundle("/Applications/Sneaky.app", std::nullopt);
  bundle("/Users/ann/Applications/Other.app", info(key("CFBundleName", "Other")));
  const auto without = list();
  ASSERT_EQ(without.size(), 3u);

  testsupport::BinaryPlist binary;
  const auto deep_value = binary.nested(60'000);
  const std::string deep_binary =
      binary.bytes(binary.dict({{binary.string("CFBundleName"), binary.string("Renamed")},
                                {binary.string("Deep"), deep_value}}));
  for (const auto& deep : {info(key("CFBundleName", "Renamed") + "<key>Deep</key>" + testsupport::nested_xml_value(60'000)),
                           deep_binary}) {
    tree.write("/Applications/Sneaky.app/Contents/Info.plist", deep);
    for (std::size_t stack : {testsupport::kProbeThreadStack, testsupport::kMacThreadStack}) {
      SCOPED_TRACE(stack);
      std::vector<InstalledApp> with;
      testsupport::run_on_stack(stack, [&] { with = list(); });
      EXPECT_EQ(with, without);
    }
  }
}

// Info.plist files whose document types share one dictionary, as Python's
// plistlib writes them, are read as macOS reads them: the app under its
// own name, Apple's app left out. One of 4 MB whose references to one
// value unfold into millions of elements is left out, and the app
// named from its folder.
TEST_F(Apps, InfoPlistsSharingObjectsAreRead) {
  bundle("/Applications/Text Editor 2.app", fixture("app_info_shared_types.bplist"));
  bundle("/Applications/TextEdit.app", fixture("app_info_shared_types_apple.bplist"));
  testsupport::BinaryPlist binary(1);
  const auto yes = binary.boolean(true);
  bundle("/Applications/Fanned.app",
         binary.bytes(binary.dict({{binary.string("CFBundleName"), binary.string("Renamed")},
                                   {binary.string("Flags"), binary.repeated(yes, 4'190'000)}})));
  std::vector<std::string> names;
  for (auto& a : list()) names.push_back(a.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Fanned", "Text Editor"}));
}

TEST_F(Apps, TrashAndRestore) {
  bundle("/Applications/Notes Pro.app", fixture("app_info.plist"));
  tree.mkdir("/Users/ann/.Trash/Notes Pro.app");
  auto moved = move_app_to_trash(paths, file_id("/Applications/Notes Pro.app"));
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(*moved, (AppMove{"/Applications/Notes Pro.app", "/Users/ann/.Trash/Notes Pro 2.app"}));
  EXPECT_TRUE(tree.exists("/Users/ann/.Trash/Notes Pro 2.app/Contents/Info.plist"));
  ASSERT_TRUE(move_app_back(paths, moved->from, moved->to));
  EXPECT_TRUE(tree.exists("/Applications/Notes Pro.app/Contents/Info.plist"));
}

TEST_F(Apps, TrashRefusesUnknownOrMalformedIds) {
  bundle("/Applications/Notes Pro.app", std::nullopt);
  for (std::string id : std::vector<std::string>{"0000000000000000", "../../etc", "", file_id("/Applications/Notes Pro.app").substr(1)})
    EXPECT_EQ(move_app_to_trash(paths, id).error(), HostError::not_found(id)) << id;
  EXPECT_TRUE(tree.exists("/Applications/Notes Pro.app"));
}

TEST_F(Apps, RestoreRefusesOtherPlaces) {
  tree.mkdir("/Users/ann/.Trash/X.app");
  tree.mkdir("/Users/ann/.Trash/sub/X.app");
  tree.mkdir("/Applications/Taken.app");
  const HostError cant = HostError::os("can't put the app back there");
  struct Case {
    const char* from;
    const char* to;
  } cases[] = {
      {"/Applications/X.app", "/Users/ann/.Trash/sub/X.app"},
      {"/Applications/Utilities/X.app", "/Users/ann/.Trash/X.app"},
      {"/Applications/X.bin", "/Users/ann/.Trash/X.app"},
      {"/Applications/../X.app", "/Users/ann/.Trash/X.app"},
      {"/Applications/Taken.app", "/Users/ann/.Trash/X.app"},
      {"/tmp/X.app", "/Users/ann/.Trash/X.app"},
  };
  for (const auto& c : cases) EXPECT_EQ(move_app_back(paths, c.from, c.to).error(), cant) << c.from << " " << c.to;
  EXPECT_TRUE(tree.exists("/Users/ann/.Trash/X.app"));
  EXPECT_TRUE(move_app_back(paths, "/Users/ann/Applications/X.app", "/Users/ann/.Trash/X.app").error().kind() ==
              HostError::Kind::Os);  // the owner's Applications folder does not exist
}

}  // namespace
}  // namespace kolvex::platform
