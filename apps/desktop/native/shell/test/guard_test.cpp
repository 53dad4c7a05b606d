// What outside settings, other users and a damaged page can do to the
// program, decided without starting it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>

#include <QApplication>
#include <QLabel>

#include <kolvex/app/assets.hpp>

#include "engine_switches.hpp"
#include "page_policy.hpp"
#include "single_instance.hpp"
#include "startup_notice.hpp"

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

// What stands where Kolvex keeps track of itself, and what it makes of it:
// Kolvex's own is put right, and where the data folder cannot hold it a
// private folder of this user's elsewhere does.
TEST(InstancePlace, WhatIsKolvexsOwnIsPutRightAndTheRestLeftAlone) {
  const auto uid = ::geteuid();
  struct Case {
    const char* what;
    std::function<bool(const fs::path& data)> plant;  // false: cannot be made here
    bool in_data_folder;
    mode_t data_mode;  // the data folder's afterwards; 0 when it is no folder
  };
  auto folder = [](const fs::path& p, mode_t mode) {
    fs::create_directories(p);
    return ::chmod(p.c_str(), mode) == 0;
  };
  const Case cases[] = {
      {"nothing yet", [&](const fs::path& d) { return folder(d, 0700); }, true, 0700},
      {"run open to others",
       [&](const fs::path& d) { return folder(d, 0700) && folder(d / "run", 0777); }, true, 0700},
      {"both restored with mode 0755",
       [&](const fs::path& d) { return folder(d, 0755) && folder(d / "run", 0755); }, true, 0755},
      {"a data folder others may write in",
       [&](const fs::path& d) { return folder(d, 0777); }, true, 0755},
      {"run a link to a folder of ours",
       [&](const fs::path& d) {
         folder(d, 0700);
         folder(d / "elsewhere", 0700);
         fs::create_directory_symlink(d / "elsewhere", d / "run");
         return true;
       },
       true, 0700},
      {"run a file",
       [&](const fs::path& d) {
         folder(d, 0700);
         std::ofstream(d / "run") << "x";
         return true;
       },
       true, 0700},
      {"run another user's",
       [&](const fs::path& d) {
         return uid == 0 && folder(d, 0700) && folder(d / "run", 0700) && ::chown((d / "run").c_str(), kStranger, kStranger) == 0;
       },
       true, 0700},
      {"the data folder a file",
       [&](const fs::path& d) {
         std::ofstream(d) << "x";
         return true;
       },
       false, 0},
      {"the data folder a link to nothing",
       [&](const fs::path& d) {
         fs::create_symlink(d.parent_path() / "nowhere", d);
         return true;
       },
       false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const auto data = tmp.path / "data";
    if (!c.plant(data)) {
      std::cout << "skipped, only the superuser can give a folder away: " << c.what << '\n';
      continue;
    }
    auto place = instance_place(data, data.string(), uid);
    ASSERT_TRUE(place) << place.error().detail;
    EXPECT_TRUE(check_owner_only_folder(place->folder, uid)) << "at once, not only when found again";
    auto again = instance_place(data, data.string(), uid);
    ASSERT_TRUE(again) << again.error().detail;
    EXPECT_EQ(again->folder, place->folder) << "found again as made";
    EXPECT_EQ(place->folder == (data / "run").string(), c.in_data_folder) << place->folder;
    struct stat st {};
    ASSERT_EQ(::lstat(place->folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, uid);
    if (c.data_mode != 0) {
      ASSERT_EQ(::lstat(data.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.data_mode);
    }
    EXPECT_FALSE(fs::exists(data / "elsewhere") && !fs::is_directory(fs::symlink_status(data / "elsewhere")))
        << "what a link pointed to is left as it was";
    if (!c.in_data_folder) fs::remove_all(place->folder);
    if (!place->beacon.empty()) fs::remove_all(place->beacon);
  }

  // Without a data folder at all (no home folder), the place is elsewhere too.
  TempDir tmp;
  auto place = instance_place(std::unexpected(std::string("no home folder")), tmp.path.string(), uid);
  ASSERT_TRUE(place) << place.error().detail;
  EXPECT_FALSE(place->folder.starts_with(tmp.path.string()));
  EXPECT_TRUE(check_owner_only_folder(place->folder, uid));
  fs::remove_all(place->folder);
}

TEST(InstancePlace, AnotherUsersDataFolderIsNoPlaceToRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder away";
  TempDir tmp;
  const auto data = tmp.path / "data";
  fs::create_directory(data);
  ASSERT_EQ(::chown(data.c_str(), kStranger, kStranger), 0);
  auto place = instance_place(data, data.string(), ::geteuid());
  ASSERT_FALSE(place);
  EXPECT_EQ(place.error().kind, Unsafe::foreign_data_folder);
  EXPECT_EQ(place.error().path, data.string());
  EXPECT_FALSE(fs::exists(data / "run")) << "nothing is made in it";
}

TEST(InstanceLock, OneHolderAtATimeAndNoProgramStartedFromItKeepsIt) {
  TempDir tmp;
  const auto folder = tmp.path.string();
  const auto uid = ::geteuid();
  auto first = InstanceLock::take(folder, uid);
  ASSERT_TRUE(first && *first) << (first ? "held" : first.error());
  struct stat st {};
  ASSERT_EQ(::lstat((tmp.path / kInstanceLock).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  auto second = InstanceLock::take(folder, uid);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(*second) << "taken twice";

  // A program started while the lock is held, and still running after it is
  // let go.
  int started[2];
  ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The pipe's end closes when the child's program has replaced the test's.
  ::close(started[1]);
  char none;
  EXPECT_EQ(::read(started[0], &none, 1), 0);
  ::close(started[0]);
  first->reset();
  auto third = InstanceLock::take(folder, uid);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(*third) << "free once its holder let it go";
}

TEST(InstanceLock, OnlyARegularFileOfOursIsUsed) {
  const auto uid = ::geteuid();
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"a link to a file", [](const fs::path& p) {
         std::ofstream(p.parent_path() / "target") << "";
         fs::create_symlink(p.parent_path() / "target", p);
       }},
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"another user's file", [](const fs::path& p) {
         std::ofstream(p) << "";
         ASSERT_EQ(::chown(p.c_str(), kStranger, kStranger), 0);
       }},
  };
  for (const auto& c : cases) {
    if (std::string(c.what) == "another user's file" && uid != 0) continue;
    SCOPED_TRACE(c.what);
    TempDir tmp;
    c.plant(tmp.path / kInstanceLock);
    auto lock = InstanceLock::take(tmp.path.string(), uid);
    EXPECT_FALSE(lock) << "taken";

    // The holder of the run folder's lock puts it right instead, and follows
    // no link on the way.
    std::vector<std::string> mended;
    auto mended_lock = InstanceLock::take(tmp.path.string(), uid, &mended);
    ASSERT_TRUE(mended_lock && *mended_lock) << (mended_lock ? "held elsewhere" : mended_lock.error());
    EXPECT_EQ(mended.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::lstat((tmp.path / kInstanceLock).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (fs::exists(tmp.path / "target")) EXPECT_EQ(fs::file_size(tmp.path / "target"), 0u);
  }
}

// The socket stays in the run folder however deep the data folder lies: a
// path too long for a socket address reaches it by a shorter way.
TEST(InstanceAddress, TheSocketIsInTheRunFolderAtAnyDepth) {
  TempDir tmp;
  const auto uid = ::geteuid();
  auto shallow = tmp.path / "run";
  auto deep = tmp.path;
  for (int i = 0; i < 4; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  for (const auto& folder : {shallow, deep}) {
    SCOPED_TRACE(folder.string());
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    auto bound = instance_address(folder.string(), uid);
    ASSERT_TRUE(bound) << bound.error();
    if (folder == shallow) {
      EXPECT_EQ(std::string(bound->addr.sun_path), (folder / kInstanceSocket).string());
    }
    int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&bound->addr), bound->size), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(server, 1), 0);
    bound = std::unexpected(std::string("let go"));
    EXPECT_TRUE(fs::is_socket(folder / kInstanceSocket));

    // Found again by another launch, with its own way there.
    auto found = instance_address(folder.string(), uid);
    ASSERT_TRUE(found) << found.error();
    int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&found->addr), found->size), 0)
        << std::strerror(errno);
    ::close(client);
    ::close(server);
  }
}

// The notice for a Kolvex that cannot open speaks the owner's language,
// picked from their preferred ones as the page picks its own.
TEST(StartupNotice, SpeaksTheFirstPreferredLanguageKolvexKnows) {
  struct Case {
    QStringList preferred;
    const char* title;
  } cases[] = {
      {{"de-DE", "en-US"}, "Kolvex kann nicht geöffnet werden"},
      {{"xx-YY", "fr-CA"}, "Impossible d’ouvrir Kolvex"},
      {{"pt-PT"}, "Não foi possível abrir o Kolvex"},
      {{"nn-NO"}, "Kolvex kan ikke åpnes"},
      {{"ja_JP"}, "Kolvex を開けません"},
      {{"zh-CN"}, "Kolvex cannot open"},
      {{}, "Kolvex cannot open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preferred.join(',').toStdString());
    auto t = startup_notice_text(StartupNotice::data_folder_of_another_user, "/Users/ann/x", c.preferred);
    EXPECT_EQ(t.title.toStdString(), c.title);
    EXPECT_TRUE(t.body.contains("/Users/ann/x")) << t.body.toStdString();
    EXPECT_FALSE(t.body.contains("%1"));
    EXPECT_FALSE(t.button.isEmpty());
  }
}

// Every notice exists in every language, and only the notices about a folder
// name one.
TEST(StartupNotice, EveryNoticeInEveryLanguage) {
  const char* languages[] = {"en", "uk", "de", "es", "fr", "it", "nl", "pl", "pt-BR", "tr",
                             "ja", "ko", "cs", "ro", "hu", "id", "sv", "nb", "da"};
  const StartupNotice notices[] = {StartupNotice::data_folder_of_another_user,
                                   StartupNotice::data_folder_open_to_others, StartupNotice::no_private_place,
                                   StartupNotice::not_answering};
  std::set<std::string> titles;
  for (const char* language : languages) {
    SCOPED_TRACE(language);
    std::set<std::string> bodies;
    for (auto notice : notices) {
      auto t = startup_notice_text(notice, "<folder>", {language});
      const bool names_folder =
          notice == StartupNotice::data_folder_of_another_user || notice == StartupNotice::data_folder_open_to_others;
      EXPECT_EQ(t.body.contains("<folder>"), names_folder) << t.body.toStdString();
      EXPECT_FALSE(t.body.contains("%"));
      bodies.insert(t.body.toStdString());
      titles.insert(t.title.toStdString());
    }
    EXPECT_EQ(bodies.size(), std::size(notices)) << "a notice left in another's words";
  }
  EXPECT_EQ(titles.size(), std::size(languages)) << "a language left in another's words";
}

// A folder's name is shown as it is, whatever it holds: a tag in it changes
// neither the notice's look nor its words, and makes no link.
TEST(StartupNotice, AFoldersNameIsShownAsPlainText) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "guard_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const QString folders[] = {"/Users/<font size=7 color=red>x", "/Users/<a href=\"https://example.com/\">ann</a>",
                             "/Users/ann &amp; <b>co</b>"};
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder.toStdString());
    auto box = startup_notice_box(startup_notice_text(StartupNotice::data_folder_open_to_others, folder, {"en"}));
    int naming = 0;
    for (const auto* label : box->findChildren<QLabel*>()) {
      if (!label->text().contains(folder)) continue;
      ++naming;
      const bool rich = label->textFormat() == Qt::RichText ||
                        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
      EXPECT_FALSE(rich) << "shown as markup: " << label->text().toStdString();
      EXPECT_FALSE(label->openExternalLinks());
    }
    EXPECT_EQ(naming, 1) << "the notice does not name the folder once";
  }
}

// With no screen to show it on, the notice goes to the program's output in
// the owner's language, and the launch ends instead of waiting for a click
// no one can make.
TEST(StartupNotice, WithNoScreenItIsWrittenOutAndNothingWaits) {
  TempDir tmp;
  const auto out = tmp.path / "out.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) ::unsetenv(name);
    if (FILE* f = std::fopen(out.c_str(), "w")) ::dup2(::fileno(f), 2);
    int argc = 1;
    char name[] = "guard_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    show_startup_notice(StartupNotice::data_folder_open_to_others, "/Users/ann/x");
    std::cerr.flush();
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  int status = -1;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(ended = ::waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < deadline)
    ::usleep(50'000);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    FAIL() << "the notice waited for a click no one could make";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(out);
  const std::string said((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(said.find("Kolvex kann nicht geöffnet werden"), std::string::npos) << said;
  EXPECT_NE(said.find("/Users/ann/x"), std::string::npos) << said;
}
