// What another user of the computer can make of Kolvex's data folder and of
// the places it keeps track of itself in, decided without starting it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <kolvex/app/setup.hpp>
#include <kolvex/platform/file_id.hpp>

#include "data_place.hpp"

using namespace kolvex::shell;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kStranger = 4242;

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("kolvex-place-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  TempDir() {
    fs::create_directories(path);
    ::chmod(path.c_str(), 0755);
  }
  ~TempDir() { fs::remove_all(path); }
};

bool superuser() { return ::geteuid() == 0; }

// Gives `p` (not what it links to) to another user, as only the superuser can.
void give_away(const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), kStranger, kStranger), 0) << p; }

struct stat status_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

// The names in `dir` that begin with `name` and were set aside as not the
// owner's.
std::vector<fs::path> set_aside(const fs::path& dir, const std::string& name) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(name + ".not-yours-")) out.push_back(e.path());
  return out;
}

}  // namespace

// Every link on the way to the data folder must be the owner's or the
// system's: one another user made where they may write is not followed.
TEST(DataPlace, OnlyLinksOfTheOwnerOrTheSystemAreFollowed) {
  if (!superuser()) GTEST_SKIP() << "only the superuser can give a link to another user";
  const auto uid = ::geteuid();
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path& tmp)> plant;  // the path to check
    bool fine;
  };
  const Case cases[] = {
      {"no link", [](const fs::path& t) { fs::create_directories(t / "a/b"); return t / "a/b"; }, true},
      {"not there yet", [](const fs::path& t) { return t / "missing/b"; }, true},
      {"the owner's link at the name",
       [](const fs::path& t) {
         fs::create_directories(t / "real");
         fs::create_directory_symlink(t / "real", t / "name");
         return t / "name";
       },
       true},
      {"a stranger's link at the name",
       [](const fs::path& t) {
         fs::create_directories(t / "owners");
         fs::create_directory_symlink(t / "owners", t / "name");
         give_away(t / "name");
         return t / "name";
       },
       false},
      {"a stranger's link on the way",
       [](const fs::path& t) {
         fs::create_directories(t / "owners/data");
         fs::create_directory_symlink(t / "owners", t / "support");
         give_away(t / "support");
         return t / "support/data";
       },
       false},
      {"the owner's link to a stranger's link",
       [](const fs::path& t) {
         fs::create_directories(t / "owners");
         fs::create_directory_symlink(t / "owners", t / "strangers");
         give_away(t / "strangers");
         fs::create_directory_symlink("strangers", t / "name");
         return t / "name";
       },
       false},
      {"a stranger's link at the name that names nothing yet",
       [](const fs::path& t) {
         fs::create_directory_symlink(t / "nowhere", t / "name");
         give_away(t / "name");
         return t / "name";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const auto path = c.plant(tmp.path);
    auto checked = kolvex::app::check_links_on_the_way(path, uid);
    EXPECT_EQ(checked.has_value(), c.fine) << (checked ? "followed" : checked.error());
    if (!c.fine) {
      // Nor does making the data folder follow it.
      EXPECT_FALSE(kolvex::app::create_data_dir(path));
      EXPECT_FALSE(fs::exists(tmp.path / "nowhere"));
    }
  }
}

// Where others may write in Application Support, a link another user put at
// the data folder's name to a folder of the owner's: that folder's mode and
// files stay as they were, and Kolvex keeps track of itself elsewhere and
// trusts nothing there.
TEST(InstancePlace, AStrangersLinkAtTheDataFolderIsNotFollowed) {
  if (!superuser()) GTEST_SKIP() << "only the superuser can give a link to another user";
  TempDir tmp;
  const auto support = tmp.path / "Application Support";
  fs::create_directories(support);
  ::chmod(support.c_str(), 0777);
  const auto owners = tmp.path / "owners";
  fs::create_directories(owners / "run");
  ::chmod(owners.c_str(), 0775);
  std::ofstream(owners / "run/kolvex.socket") << "the owner's";
  std::ofstream(owners / "load.json") << "the owner's";
  const auto data = support / "com.kolvex.app";
  fs::create_directory_symlink(owners, data);
  give_away(data);

  auto place = instance_place(data, data.string(), ::geteuid());
  ASSERT_TRUE(place) << place.error().detail;
  EXPECT_FALSE(place->data_trusted);
  EXPECT_FALSE(place->folder.starts_with(owners.string())) << place->folder;
  EXPECT_NE(joined(place->mended).find("is a link that user 4242 made"), std::string::npos) << joined(place->mended);
  EXPECT_EQ(status_of(owners).st_mode & 07777, 0775u);
  EXPECT_EQ(slurp(owners / "run/kolvex.socket"), "the owner's");
  EXPECT_EQ(slurp(owners / "load.json"), "the owner's");
  EXPECT_FALSE(fs::exists(owners / "journal.db"));
  fs::remove_all(place->folder);
}

// A run folder of another user's in the data folder is set aside unopened,
// and the place made anew where every launch looks first.
TEST(InstancePlace, AnotherUsersRunFolderIsSetAsideAndMadeAnew) {
  if (!superuser()) GTEST_SKIP() << "only the superuser can give a folder away";
  TempDir tmp;
  const auto data = tmp.path / "data";
  fs::create_directories(data / "run");
  ::chmod(data.c_str(), 0700);
  std::ofstream(data / "run/theirs") << "x";
  give_away(data / "run");
  auto place = instance_place(data, data.string(), ::geteuid());
  ASSERT_TRUE(place) << place.error().detail;
  EXPECT_EQ(place->folder, (data / "run").string());
  EXPECT_TRUE(check_owner_only_folder(place->folder, ::geteuid()));
  auto aside = set_aside(data, "run");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(status_of(aside[0]).st_uid, kStranger);
  EXPECT_EQ(slurp(aside[0] / "theirs"), "x");
  if (!place->beacon.empty()) fs::remove_all(place->beacon);
}

// In the shared temporary folder every name Kolvex could use there is
// known to others in advance. Any of them another user holds, in any form
// and with any rights, is passed over, and however many they hold, Kolvex
// gets a place of its own, the same one for every launch. Run as a user who
// cannot open what the other made, as a real owner cannot.
TEST(InstancePlace, NoNumberOfNamesAnotherUserTakesInTheSharedFolderKeepsKolvexOut) {
  if (!superuser()) GTEST_SKIP() << "only the superuser can act as two other users";
  constexpr uid_t kOwner = 65534;
  if (private_base(kOwner).value_or(PrivateBase{}).path != "/tmp") GTEST_SKIP() << "this owner has a runtime folder";
  TempDir tmp;
  const auto key = (tmp.path / "data").string();
  const auto stem = "kolvex-" + std::to_string(kOwner) + "-" + kolvex::platform::file_id(key);
  std::vector<fs::path> planted;
  auto plant = [&](const fs::path& p, const std::function<void(const fs::path&)>& make) {
    make(p);
    give_away(p);
    planted.push_back(p);
  };
  plant(fs::path("/tmp") / stem, [](const fs::path& p) {
    fs::create_directory(p);
    ::chmod(p.c_str(), 0700);
  });
  for (int i = 1; i < 40; ++i) {
    const auto p = fs::path("/tmp") / (stem + "-" + std::to_string(i));
    switch (i % 4) {
      case 0: plant(p, [](const fs::path& q) { fs::create_directory(q); ::chmod(q.c_str(), 0700); }); break;
      case 1: plant(p, [](const fs::path& q) { std::ofstream(q) << ""; }); break;
      case 2: plant(p, [](const fs::path& q) { fs::create_directory_symlink("/", q); }); break;
      default: plant(p, [](const fs::path& q) { fs::create_directory(q); ::chmod(q.c_str(), 0777); }); break;
    }
  }
  struct Cleanup {
    std::string stem;
    ~Cleanup() {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator("/tmp", ec))
        if (e.path().filename().string().starts_with(stem)) fs::remove_all(e.path(), ec);
    }
  } cleanup{stem};

  // The place as the owner finds it, from a process of theirs.
  auto place_as_owner = [&]() -> std::string {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(out[0]);
      if (::setgid(kOwner) != 0 || ::setuid(kOwner) != 0) ::_exit(3);
      auto place = instance_place(std::unexpected(std::string("no home folder")), key, kOwner);
      const auto said = place ? place->folder : "refused: " + place.error().detail;
      (void)::write(out[1], said.data(), said.size());
      ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return said;
  };
  const auto first = place_as_owner();
  ASSERT_TRUE(first.starts_with("/tmp/" + stem)) << first;
  for (const auto& p : planted) EXPECT_NE(first, p.string());
  const auto st = status_of(first);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, kOwner);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(place_as_owner(), first) << "found again as made";
  // The other user's are as they were.
  EXPECT_EQ(status_of(fs::path("/tmp") / stem).st_uid, kStranger);
  EXPECT_EQ(status_of(fs::path("/tmp") / stem).st_mode & 07777, 0700u);
}

// What Kolvex opens in its data folder after a `chmod -R 777` of the home
// folder, and after another user took the chance: the owner's is kept and
// made private again, however deep; another user's is set aside unopened
// under a name Kolvex never opens, the journal with all its companions.
TEST(DataFolder, TheOwnersIsMadePrivateAgainAndTheRestSetAside) {
  if (!superuser()) GTEST_SKIP() << "only the superuser can give a file away";
  const auto uid = ::geteuid();
  struct Case {
    const char* what;
    std::function<void(const fs::path& data)> plant;
    std::function<void(const fs::path& data, const std::string& said)> check;
  };
  auto file = [](const fs::path& p, const char* text, mode_t mode) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    ::chmod(p.c_str(), mode);
  };
  const Case cases[] = {
      {"all the owner's, open to everyone",
       [&](const fs::path& d) {
         file(d / "journal.db", "history", 0666);
         file(d / "journal.db-wal", "wal", 0666);
         file(d / "load.json", "[]", 0666);
         file(d / "webview/Local Storage/leveldb/000003.log", "conversations", 0666);
         fs::permissions(d / "webview", fs::perms::all);
         fs::permissions(d / "webview/Local Storage", fs::perms::all);
       },
       [](const fs::path& d, const std::string& said) {
         EXPECT_EQ(slurp(d / "journal.db"), "history");
         EXPECT_EQ(slurp(d / "journal.db-wal"), "wal");
         EXPECT_EQ(slurp(d / "webview/Local Storage/leveldb/000003.log"), "conversations");
         for (auto p : {"journal.db", "journal.db-wal", "load.json", "webview", "webview/Local Storage",
                        "webview/Local Storage/leveldb/000003.log"})
           EXPECT_EQ(status_of(d / p).st_mode & 022, 0u) << p;
         EXPECT_EQ(said.find("not-yours"), std::string::npos) << said;
       }},
      {"another user's journal, with the owner's companion",
       [&](const fs::path& d) {
         file(d / "journal.db", "theirs", 0666);
         give_away(d / "journal.db");
         file(d / "journal.db-wal", "the owner's", 0600);
       },
       [](const fs::path& d, const std::string& said) {
         EXPECT_FALSE(fs::exists(fs::symlink_status(d / "journal.db")));
         EXPECT_FALSE(fs::exists(fs::symlink_status(d / "journal.db-wal")));
         auto aside = set_aside(d, "journal.db");
         ASSERT_EQ(aside.size(), 2u);
         std::sort(aside.begin(), aside.end());
         EXPECT_EQ(slurp(aside[0]), "theirs");
         EXPECT_EQ(aside[1].string(), aside[0].string() + "-wal") << "set aside beside its journal";
         EXPECT_EQ(status_of(aside[0]).st_uid, kStranger);
         EXPECT_NE(said.find("journal.db belongs to user 4242"), std::string::npos) << said;
         EXPECT_NE(said.find("none of its entries is rolled back"), std::string::npos) << said;
       }},
      {"the owner's journal with another user's companion",
       [&](const fs::path& d) {
         file(d / "journal.db", "the owner's", 0600);
         file(d / "journal.db-journal", "theirs", 0666);
         give_away(d / "journal.db-journal");
       },
       [](const fs::path& d, const std::string&) {
         EXPECT_FALSE(fs::exists(d / "journal.db"));
         EXPECT_FALSE(fs::exists(d / "journal.db-journal"));
         EXPECT_EQ(set_aside(d, "journal.db").size(), 2u);
       }},
      {"the journal a link another user made",
       [&](const fs::path& d) {
         file(d.parent_path() / "owners.db", "the owner's other database", 0600);
         fs::create_symlink(d.parent_path() / "owners.db", d / "journal.db");
         give_away(d / "journal.db");
       },
       [](const fs::path& d, const std::string&) {
         EXPECT_FALSE(fs::exists(fs::symlink_status(d / "journal.db")));
         EXPECT_EQ(slurp(d.parent_path() / "owners.db"), "the owner's other database");
       }},
      {"the journal another name of an owner's file",
       [&](const fs::path& d) {
         file(d.parent_path() / "owners.db", "the owner's other database", 0600);
         fs::create_hard_link(d.parent_path() / "owners.db", d / "journal.db");
       },
       [](const fs::path& d, const std::string& said) {
         EXPECT_FALSE(fs::exists(d / "journal.db"));
         EXPECT_NE(said.find("is a file with 2 names"), std::string::npos) << said;
         EXPECT_EQ(slurp(d.parent_path() / "owners.db"), "the owner's other database");
       }},
      {"the page's folders another user's, or holding another user's",
       [&](const fs::path& d) {
         file(d / "webview/theirs.txt", "theirs", 0666);
         give_away(d / "webview");
         give_away(d / "webview/theirs.txt");
         file(d / "webview-cache/Cache/owners", "the owner's", 0666);
         file(d / "webview-cache/Cache/theirs", "theirs", 0666);
         give_away(d / "webview-cache/Cache/theirs");
         file(d / "load.json", "theirs", 0666);
         give_away(d / "load.json");
         fs::create_directories(d / "voice");
         fs::create_directory_symlink("/", d / "voice/models");
         give_away(d / "voice/models");
       },
       [](const fs::path& d, const std::string&) {
         EXPECT_FALSE(fs::exists(d / "webview"));
         auto aside = set_aside(d, "webview");
         ASSERT_EQ(aside.size(), 1u);
         EXPECT_EQ(slurp(aside[0] / "theirs.txt"), "theirs") << "nothing in it is touched";
         EXPECT_EQ(status_of(aside[0] / "theirs.txt").st_mode & 07777, 0666u);
         EXPECT_EQ(slurp(d / "webview-cache/Cache/owners"), "the owner's");
         EXPECT_EQ(status_of(d / "webview-cache/Cache/owners").st_mode & 07777, 0644u);
         EXPECT_FALSE(fs::exists(d / "webview-cache/Cache/theirs"));
         EXPECT_EQ(set_aside(d / "webview-cache/Cache", "theirs").size(), 1u);
         EXPECT_FALSE(fs::exists(d / "load.json"));
         EXPECT_FALSE(fs::exists(fs::symlink_status(d / "voice/models")));
         EXPECT_EQ(set_aside(d / "voice", "models").size(), 1u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const auto data = tmp.path / "data";
    fs::create_directories(data);
    ::chmod(data.c_str(), 0755);
    c.plant(data);
    const auto said = joined(keep_data_folder_private(data, uid));
    c.check(data, said);
    // What was set aside once is not looked at again.
    EXPECT_EQ(joined(keep_data_folder_private(data, uid)), "");
  }
}

// A data folder others may still write in is not looked into at all: what is
// in it could change hands while it is.
TEST(DataFolder, AFolderOthersMayWriteInIsLeftAlone) {
  TempDir tmp;
  const auto data = tmp.path / "data";
  fs::create_directories(data);
  ::chmod(data.c_str(), 0777);
  std::ofstream(data / "load.json") << "[]";
  ::chmod((data / "load.json").c_str(), 0666);
  EXPECT_TRUE(keep_data_folder_private(data, ::geteuid()).empty());
  EXPECT_EQ(status_of(data / "load.json").st_mode & 07777, 0666u);
}
