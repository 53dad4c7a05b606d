// Runs fixes against a data folder and can kill itself at a chosen point:
// after the k-th commit on journal.db, or right after a change reached the
// computer inside an action's apply or undo. The crash tests start it as a
// real process and look at what it leaves behind.
//
//   kolvex_fix_child <data_dir> <fix|clean|recover> <kill_at_commit> <none|apply|undo>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <kolvex/actions/history.hpp>
#include <kolvex/actions/journal.hpp>
#include <kolvex/actions/runner.hpp>

#include "file_host.hpp"

namespace {

int g_commits = 0;
int g_kill_at = 0;

int count_commit(void*, sqlite3*, const char*, int) {
  if (++g_commits == g_kill_at) raise(SIGKILL);
  return SQLITE_OK;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kolvex::actions;
  if (argc != 5) {
    std::fprintf(stderr, "usage: kolvex_fix_child <data_dir> <fix|clean|recover> <k> <none|apply|undo>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::string mode = argv[2];
  g_kill_at = std::atoi(argv[3]);
  const std::string kill_in = argv[4];

  kolvex::testsupport::FakeHost host;
  test::use_startup_file(host, dir / "startup.json", [&](const std::string&, bool enabled) {
    if ((kill_in == "apply" && !enabled) || (kill_in == "undo" && enabled)) raise(SIGKILL);
  });

  auto db = JournalDb::open(dir);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().c_str());
    return 3;
  }
  sqlite3_wal_hook((*db)->native_handle(), count_commit, nullptr);

  if (mode == "recover") {
    recover_interrupted_fixes(**db, host);
    return 0;
  }
  Journal journal(std::move(*db));
  std::vector<FixRequest> requests;
  if (mode == "fix") {
    requests.push_back({"f1", "disable_startup_items", {{"items", {"a", "b"}}}});
  } else {
    requests.push_back({"f1", "free_disk_space", {{"areas", {"user_temp"}}}});
  }
  auto report = run_fixes(host, journal, requests);
  if (!report || report->outcomes.size() != 1 || !report->outcomes[0].ok) return 4;
  if (mode == "fix") {
    if (auto r = undo_entry(journal, host, *report->outcomes[0].entry_id); !r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 5;
    }
  }
  return 0;
}
