// What outside settings, other users and a damaged page can do to the
// program, decided without starting it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <kolvex/app/assets.hpp>

#include "engine_switches.hpp"
#include "page_policy.hpp"
#include "single_instance.hpp"

using namespace kolvex::shell;
namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("kolvex-guard-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  TempDir() {
    fs::create_directories(path);
    ::chmod(path.c_str(), 0700);
  }
  ~TempDir() { fs::remove_all(path); }
};

constexpr uid_t kStranger = 65534;

}  // namespace

TEST(EngineSwitches, TheShippedProgramDropsEverythingThatOpensTheEngine) {
  EngineSwitches in{"0.0.0.0:9222", "--remote-debugging-port=9223 --renderer-cmd-prefix=/tmp/x",
                    {"kolvex", "--minimized", "--WebEngineArgs", "--remote-debugging-port=9224", "kolvex://open"}};
  auto out = confine_engine_switches(in, RemoteDebugging::refused);
  EXPECT_EQ(out.remote_debugging, std::nullopt);
  EXPECT_EQ(out.chromium_flags, std::nullopt);
  // Without the marker the engine takes nothing from the command line.
  EXPECT_EQ(out.args, (std::vector<std::string>{"kolvex", "--minimized", "--remote-debugging-port=9224", "kolvex://open"}));

  auto nothing = confine_engine_switches({}, RemoteDebugging::refused);
  EXPECT_EQ(nothing.remote_debugging, std::nullopt);
  EXPECT_EQ(nothing.chromium_flags, std::nullopt);
}

TEST(EngineSwitches, DevelopersBuildsKeepThePortButOnlyOnThisComputer) {
  struct Case {
    std::optional<std::string> address, want;
  };
  for (const auto& c : std::vector<Case>{
           {"0.0.0.0:9222", "127.0.0.1:9222"},
           {"192.168.1.20:9222", "127.0.0.1:9222"},
           {"[::]:9222", "127.0.0.1:9222"},
           {"9222", "127.0.0.1:9222"},
           {"127.0.0.1:9222", "127.0.0.1:9222"},
           {"", ""},
           {std::nullopt, std::nullopt},
       }) {
    auto out = confine_engine_switches({c.address, std::nullopt, {}}, RemoteDebugging::loopback_only);
    EXPECT_EQ(out.remote_debugging, c.want) << c.address.value_or("(unset)");
  }

  struct Flags {
    std::string flags, want;
  };
  for (const auto& c : std::vector<Flags>{
           {"--remote-debugging-address=0.0.0.0 --remote-debugging-port=9222", "--remote-debugging-port=9222"},
           {"-remote-debugging-address=0.0.0.0 --proxy-server=http://127.0.0.1:1", "--proxy-server=http://127.0.0.1:1"},
           {"--remote-debugging-\"address\"=0.0.0.0 \"--user-agent=a b\"", "\"--user-agent=a b\""},
           {"--REMOTE-DEBUGGING-ADDRESS=::", ""},
           // Nothing to drop: the text stays exactly as given.
           {"--remote-debugging-port=9222  \"--x=a b\"", "--remote-debugging-port=9222  \"--x=a b\""},
       }) {
    auto out = confine_engine_switches({std::nullopt, c.flags, {}}, RemoteDebugging::loopback_only);
    EXPECT_EQ(out.chromium_flags, c.want) << c.flags;
  }

  auto out = confine_engine_switches(
      {std::nullopt, std::nullopt, {"kolvex", "--webEngineArgs", "--remote-debugging-address=0.0.0.0", "--remote-debugging-port=1"}},
      RemoteDebugging::loopback_only);
  EXPECT_EQ(out.args, (std::vector<std::string>{"kolvex", "--webEngineArgs", "--remote-debugging-port=1"}));
}

TEST(EngineSwitches, TheChoiceIsMadeWhenTheProgramIsBuilt) {
#if defined(__APPLE__)
  EXPECT_EQ(kRemoteDebugging, RemoteDebugging::refused);
#else
  EXPECT_EQ(kRemoteDebugging, RemoteDebugging::loopback_only);
#endif
}

TEST(PagePolicy, ThePolicyIsTheFirstThingInTheHead) {
  std::string page = "<!doctype html>\n<!-- built -->\n<html lang=\"en\">\n  <HEAD class=x>\n    <meta charset=\"UTF-8\" />"
                     "<script src=\"./a.js\"></script></head><body></body></html>";
  auto out = with_policy(page, "default-src 'self'; x-test \"<q>&");
  ASSERT_TRUE(out) << out.error();
  auto meta = std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; x-test &quot;&lt;q&gt;&amp;\">");
  EXPECT_EQ(out->find("<HEAD class=x>" + meta + "\n    <meta charset"), page.find("<HEAD class=x>")) << *out;
}

TEST(PagePolicy, APageThatCannotCarryItsPolicyIsRefused) {
  for (std::string page : {
           "<html><body><script src=a.js></script></body></html>",      // no head
           "<!-- <head> --><script src=a.js></script><head></head>",   // the first head is in a comment
           "<title><head></title><script src=a.js></script>",          // and this one is a title's text
           "<script src=a.js></script><head></head>",                  // something runs before the head
           "<!doctype html><html><headline></headline>",               // not a head at all
           "<!doctype html><html><head",                               // cut short
           "<!-- never closed <head>",
           "",
       }) {
    EXPECT_FALSE(with_policy(page, "default-src 'self'")) << page;
  }
  EXPECT_FALSE(with_policy("<head></head>", ""));
}

TEST(PagePolicy, TheEmbeddedPageCarriesItsPolicy) {
  auto page = kolvex::app::lookup_asset("/index.html");
  ASSERT_TRUE(page);
  auto out = with_policy(*page, "default-src 'self'");
  ASSERT_TRUE(out) << out.error();
  EXPECT_LT(out->find("Content-Security-Policy"), out->find("<script"));
}

TEST(InstanceFolder, OnlyAFolderOfOursThatNoOneElseCanEnterIsTrusted) {
  TempDir tmp;
  auto uid = ::geteuid();
  auto make = [&](const std::string& name, mode_t mode) {
    auto p = tmp.path / name;
    fs::create_directory(p);
    ::chmod(p.c_str(), mode);
    return p.string();
  };
  EXPECT_TRUE(check_owner_only_folder(make("private", 0700), uid));
  EXPECT_TRUE(check_owner_only_folder(make("private-read-only", 0500), uid));
  EXPECT_FALSE(check_owner_only_folder(make("open", 0755), uid));
  EXPECT_FALSE(check_owner_only_folder(make("group", 0770), uid));
  EXPECT_FALSE(check_owner_only_folder(make("sticky-shared", 01777), uid));
  fs::create_directory_symlink(tmp.path / "private", tmp.path / "link");
  EXPECT_FALSE(check_owner_only_folder((tmp.path / "link").string(), uid));
  EXPECT_FALSE(check_owner_only_folder((tmp.path / "missing").string(), uid));
  EXPECT_FALSE(check_owner_only_folder(tmp.path / "private", uid + 1)) << "another user's folder";
}

TEST(InstanceFolder, TheRuntimeFolderFirstElseAFolderOfOurOwnInTheDataFolder) {
  TempDir tmp;
  auto uid = ::geteuid();
  auto runtime = tmp.path / "runtime";
  fs::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  const std::expected<fs::path, std::string> data = tmp.path / "data";
  fs::create_directory(*data);
  ::chmod(data->c_str(), 0700);

  EXPECT_EQ(instance_folder(runtime.string(), data, uid), runtime.string());

  // A runtime folder others can enter, or a relative one, is passed over.
  auto own = (*data / "run").string();
  ::chmod(runtime.c_str(), 0755);
  EXPECT_EQ(instance_folder(runtime.string(), data, uid), own);
  EXPECT_EQ(instance_folder(std::string("runtime"), data, uid), own);
  EXPECT_EQ(instance_folder(std::nullopt, data, uid), own);
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // Without a data folder there is no place of our own.
  EXPECT_FALSE(instance_folder(std::nullopt, std::unexpected(std::string("no home folder")), uid));

  // A folder left open, a link, or one of another user is not trusted, and
  // is left as it is.
  fs::remove(own);
  fs::create_directory(own);
  ::chmod(own.c_str(), 0777);
  EXPECT_FALSE(instance_folder(std::nullopt, data, uid));
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  fs::remove(own);
  fs::create_directory_symlink(runtime, own);
  EXPECT_FALSE(instance_folder(std::nullopt, data, uid));
  fs::remove(own);
  if (uid == 0) {
    fs::create_directory(own);
    ::chmod(own.c_str(), 0700);
    ASSERT_EQ(::chown(own.c_str(), kStranger, kStranger), 0);
    EXPECT_FALSE(instance_folder(std::nullopt, data, uid));
  }
}
