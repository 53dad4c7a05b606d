// Whole fixes on the simulated Mac: apply_fixes and undo_fix on a real
// journal.db, MacHost running the simulated tools as child processes and
// moving real files in a temporary copy of the system root.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <fstream>

#include <gtest/gtest.h>

#include <kolvex/actions/history.hpp>
#include <kolvex/actions/runner.hpp>
#include <kolvex/base/state_file.hpp>
#include <kolvex/platform/audio_hardware.hpp>
#include <kolvex/platform/mac_host.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

#include "support.hpp"

namespace kolvex::actions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace kolvex::platform;

// The computer's own resolver cannot reach the internet here; everything
// else is the real MacHost.
class SimHost final : public MacHost {
 public:
  using MacHost::MacHost;
  // The answer depends on the flag alone: false for a direct lookup, true otherwise, whatever the
  // name. No test here waits for a network through this call.
  HostResult<bool> resolves(const std::string&, bool direct) override { return !direct; }
};

// Fixes the answer to false, so the tests behave alike when they are run as root.
MacHostConfig no_superuser() {
  MacHostConfig c;
  c.superuser = [] { return false; };
  return c;
}

// The members are built in the order written, and each needs those above it: the host takes its
// tools and paths from sim, and the journal needs both the data folder and the host. They are
// destroyed in reverse, so the fixture lets go of the journal before its folder. Logical paths
// such as /Users/ann/Movies are turned into real ones by sim.file, and a test works by calling
// apply, looking at the files or the recorded calls, then calling undo with the same outcome.
struct OnSimMac {
  testsupport::SimMac sim;
  test::TempDir data;
  SimHost host{sim.runner(), sim.paths(), no_superuser()};
  std::shared_ptr<Journal> journal = open_journal(data.path(), host);

  // These tools print nothing when they succeed on a Mac.
  OnSimMac() {
    for (const char* tool : {"/usr/bin/dscacheutil", "/usr/bin/killall", "/usr/sbin/networksetup", "/usr/bin/mdutil",
                             "/usr/bin/atsutil", "/usr/sbin/ipconfig", "/usr/bin/pkill"}) {
      sim.record_default(tool, "");
    }
  }

  // Runs a single fix and returns its outcome.
  json apply(const char* recipe, json params) {
    json fix = {{"finding_id", "f"}, {"recipe_id", recipe}, {"params", std::move(params)}};
    auto r = apply_fixes(json{{"fixes", json::array({fix})}}, host, journal);
    // A fix that fails still gives a value here; the failure is in the outcome's "ok", which each
    // test checks for itself.
    EXPECT_TRUE(r.has_value());
    return json::parse(r->dump())["outcomes"][0];
  }
  // Folds success and failure into one string, so a test can compare with "undone" or with the
  // exact error text.
  std::string undo(const json& outcome) {
    auto r = undo_fix(json{{"id", outcome["entry_id"]}}, host, journal);
    return r ? std::string("undone") : r.error();
  }
  std::string status(const json& outcome) {
    return std::string(to_text(journal->conn->load_entry(outcome["entry_id"].get<std::int64_t>())->status));
  }
  // A failed fix's outcome carries no entry id; the newest entry is its.
  std::string last_status() {
    // Ids come newest first, so front() is the fix just run.
    auto ids = journal->conn->recent_entry_ids();
    if (!ids || ids->empty()) return "no entry";
    return std::string(to_text(journal->conn->load_entry(ids->front())->status));
  }
  // Reads the first step only, which is enough for the one-step fixes that use it; at(0) throws if
  // the entry has no step.
  json rollback(const json& outcome) {
    return journal->conn->load_entry(outcome["entry_id"].get<std::int64_t>())->steps.at(0).rollback;
  }
  // What any process of the owner could do to journal.db.
  void tamper(const json& outcome, const json& rollback) {
    // Changes each step of the entry, not just the first. The text is bound, so quotes inside the
    // JSON need no escaping.
    std::string sql = "UPDATE steps SET rollback = ?1 WHERE entry_id = ?2";
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(journal->conn->native_handle(), sql.c_str(), -1, &s, nullptr), SQLITE_OK);
    std::string text = rollback.dump();
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
    sqlite3_bind_text(s, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, outcome["entry_id"].get<std::int64_t>());
    // An UPDATE ends with SQLITE_DONE even if it matched no row, so this does not prove that a
    // step was changed.
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }
  // lstat does not follow links, so a link whose target is gone still counts as there.
  bool exists(const std::string& logical) {
    struct stat st{};
    return ::lstat(sim.file(logical).c_str(), &st) == 0;
  }
  // Growing an empty file writes no data, so hundreds of MiB cost little disk where the file
  // system supports holes. The content reads as zeros, so two files of the same size are also
  // equal in content.
  void sparse(const std::string& logical, std::uint64_t bytes) {
    fs::create_directories(fs::path(sim.file(logical)).parent_path());
    std::ofstream(sim.file(logical)).close();
    fs::resize_file(sim.file(logical), bytes);
  }
  // Compares the start of each recorded call, tool path first, so {"/usr/bin/killall", "Dock"}
  // also matches a call with more arguments. The size check must come first, or std::equal would
  // read past the end of a shorter call. It looks at all calls since the fixture was built and
  // cannot tell a fix's calls from its undo's.
  bool called(std::vector<std::string> prefix) {
    for (const auto& c : sim.calls()) {
      if (c.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), c.begin())) return true;
    }
    return false;
  }
};

constexpr std::uint64_t MiB = 1024 * 1024;

TEST(OnSimMac, RecycleFilesMovesIntoTheTrashAndBack) {
  OnSimMac m;
  // The sizes differ, so these are two separate large files and not copies of each other.
  m.sparse("/Users/ann/Movies/holiday.mov", 310 * MiB);
  m.sparse("/Users/ann/Documents/scan.tiff", 320 * MiB);
  auto files = m.host.large_files();
  ASSERT_TRUE(files.has_value());
  ASSERT_EQ(files->size(), 2u);
  json ids = json::array();
  // The fix is told which files to move by the ids from this listing.
  for (const auto& f : *files) ids.push_back(f.id);

  json out = m.apply("recycle_files", json{{"items", ids}});
  EXPECT_TRUE(out["ok"].get<bool>()) << out;
  EXPECT_TRUE(out["undoable"].get<bool>());
  EXPECT_FALSE(m.exists("/Users/ann/Movies/holiday.mov"));
  EXPECT_TRUE(m.exists("/Users/ann/.Trash/holiday.mov"));
  EXPECT_TRUE(m.exists("/Users/ann/.Trash/scan.tiff"));
  EXPECT_EQ(m.undo(out), "undone");
  EXPECT_EQ(m.status(out), "undone");
  EXPECT_TRUE(m.exists("/Users/ann/Movies/holiday.mov"));
  EXPECT_TRUE(m.exists("/Users/ann/Documents/scan.tiff"));
  // The undo has to move the file; a copy left in the Trash would fail here.
  EXPECT_FALSE(m.exists("/Users/ann/.Trash/holiday.mov"));
}

TEST(OnSimMac, RecycleFilesUndoRefusesPathsEditedInTheJournal) {
  OnSimMac m;
  m.sparse("/Users/ann/Movies/holiday.mov", 310 * MiB);
  json out = m.apply("recycle_files", json{{"items", {m.host.large_files()->at(0).id}}});
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  for (const char* from : {"/Users/ann/Library/LaunchAgents/evil.plist", "/Users/ann/Downloads/../Library/x.mov",
                           "/Library/LaunchDaemons/x.plist"}) {
    // The trashed path stays valid while the target changes: a folder of start-up items inside the
    // home, a path that leaves Downloads through "..", and a folder outside the home. Any of them
    // must leave the file in the Trash.
    m.tamper(out, json{{"moved", {{{"from", from}, {"trashed", "/Users/ann/.Trash/holiday.mov"}}}}});
    EXPECT_NE(m.undo(out), "undone") << from;
    EXPECT_TRUE(m.exists("/Users/ann/.Trash/holiday.mov")) << from;
  }
  // Now the target is valid and the source is not: it lies outside the Trash, so the undo must not
  // move it, and the error speaks of the Trash without naming the path.
  m.tamper(out, json{{"moved", {{{"from", "/Users/ann/Movies/holiday.mov"}, {"trashed", "/Users/ann/.ssh/id_rsa"}}}}});
  EXPECT_EQ(m.undo(out), "item not found: file in the Trash");
  // A value of the wrong type must come back as an error text and not as an exception.
  m.tamper(out, json{{"moved", "x"}});
  EXPECT_EQ(m.undo(out), "invalid params: invalid type: string \"x\", expected a sequence");
  // Refused undos leave the entry applied, so it is not taken for one that was undone.
  EXPECT_EQ(m.status(out), "applied");
  EXPECT_TRUE(fs::is_empty(m.sim.file("/Library/LaunchDaemons")));
}

TEST(OnSimMac, RecycleCopiesMovesOnlyVerifiedCopies) {
  OnSimMac m;
  // Both files are 110 MiB of zeros, so the search finds them equal although their names and
  // folders differ.
  m.sparse("/Users/ann/Downloads/backup.dmg", 110 * MiB);
  m.sparse("/Users/ann/Documents/backup copy.dmg", 110 * MiB);
  // The search has to run first, since last_duplicates hands back what it found.
  ASSERT_TRUE(m.host.find_duplicates().has_value());
  auto groups = m.host.last_duplicates();
  ASSERT_TRUE(groups.has_value());
  ASSERT_EQ(groups->size(), 1u);
  // Which of the two files comes first is left open; the checks below use the paths from the
  // entries.
  const FileEntry keeper = groups->at(0).files.at(0);
  const FileEntry copy = groups->at(0).files.at(1);

  // Choosing every file of a group fails the fix as a whole, and neither file is moved.
  json both = m.apply("recycle_copies", json{{"items", {keeper.id, copy.id}}});
  EXPECT_FALSE(both["ok"].get<bool>()) << "a group keeps one copy";
  EXPECT_TRUE(m.exists(keeper.path) && m.exists(copy.path));

  json out = m.apply("recycle_copies", json{{"items", {copy.id}}});
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  EXPECT_FALSE(m.exists(copy.path));
  EXPECT_TRUE(m.exists(keeper.path));
  EXPECT_EQ(m.undo(out), "undone");
  EXPECT_TRUE(m.exists(copy.path));

  // A copy changed since the search stays where it is.
  { std::ofstream(m.sim.file(copy.path), std::ios::in | std::ios::out) << "edited"; }
  // Opening for both reading and writing does not truncate, so "edited" overwrites six bytes and
  // the length stays 110 MiB. The size alone therefore does not give the change away. The id still
  // comes from the earlier search, as no new one was run.
  json changed = m.apply("recycle_copies", json{{"items", {copy.id}}});
  EXPECT_FALSE(changed["ok"].get<bool>());
  EXPECT_TRUE(m.exists(copy.path));
}

TEST(OnSimMac, UninstallAppGoesToTheTrashAndComesBack) {
  OnSimMac m;
  auto apps = m.host.installed_apps();
  ASSERT_TRUE(apps.has_value());
  std::string id;
  for (const auto& a : *apps) {
    // The fix takes an id, so the app is looked up by its visible name first.
    if (a.name == "Notes Pro") id = a.id;
  }
  ASSERT_FALSE(id.empty());
  json out = m.apply("uninstall_app", json{{"items", {id}}});
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  EXPECT_FALSE(m.exists("/Applications/Notes Pro.app"));
  EXPECT_TRUE(m.exists("/Users/ann/.Trash/Notes Pro.app"));
  // Kept so that the true record can be put back after the edits below.
  json stored = m.rollback(out);

  // Paths edited in the journal never move the app anywhere else.
  for (const json& moved : {json{{"from", "/Users/ann/Library/LaunchAgents/x.app"}, {"to", "/Users/ann/.Trash/Notes Pro.app"}},
                            json{{"from", "/Applications/../Library/x.app"}, {"to", "/Users/ann/.Trash/Notes Pro.app"}},
                            json{{"from", "/Applications/Notes Pro.app"}, {"to", "/Users/ann/Documents/../.Trash/../x"}}}) {
    // In this record "from" is the app's old place and "to" its place in the Trash. The first two
    // cases change the old place, to a folder of start-up items and to a path that leaves
    // Applications through ".."; the third makes "to" climb out of the Trash.
    m.tamper(out, json{{"id", id}, {"moved", moved}});
    EXPECT_EQ(m.undo(out), "os error: can't put the app back there") << moved;
  }
  // A null "moved" records no move at all, so the answer is that there is no undo, not that the
  // place is refused.
  m.tamper(out, json{{"id", id}, {"moved", nullptr}});
  EXPECT_EQ(m.undo(out), "this change can't be undone");
  EXPECT_TRUE(m.exists("/Users/ann/.Trash/Notes Pro.app"));

  m.tamper(out, stored);
  // This works only because the refused attempts changed neither the app nor the entry's status.
  EXPECT_EQ(m.undo(out), "undone");
  // Looks at a file deep inside, to show that the bundle came back with its content.
  EXPECT_TRUE(m.exists("/Applications/Notes Pro.app/Contents/Info.plist"));
}

// A stand-in that changes the recorded answers of other tools before it
// answers itself, as the real tool changes what later calls see. `$out` is
// the folder of recorded answers.
void stateful_tool(const testsupport::SimMac& sim, const std::string& tool, const std::string& change) {
  std::string script = "#!/bin/sh\nroot=\"${0%" + tool + "}\"\nout=\"$root/.sim/out\"\n" + change +
                       "\nexec \"$root/.sim/standin\" " + tool + " \"$@\"\n";
  ASSERT_TRUE(kolvex::write_file_atomic(sim.file(tool), script).has_value());
  // The rewritten script has to be executable, or the host could not start it.
  fs::permissions(sim.file(tool), fs::perms::owner_all);
}

// launchctl keeps the overrides it is given, as the real one does.
void stateful_launchctl(const testsupport::SimMac& sim) {
  stateful_tool(sim, "/bin/launchctl", R"(case "$1" in
  enable|disable)
    label="${2##*/}"
    if [ "$1" = disable ]; then state=disabled; else state=enabled; fi
    f="$out/bin/launchctl/_default"
    grep -v "\"$label\" =>" "$f" | grep -v '^}' > "$f.new"
    printf '\t"%s" => %s\n}\n' "$label" "$state" >> "$f.new"
    mv "$f.new" "$f" ;;
esac)");
}

TEST(OnSimMac, DisableStartupItemsThroughLaunchctl) {
  OnSimMac m;
  stateful_launchctl(m.sim);
  auto before = m.host.startup_items();
  ASSERT_TRUE(before.has_value());
  json on = json::array();
  for (const auto& e : *before) {
    // Items that are already off are left out, so the undo has no reason to touch them.
    if (e.enabled) on.push_back(e.id);
  }
  ASSERT_FALSE(on.empty());
  json out = m.apply("disable_startup_items", json{{"items", on}});
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  auto after = m.host.startup_items();
  ASSERT_TRUE(after.has_value());
  for (const auto& e : *after) EXPECT_FALSE(e.enabled && on.contains(e.id)) << e.id;
  EXPECT_EQ(m.undo(out), "undone");
  // Compares the full lists, so an undo that also turned on an item that was off before would
  // fail.
  EXPECT_EQ(*m.host.startup_items(), *before);
}

TEST(OnSimMac, BlockNotificationsInChromePreferences) {
  OnSimMac m;
  const std::string prefs = "/Users/ann/Library/Application Support/Google/Chrome/Default/Preferences";
  // Reads the file again at each call, so every check sees what is on disk at that moment.
  auto setting = [&](const char* site) {
    return json::parse(*kolvex::read_file(m.sim.file(prefs)))["profile"]["content_settings"]["exceptions"]
                                                              ["notifications"][site]["setting"];
  };
  // An item id has three parts split by "|": the browser, the profile folder and the site pattern,
  // written as it is in the preferences.
  json out = m.apply("block_notifications", json{{"items", {"chrome|Default|https://news.example.com:443,*"}}});
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  // Chrome stores 1 for allow and 2 for block. The second site shows that only the chosen one
  // changes.
  EXPECT_EQ(setting("https://news.example.com:443,*"), 2);
  EXPECT_EQ(setting("https://prizes.example.net:443,*"), 1);
  EXPECT_EQ(m.undo(out), "undone");
  EXPECT_EQ(setting("https://news.example.com:443,*"), 1);

  // While Chrome runs nothing is changed.
  m.sim.record("/usr/bin/pgrep", {"-x", "Google Chrome"}, "812\n");
  // pgrep now prints a process number, which makes Chrome count as running. The site is back at 1
  // after the undo, so an unwanted write would show as 2.
  json open = m.apply("block_notifications", json{{"items", {"chrome|Default|https://news.example.com:443,*"}}});
  EXPECT_FALSE(open["ok"].get<bool>());
  EXPECT_EQ(setting("https://news.example.com:443,*"), 1);
}

// Firefox's permissions.sqlite as Firefox writes it: allowed notifications
// are rows of type desktop-notification with permission 1.
void exec_sql(sqlite3* db, const std::string& sql) {
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

// Opens its own connection for each call, so it sees only what has been committed to the file.
// Origins are the keys, so two rows for one origin would show as one.
std::map<std::string, int> notification_rows(const std::string& file) {
  sqlite3* db = nullptr;
  std::map<std::string, int> out;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT origin, permission FROM moz_perms WHERE type = 'desktop-notification'", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = sqlite3_column_int(st, 1);
    }
    sqlite3_finalize(st);
  }
  // Runs after a failed open as well, because SQLite usually hands out a handle then too, and that
  // has to be closed.
  sqlite3_close(db);
  return out;
}

TEST(OnSimMac, BlockNotificationsInFirefoxPermissions) {
  OnSimMac m;
  const std::string dir = m.sim.file("/Users/ann/Library/Application Support/Firefox/Profiles/k3x9.default-release");
  // The folder's name, k3x9.default-release, is the profile part of the item ids below.
  fs::create_directories(dir);
  const std::string file = dir + "/permissions.sqlite";
  // The second origin would end the statement if it were pasted into SQL.
  const std::string hostile = "https://x.example'); DELETE FROM moz_perms; --";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  exec_sql(db, "CREATE TABLE moz_perms (id INTEGER PRIMARY KEY, origin TEXT, type TEXT, permission INTEGER, "
               "expireType INTEGER, expireTime INTEGER, modificationTime INTEGER)");
  // The doubled quote in the second row is SQL's way to write one quote, so the stored origin
  // equals hostile exactly.
  exec_sql(db, "INSERT INTO moz_perms (origin, type, permission, expireType, expireTime, modificationTime) VALUES "
               "('https://deals.example', 'desktop-notification', 1, 0, 0, 1700000000000), "
               "('https://x.example''); DELETE FROM moz_perms; --', 'desktop-notification', 1, 0, 0, 1700000000000), "
               "('https://mail.example', 'desktop-notification', 1, 0, 0, 1700000000000)");
  // Closed before the fix runs, so the test itself holds no lock on the file.
  sqlite3_close(db);
  const auto before = notification_rows(file);

  json items = {"firefox|k3x9.default-release|https://deals.example", "firefox|k3x9.default-release|" + hostile};
  json out = m.apply("block_notifications", json{{"items", items}});
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  // Permission 2 means deny in Firefox. The comparison covers the whole map: the hostile origin
  // was matched as plain text, and the third site is neither changed nor deleted.
  EXPECT_EQ(notification_rows(file), (std::map<std::string, int>{
                                         {"https://deals.example", 2}, {hostile, 2}, {"https://mail.example", 1}}));
  EXPECT_EQ(m.undo(out), "undone");
  EXPECT_EQ(notification_rows(file), before);
}

TEST(OnSimMac, BlockExtensionsIsRefusedOnTheMac) {
  OnSimMac m;
  json out = m.apply("block_extensions", json{{"items", {"chrome|hkjkdaenlmbpalfdlamcbaofmbcdgfop"}}});
  EXPECT_FALSE(out["ok"].get<bool>());
  // The refusal still leaves an entry in the journal, so the history shows that the fix was tried.
  EXPECT_EQ(m.last_status(), "failed");
}

TEST(OnSimMac, UsePublicDnsAndBack) {
  OnSimMac m;
  json out = m.apply("use_public_dns", json::object());
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  // The step stores the earlier DNS settings by adapter, and the undo works from this list.
  json previous = m.rollback(out)["previous"];
  ASSERT_FALSE(previous.empty());
  // Either server will do, since the test does not fix which of the two the fix picks.
  EXPECT_TRUE(m.called({"/usr/sbin/networksetup", "-setdnsservers", previous[0]["adapter"], "1.1.1.1"}) ||
              m.called({"/usr/sbin/networksetup", "-setdnsservers", previous[0]["adapter"], "8.8.8.8"}));
  // The fix has already called -setdnsservers for this adapter, so called() would be true without
  // any undo. Only calls from this index on count as the restore.
  auto calls_before_undo = m.sim.calls().size();
  EXPECT_EQ(m.undo(out), "undone");
  auto calls = m.sim.calls();
  ASSERT_GT(calls.size(), calls_before_undo);
  bool restored = false;
  for (std::size_t i = calls_before_undo; i < calls.size(); ++i) {
    // The size check guards the reads of arguments 1 and 2.
    restored = restored || (calls[i].size() > 2 && calls[i][1] == "-setdnsservers" && calls[i][2] == previous[0]["adapter"]);
  }
  EXPECT_TRUE(restored);
}

// Fixes without undo whose Host operations run a tool on the Mac.
TEST(OnSimMac, OneStepFixesRunTheirTool) {
  // One recipe and the tool call that proves it ran. Where only the path is given, any arguments
  // will do.
  struct Case {
    const char* recipe;
    std::vector<std::string> call;  // the start of a call that must be made
  };
  const Case cases[] = {
      {"flush_dns", {"/usr/bin/dscacheutil", "-flushcache"}},
      {"restart_shell", {"/usr/bin/killall", "Dock"}},
      {"reset_open_with",
       {"/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister"}},
      {"rebuild_search_index", {"/usr/bin/mdutil"}},
      {"reset_font_cache", {"/usr/bin/atsutil"}},
      {"renew_ip", {"/usr/sbin/ipconfig", "set"}},
      {"restart_adapter", {"/usr/sbin/networksetup", "-setnetworkserviceenabled"}},
  };
  for (const auto& c : cases) {
    // A new fixture for each recipe, so a call made by one cannot satisfy the check for the next.
    OnSimMac m;
    json out = m.apply(c.recipe, json::object());
    EXPECT_TRUE(out["ok"].get<bool>()) << c.recipe << " " << out;
    EXPECT_FALSE(out["undoable"].get<bool>()) << c.recipe;
    EXPECT_TRUE(m.called(c.call)) << c.recipe;
    // The outcome says that the fix is not undoable; asking anyway has to fail with the same
    // message for each recipe.
    EXPECT_EQ(m.undo(out), "this change can't be undone") << c.recipe;
  }
}

TEST(OnSimMac, FixesTheMacDoesNotHaveFailWithoutChanges) {
  for (const char* recipe : {"restart_audio", "reset_windows_update", "reset_network", "reset_store"}) {
    OnSimMac m;
    json out = m.apply(recipe, json::object());
    EXPECT_FALSE(out["ok"].get<bool>()) << recipe;
    EXPECT_EQ(m.last_status(), "failed") << recipe;
    // The refusal comes before any tool is started, which is what shows that nothing was changed.
    EXPECT_TRUE(m.sim.calls().empty()) << recipe;
  }
}

TEST(OnSimMac, TurnOnAdapterEnablesTheDisabledServiceAndUndoTurnsItOff) {
  OnSimMac m;
  // A recorded answer is a file named after the arguments, in a folder named after the tool, so
  // the text can be read, edited and recorded again.
  std::string order = *kolvex::read_file(m.sim.file("/.sim/out/usr/sbin/networksetup/-listnetworkserviceorder"));
  // networksetup marks a disabled service with (*) in place of its number. The 9 is the length of
  // "(1) Wi-Fi"; if that text were missing, find would return npos and replace would throw.
  order.replace(order.find("(1) Wi-Fi"), 9, "(*) Wi-Fi");
  m.sim.record("/usr/sbin/networksetup", {"-listnetworkserviceorder"}, order);
  json out = m.apply("turn_on_adapter", json::object());
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  // Only the services the fix turned on are stored, so the undo does not switch off any that were
  // on before.
  EXPECT_EQ(m.rollback(out), json::parse(R"({"enabled":["Wi-Fi"]})"));
  EXPECT_TRUE(m.called({"/usr/sbin/networksetup", "-setnetworkserviceenabled", "Wi-Fi", "on"}));
  // No "off" call may exist yet, or the check after the undo would prove nothing.
  EXPECT_FALSE(m.called({"/usr/sbin/networksetup", "-setnetworkserviceenabled", "Wi-Fi", "off"}));
  EXPECT_EQ(m.undo(out), "undone");
  EXPECT_TRUE(m.called({"/usr/sbin/networksetup", "-setnetworkserviceenabled", "Wi-Fi", "off"}));
}

TEST(OnSimMac, ClearPrintQueueCancelsTheJobsAndEnablesThePrinter) {
  OnSimMac m;
  // Two waiting jobs, which is where the count of 2 in the stored step comes from.
  m.sim.record("/usr/bin/lpstat", {"-o"},
               "Office_Jet-12           ann             48128   Tue Dec 15 09:12:44 2026\n"
               "Office_Jet-13           ann              2048   Tue Dec 15 09:13:02 2026\n");
  m.sim.record("/usr/bin/lpstat", {"-p"},
               "printer Office_Jet disabled since Tue Dec 15 09:12:50 2026 -\n\tPaused\n");
  m.sim.record("/usr/bin/lpstat", {"-d"}, "system default destination: Office_Jet\n");
  m.sim.record_default("/usr/bin/cancel", "");
  m.sim.record_default("/usr/sbin/cupsenable", "");
  // Cancelling with -a empties the recorded job list, so lpstat -o then prints nothing.
  stateful_tool(m.sim, "/usr/bin/cancel", R"([ "$1" = -a ] && : > "$out/usr/bin/lpstat/-o")");
  // Replaces the "disabled" line with an "enabled" one for the printer named in the first
  // argument. Without these two scripts a look at the queue after the fix would still find the old
  // trouble.
  stateful_tool(m.sim, "/usr/sbin/cupsenable",
                R"(printf 'printer %s is idle.  enabled since Tue Dec 15 09:20:00 2026\n' "$1" > "$out/usr/bin/lpstat/-p")");
  json out = m.apply("clear_print_queue", json::object());
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  EXPECT_TRUE(out["checked"].get<bool>());
  // The step stores a count and not the jobs, so there is nothing to bring them back from.
  EXPECT_EQ(m.rollback(out), json::parse(R"({"removed":2})"));
  EXPECT_TRUE(m.called({"/usr/sbin/cupsenable", "Office_Jet"}));
  EXPECT_EQ(m.undo(out), "this change can't be undone");
}

TEST(OnSimMac, SoundOnRaisesTheVolumeAndUndoPutsItBack) {
  OnSimMac m;
  // The file name is the argument text itself, spaces included.
  const std::string settings = "/.sim/out/usr/bin/osascript/-e get volume settings";
  ASSERT_TRUE(kolvex::write_file_atomic(m.sim.file(settings),
                                        "output volume:3, input volume:75, alert volume:100, output muted:true\n"));
  stateful_tool(m.sim, "/usr/bin/osascript", R"(case "$2" in "set volume output volume "*)
  v=$(printf '%s\n' "$2" | sed -n 's/^set volume output volume \([0-9]*\)$/\1/p')
  case "$2" in *"with output muted"*) muted=true ;; *) muted=false ;; esac
  printf 'output volume:%s, input volume:75, alert volume:100, output muted:%s\n' "$v" "$muted" > "$out/usr/bin/osascript/-e get volume settings"
  exit 0 ;;
esac)");
  auto read = [&] { return *kolvex::read_file(m.sim.file(settings)); };
  json out = m.apply("sound_on", json::object());
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  // From 3 and muted to 50 and audible. The input and alert levels are constants in the script
  // above, so their match says nothing about the fix.
  EXPECT_EQ(read(), "output volume:50, input volume:75, alert volume:100, output muted:false\n");
  EXPECT_EQ(m.undo(out), "undone");
  // Both the level and the mute have to return; restoring only the volume would leave muted:false.
  EXPECT_EQ(read(), "output volume:3, input volume:75, alert volume:100, output muted:true\n");
}

// Two sound outputs as Core Audio lists them; the default one can change.
class TwoOutputs final : public AudioHardware {
 public:
  // The interface's setter is const, so the field has to be mutable to record the switch.
  mutable std::uint32_t current = 1;
  std::expected<std::uint32_t, AudioStatus> default_output() const override { return current; }
  std::expected<std::vector<std::uint32_t>, DeviceError> devices() const override {
    return std::vector<std::uint32_t>{1, 2};
  }
  // Core Audio gives the size of a device's list of output streams; a size above zero means that
  // the device can play sound.
  std::expected<std::uint32_t, AudioStatus> output_streams_size(std::uint32_t) const override { return 8; }
  std::expected<std::uint32_t, AudioStatus> transport_type(std::uint32_t) const override { return 0; }
  // Anything other than uid gets the readable name. The fix is given the uid, the switch is made
  // by number, and the message to the user carries the name, so the three must belong to the same
  // device.
  std::expected<std::string, AudioStatus> text(std::uint32_t device, AudioText which) const override {
    if (which == AudioText::uid) return device == 1 ? "BuiltInSpeakerDevice" : "AppleUSBAudioEngine:Headset:1";
    return device == 1 ? "MacBook Pro Speakers" : "USB Headset";
  }
  // Zero is Core Audio's status for success.
  AudioStatus set_default_output(std::uint32_t device) const override {
    current = device;
    return 0;
  }
};

TEST(OnSimMac, SoundDeviceSwitchesTheOutputAndBack) {
  // Shared with the host, so the test can read the current device after each step.
  auto outputs = std::make_shared<TwoOutputs>();
  // OnSimMac builds its host with a fixed configuration, and the audio hardware has to be in place
  // before the host exists, so the parts are put together by hand here.
  MacHostConfig config = no_superuser();
  config.audio = outputs;
  testsupport::SimMac sim;
  test::TempDir data;
  MacHost host(sim.runner(), sim.paths(), config);
  auto journal = open_journal(data.path(), host);
  json fix = {{"finding_id", "f"}, {"recipe_id", "sound_device"},
              {"params", {{"device", {"AppleUSBAudioEngine:Headset:1"}}}}};
  auto r = apply_fixes(json{{"fixes", json::array({fix})}}, host, journal);
  ASSERT_TRUE(r.has_value());
  json out = json::parse(r->dump())["outcomes"][0];
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  // The device is reported by name although it was asked for by uid.
  EXPECT_EQ(out["changed"], json{"action.repair.sound_device:USB Headset"});
  EXPECT_EQ(outputs->current, 2u);
  ASSERT_TRUE(undo_fix(json{{"id", out["entry_id"]}}, host, journal).has_value());
  EXPECT_EQ(outputs->current, 1u);
}

TEST(OnSimMac, CloseAppsAsksTheProgramByArgumentOnly) {
  OnSimMac m;
  // Columns are processor share, memory and program path; the app's name has to be found from a
  // path that contains a space.
  m.sim.record("/bin/ps", {"-Ao", "pcpu=,rss=,comm="},
               "  0.0   1904 /sbin/launchd\n"
               " 96.5 912384 /Applications/Photo Booth.app/Contents/MacOS/Photo Booth\n"
               "  1.2  40960 /System/Library/CoreServices/Finder.app/Contents/MacOS/Finder\n");
  // The script text is constant and the name arrives as item 1 of argv, so nothing in a name can
  // become part of the script.
  const std::vector<std::string> quit = {"-e", "on run argv", "-e", "quit app (item 1 of argv)", "-e", "end run",
                                         "Photo Booth"};
  m.sim.record("/usr/bin/osascript", quit, "");
  json out = m.apply("close_apps", json{{"items", {"Photo Booth"}}});
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  EXPECT_EQ(out["changed"], json{"action.apps_close.item:Photo Booth"});
  std::vector<std::string> call = {"/usr/bin/osascript"};
  call.insert(call.end(), quit.begin(), quit.end());
  EXPECT_TRUE(m.called(call));
  // A name with a quote and a script command in it fails as an item; it matches no program in the
  // list above.
  json bad = m.apply("close_apps", json{{"items", {"Finder\" & do shell script \"x"}}});
  EXPECT_FALSE(bad["ok"].get<bool>());
  EXPECT_EQ(m.undo(out), "this change can't be undone");
}

TEST(OnSimMac, UpdateAppsUpgradesThroughHomebrew) {
  OnSimMac m;
  const std::string brew = "/opt/homebrew/bin/brew";
  fs::create_directories(fs::path(m.sim.file(brew)).parent_path());
  const std::string outdated =
      R"({"formulae":[],"casks":[{"name":"firefox","installed_versions":["120.0"],"current_version":"121.0"}]})"
      "\n";
  m.sim.record(brew, {"outdated", "--cask", "--json=v2"}, outdated);
  // The same question for one cask is recorded as well. The "--" ends the options, so a name that
  // starts with a dash would not be read as one.
  m.sim.record(brew, {"outdated", "--cask", "--json=v2", "--", "firefox"}, outdated);
  m.sim.record(brew, {"upgrade", "--cask", "--", "firefox"}, "==> Upgrading 1 outdated package:\nfirefox 120.0 -> 121.0\n");
  // After the upgrade Homebrew offers nothing more.
  stateful_tool(m.sim, brew, R"(if [ "$1" = upgrade ]; then
  for f in "$out/opt/homebrew/bin/brew/outdated"*; do printf '{"formulae":[],"casks":[]}\n' > "$f"; done
fi)");
  // The id is the source and the cask name joined by a dot; brew itself is given "firefox" only.
  // The script's outdated* pattern covers both recorded answers, so after the upgrade neither
  // question lists firefox any more.
  json out = m.apply("update_apps", json{{"items", {"brew.firefox"}}});
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  EXPECT_EQ(out["changed"], json{"action.apps_update.item:firefox"});
  // Empty because the cask is gone from the outdated list; one still listed would mean that the
  // upgrade had not taken effect.
  EXPECT_EQ(out["not_done"], json::array());
  EXPECT_TRUE(m.called({brew, "upgrade", "--cask", "--", "firefox"}));
  EXPECT_EQ(m.undo(out), "this change can't be undone");
}

TEST(OnSimMac, ClearProxyTurnsTheWebProxyOffAndBackOn) {
  OnSimMac m;
  // The proxy's state is held in two recorded answers, this one and scutil's. The test sets both
  // to on, and the script below keeps them in step.
  const std::string web = "/.sim/out/usr/sbin/networksetup/-getwebproxy Wi-Fi";
  const std::string scutil = "/.sim/out/usr/sbin/scutil/--proxy";
  std::string proxy = *kolvex::read_file(m.sim.file(scutil));
  // The 14 is the length of "HTTPEnable : 0". The HTTPS line reads HTTPSEnable, so it does not
  // match and stays as it was.
  proxy.replace(proxy.find("HTTPEnable : 0"), 14, "HTTPEnable : 1");
  ASSERT_TRUE(kolvex::write_file_atomic(m.sim.file(scutil), proxy).has_value());
  ASSERT_TRUE(kolvex::write_file_atomic(m.sim.file(web), "Enabled: Yes\nServer: proxy.example.com\nPort: 8080\n"
                                                         "Authenticated Proxy Enabled: 0\n").has_value());
  // networksetup changes what scutil and its own getter report.
  stateful_tool(m.sim, "/usr/sbin/networksetup", R"(if [ "$1" = -setwebproxystate ] && [ "$2" = Wi-Fi ]; then
  if [ "$3" = off ]; then from='1'; to='0'; word=No; else from='0'; to='1'; word=Yes; fi
  sed -i "s/HTTPEnable : $from/HTTPEnable : $to/" "$out/usr/sbin/scutil/--proxy"
  sed -i "s/^Enabled: .*/Enabled: $word/" "$out/usr/sbin/networksetup/-getwebproxy Wi-Fi"
fi)");
  json out = m.apply("clear_proxy", json::object());
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  // Only the switch is stored. The server and port are left in place by turning the proxy off, so
  // turning it on again is enough.
  EXPECT_EQ(m.rollback(out), json::parse(R"({"was_enabled":true})"));
  EXPECT_NE(kolvex::read_file(m.sim.file(scutil))->find("HTTPEnable : 0"), std::string::npos);
  EXPECT_EQ(m.undo(out), "undone");
  EXPECT_NE(kolvex::read_file(m.sim.file(scutil))->find("HTTPEnable : 1"), std::string::npos);
  // Only the undo asks for "on", so this call is proof of it even though the whole history is
  // searched.
  EXPECT_TRUE(m.called({"/usr/sbin/networksetup", "-setwebproxystate", "Wi-Fi", "on"}));
}

TEST(OnSimMac, FreeDiskSpaceEmptiesTheCrashReportsAndCannotBeUndone) {
  OnSimMac m;
  const std::string report = "/Users/ann/Library/Logs/DiagnosticReports/Notes Pro-2026-12-01-101010.ips";
  ASSERT_TRUE(kolvex::write_file_atomic(m.sim.file(report), std::string(5000, 'x')).has_value());
  // Only reports of some age are junk.
  fs::last_write_time(m.sim.file(report), fs::file_time_type::clock::now() - std::chrono::hours(24 * 60));
  // The report's time was set back by 24 * 60 hours, which is 60 days, to make it old enough to be
  // removed.
  json out = m.apply("free_disk_space", json{{"areas", {"crash_dumps"}}});
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  EXPECT_FALSE(m.exists(report));
  // At least and not exactly 5000, since the area may hold other files that are counted as well.
  EXPECT_GE(out["freed_bytes"].get<std::uint64_t>(), 5000u);
  EXPECT_FALSE(out["undoable"].get<bool>());
  EXPECT_EQ(m.undo(out), "this change can't be undone");
}

TEST(OnSimMac, NetworkFixesThatFindNothingToChange) {
  for (const char* recipe : {"clear_proxy", "restart_bluetooth"}) {
    OnSimMac m;
    json out = m.apply(recipe, json::object());
    EXPECT_TRUE(out["ok"].get<bool>()) << recipe << " " << out;
    // Having nothing to change still counts as success. Whether such a fix offers an undo is left
    // open, but an undo that is offered has to work.
    if (out["undoable"].get<bool>()) {
      EXPECT_EQ(m.undo(out), "undone") << recipe;
    }
  }
}

}  // namespace
}  // namespace kolvex::actions
