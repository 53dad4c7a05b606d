#include <kolvex/platform/homebrew.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include <kolvex/platform/mac_host.hpp>

#include "file_tree.hpp"

namespace kolvex::platform {
namespace {

using testing::fixture;

using testing::FileTree;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}


TEST(Homebrew, PackageIds) {
  struct Case {
    std::string id;
    bool valid;
  };
  const Case cases[] = {
      {"brew.firefox", true},     {"brew.", true},           {"brew.c++_1-2", true},
      {"cask.firefox", true},     {"brewfirefox", false},    {"brew.fire fox", false},
      {"brew.evil@home", false},  {"-brew.x", false},        {".brew", false},
      {"brew.a;b", false},        {"brew.ä", false},         {"", false},
      {"b." + std::string(126, 'x'), true},                  {"b." + std::string(127, 'x'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_package_id(c.id), c.valid) << c.id;
}

TEST(Homebrew, OutdatedAnswer) {
  auto apps = parse_brew_outdated(fixture("homebrew/outdated.json"));
  ASSERT_TRUE(apps);
  const std::vector<OutdatedApp> want = {
      {"brew.firefox", "firefox", "120.0", "121.0"},
      {"brew.visual-studio-code", "visual-studio-code", "", "1.85.1"},
  };
  EXPECT_EQ(*apps, want);

  // Older Homebrew: a cask's installed version as one text.
  EXPECT_EQ(parse_brew_outdated(fixture("homebrew/outdated-older-brew.json")),
            (std::vector<OutdatedApp>{{"brew.firefox", "firefox", "120.0", "121.0"},
                                      {"brew.zoom", "zoom", "5.16.6.24664", "5.17.0.25694"}}));

  const char* unreadable[] = {
      R"({"formulae": []})",
      R"({"casks": [{"name": 5, "installed_versions": [], "current_version": "1"}]})",
      R"({"casks": [{"name": "a", "installed_versions": [1], "current_version": "1"}]})",
      R"({"casks": [{"name": "a", "installed_versions": []}]})",
      R"({"casks": [{"name": "a", "installed_versions": 1, "current_version": "1"}]})",
      R"({"casks": [{"name": "a", "installed_versions": null, "current_version": "1"}]})",
      R"({"casks": {}})",
      R"({"casks": []} trailing)",
      "[]",
      "",
      "Error: Homebrew is not set up",
  };
  for (const char* text : unreadable) EXPECT_FALSE(parse_brew_outdated(text)) << text;
  EXPECT_EQ(parse_brew_outdated("  \n{\"casks\": []}\n\n"), std::vector<OutdatedApp>{});
}

TEST(Homebrew, FailureFileForm) {
  EXPECT_EQ(update_failures_text({}), "{}");
  EXPECT_EQ(update_failures_text({{"brew.firefox", "121.0"}}), R"({"brew.firefox":"121.0"})");
  EXPECT_EQ(update_failures_text({{"brew.z", "1"}, {"brew.a", "q\"2"}}), R"({"brew.a":"q\"2","brew.z":"1"})");

  FileTree tree;
  SystemPaths paths(tree.root(), "/Users/ann");
  const std::string file = "/Users/ann/Library/Application Support/com.kolvex.app/update-failed.json";
  EXPECT_EQ(update_failed_path(paths), file);
  EXPECT_EQ(update_failed_path(SystemPaths(tree.root(), std::nullopt)), std::nullopt);
  EXPECT_TRUE(load_update_failures(paths).empty());
  const char* malformed[] = {"[]", R"({"brew.a": 1})", "{", "{\"brew.a\": \"\xff\"}"};
  for (const char* text : malformed) {
    tree.write(file, text);
    EXPECT_TRUE(load_update_failures(paths).empty()) << text;
  }
  save_update_failures(paths, {{"brew.firefox", "121.0"}});
  EXPECT_EQ(slurp(tree.host(file)), R"({"brew.firefox":"121.0"})");
  EXPECT_EQ(load_update_failures(paths), (UpdateFailures{{"brew.firefox", "121.0"}}));
}

// A Homebrew stand-in that answers from files of the test, records its
// arguments and environment, and keeps a copy of the askpass files it saw.
class BrewHost : public ::testing::Test {
 protected:
  FileTree tree;
  std::string state = tree.root() + "/state";
  std::string failed_file = "/Users/ann/Library/Application Support/com.kolvex.app/update-failed.json";
  std::unique_ptr<MacHost> host;

  void SetUp() override {
    tree.mkdir("/state");
    tree.mkdir("/tmp");
    tree.mkdir("/Users/ann");
    tree.write("/opt/homebrew/bin/brew",
               "#!/bin/sh\n"
               "state='" + state + "'\n"
               "echo \"ARGS $*\" >>\"$state/log\"\n"
               "echo \"ENV $HOMEBREW_NO_AUTO_UPDATE $HOMEBREW_NO_ENV_HINTS ${NONINTERACTIVE-unset} ${SUDO_ASKPASS:+askpass}\" >>\"$state/log\"\n"
               "if [ -n \"$SUDO_ASKPASS\" ]; then\n"
               "  cp \"$SUDO_ASKPASS\" \"$state/askpass.sh\"\n"
               "  cp \"$(dirname \"$SUDO_ASKPASS\")/words.txt\" \"$state/words.txt\"\n"
               "  stat -c %a \"$SUDO_ASKPASS\" \"$(dirname \"$SUDO_ASKPASS\")\" >\"$state/modes\"\n"
               "  echo \"$SUDO_ASKPASS\" >\"$state/askpass.path\"\n"
               "fi\n"
               "case $1 in\n"
               "  outdated) if [ $# -gt 3 ]; then cat \"$state/recheck.json\"; else cat \"$state/outdated.json\"; fi; exit 1 ;;\n"
               "  upgrade) exit $(cat \"$state/upgrade.status\") ;;\n"
               "esac\n");
    ::chmod(tree.host("/opt/homebrew/bin/brew").c_str(), 0755);
    tree.write("/state/outdated.json", fixture("homebrew/outdated.json"));
    tree.write("/state/recheck.json", R"({"formulae": [], "casks": []})");
    tree.write("/state/upgrade.status", "0");
    MacHostConfig config;
    config.temp_folder = [] { return std::string("/tmp"); };
    host = std::make_unique<MacHost>(make_posix_runner(), SystemPaths(tree.root(), "/Users/ann"), config);
  }

  std::string askpass_folder() const { return tree.host("/tmp/kolvex-askpass-" + std::to_string(::getpid())); }
  const OutdatedApp firefox{"brew.firefox", "firefox", "120.0", "121.0"};
};

TEST_F(BrewHost, ListsOutdatedCasksLessKnownFailures) {
  auto apps = host->outdated_apps();
  ASSERT_TRUE(apps);
  EXPECT_EQ(apps->size(), 2u);
  EXPECT_EQ(slurp(state + "/log"), "ARGS outdated --cask --json=v2\nENV 1 1 unset \n");

  tree.write(failed_file, R"({"brew.firefox":"121.0"})");
  apps = host->outdated_apps();
  ASSERT_TRUE(apps);
  ASSERT_EQ(apps->size(), 1u);
  EXPECT_EQ(apps->front().id, "brew.visual-studio-code");

  // A newer version than the one that failed is offered again.
  tree.write(failed_file, R"({"brew.firefox":"120.5"})");
  EXPECT_EQ(host->outdated_apps()->size(), 2u);

  tree.write("/state/outdated.json", "not json");
  EXPECT_EQ(host->outdated_apps(), std::vector<OutdatedApp>{});
}

TEST_F(BrewHost, AFailedUpgradeIsRemembered) {
  tree.write("/state/upgrade.status", "1");
  auto done = host->upgrade_apps(firefox);
  EXPECT_EQ(done.error(), HostError::os("brew exit exit status: 1, still outdated"));
  EXPECT_EQ(slurp(tree.host(failed_file)), R"({"brew.firefox":"121.0"})");
  EXPECT_FALSE(std::filesystem::exists(askpass_folder()));
  EXPECT_EQ(slurp(state + "/log"), "ARGS upgrade --cask -- firefox\nENV 1 1 1 askpass\n");

  // The password dialog the installer would have shown.
  EXPECT_EQ(slurp(state + "/words.txt"),
            "Kolvex is updating firefox. Its installer needs your Mac password. Kolvex doesn't keep it.");
  EXPECT_EQ(slurp(state + "/modes"), "700\n700\n");
  const std::string script = slurp(state + "/askpass.sh");
  EXPECT_TRUE(script.starts_with("#!/bin/sh\nexec /usr/bin/osascript -l JavaScript -e '")) << script;
  EXPECT_NE(script.find("stringWithContentsOfFileEncodingError(\"" + askpass_folder() + "/words.txt\""),
            std::string::npos)
      << script;
}

TEST_F(BrewHost, StillOutdatedAfterASuccessfulExit) {
  tree.write("/state/recheck.json", fixture("homebrew/outdated.json"));
  EXPECT_EQ(host->upgrade_apps(firefox).error(), HostError::os("brew exit exit status: 0, still outdated"));
  EXPECT_EQ(slurp(tree.host(failed_file)), R"({"brew.firefox":"121.0"})");
  EXPECT_NE(slurp(state + "/log").find("ARGS outdated --cask --json=v2 -- firefox\nENV 1 1 unset \n"),
            std::string::npos);
}

TEST_F(BrewHost, SuccessClearsOnlyItsOwnEntry) {
  // No entry: the file is not written at all.
  ASSERT_TRUE(host->upgrade_apps(firefox));
  EXPECT_FALSE(std::filesystem::exists(tree.host(failed_file)));

  tree.write(failed_file, R"({"brew.firefox":"121.0","brew.zoom":"5"})");
  ASSERT_TRUE(host->upgrade_apps(firefox));
  EXPECT_EQ(slurp(tree.host(failed_file)), R"({"brew.zoom":"5"})");
  ASSERT_TRUE(host->upgrade_apps({"brew.zoom", "zoom", "4", "5"}));
  EXPECT_EQ(slurp(tree.host(failed_file)), "{}");
  // An unreadable re-check counts as done.
  tree.write("/state/recheck.json", "garbage");
  EXPECT_TRUE(host->upgrade_apps(firefox));
}

TEST_F(BrewHost, RefusedIdsRunNothing) {
  for (const std::string& id : std::vector<std::string>{"cask.firefox", "brew.fire fox", "brew." + std::string(124, 'a'), "brew.evil@home",
                         "brew.-rf", "brew.--force"}) {
    EXPECT_EQ(host->upgrade_apps({id, "x", "1", "2"}).error(), HostError::not_found(id)) << id;
  }
  EXPECT_FALSE(std::filesystem::exists(state + "/log"));
  // The bare prefix passes and reaches Homebrew as an empty token.
  EXPECT_TRUE(host->upgrade_apps({"brew.", "", "1", "2"}));
  EXPECT_EQ(slurp(state + "/log").substr(0, 26), "ARGS upgrade --cask -- \nEN");
}

TEST_F(BrewHost, AForeignAskpassFolderIsNotUsed) {
  // A link planted where the folder goes is removed, not followed; a folder
  // that cannot be made leaves the upgrade without the dialog.
  tree.mkdir("/elsewhere");
  ASSERT_EQ(::symlink(tree.host("/elsewhere").c_str(), askpass_folder().c_str()), 0);
  ASSERT_TRUE(host->upgrade_apps(firefox));
  EXPECT_TRUE(std::filesystem::is_empty(tree.host("/elsewhere")));
  EXPECT_FALSE(std::filesystem::exists(askpass_folder()));

  ::chmod(tree.host("/tmp").c_str(), 0500);
  if (::geteuid() != 0) {
    ASSERT_TRUE(host->upgrade_apps(firefox));
    EXPECT_NE(slurp(state + "/log").find("ENV 1 1 1 \n"), std::string::npos);
  }
  ::chmod(tree.host("/tmp").c_str(), 0755);
}

TEST_F(BrewHost, WithoutHomebrew) {
  std::filesystem::remove(tree.host("/opt/homebrew/bin/brew"));
  EXPECT_EQ(host->outdated_apps(), std::vector<OutdatedApp>{});
  EXPECT_EQ(host->upgrade_apps(firefox).error(), HostError::unsupported());
  // One that exists but cannot start.
  tree.write("/usr/local/bin/brew", "not a program");
  EXPECT_EQ(host->outdated_apps().error().kind(), HostError::Kind::Os);
  EXPECT_EQ(host->upgrade_apps(firefox).error().kind(), HostError::Kind::Os);
  EXPECT_FALSE(std::filesystem::exists(tree.host(failed_file)));
}

}  // namespace
}  // namespace kolvex::platform
