// Runs fixes against a data folder and can kill itself at a chosen point:
// after the k-th commit on journal.db, or right after a change reached the
// computer inside an action's apply or undo, or when verify reads it back.
// Or it quits there, as the program's quit does: the main thread lets no new
// step begin, waits briefly for the step in hand and ends the process with
// status 0. The crash tests start it as a real process and look at what it
// leaves behind.
//
//   kolvex_fix_child <data_dir> <mode> <kill_at_commit>
//                    <none|apply|verify|undo|quit_in_apply|quit_in_undo>
//
// Modes: "fix" disables two startup items and undoes that; "not_taking" is
// the same fix on a computer that turns the items straight back on, so
// verify answers false; "clean" frees disk space, which has no undo;
// "recover" runs the start-up recovery; "once" applies the fix only, after
// writing a line to standard output, so that a caller can kill it at a
// moment of its choosing (KOLVEX_FIX_CHILD_DELAY_US slows every read of the
// items, as reading a real computer's state is slower than a file here).
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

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

// Once a quit is asked for, the step's own row is the last commit: the
// thread that runs the fix waits before any other until the process is
// gone, as it may when the quit ends it at once, so what is left is the
// same on every run.
std::atomic<bool> g_quitting{false};
std::atomic<int> g_commits_since_quit{0};

int hold_after_the_step(void*) {
  if (g_quitting && ++g_commits_since_quit > 1)
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kolvex::actions;
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: kolvex_fix_child <data_dir> <mode> <k> <none|apply|verify|undo|quit_in_apply|quit_in_undo>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::string mode = argv[2];
  g_kill_at = std::atoi(argv[3]);
  const std::string kill_in = argv[4];

  const char* delay_text = std::getenv("KOLVEX_FIX_CHILD_DELAY_US");
  const auto delay = std::chrono::microseconds(delay_text ? std::atoi(delay_text) : 0);
  const auto startup = dir / "startup.json";
  bool changed = false;

  // A quit asked for from the thread that runs the fix, at the moment of a
  // change; the main thread carries it out.
  std::mutex quit_mutex;
  std::condition_variable quit_changed;
  bool quit_asked = false, finished = false;
  int status = 0;
  StepGuard* guard = nullptr;

  kolvex::testsupport::FakeHost host;
  test::use_startup_file(host, startup, [&](const std::string& id, bool enabled) {
    if ((kill_in == "apply" && !enabled) || (kill_in == "undo" && enabled)) raise(SIGKILL);
    if ((kill_in == "quit_in_apply" && !enabled) || (kill_in == "quit_in_undo" && enabled)) {
      {
        std::lock_guard lock(quit_mutex);
        quit_asked = true;
        g_quitting = true;
      }
      quit_changed.notify_all();
      // The quit comes between this change and its row.
      guard->wait_for_the_end(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    }
    if (!enabled) changed = true;
    if (mode == "not_taking" && !enabled) {
      auto entries = test::read_startup_file(startup);
      for (auto& e : entries) {
        if (e["id"] == id) e["enabled"] = true;
      }
      test::write_startup_file(startup, entries);
    }
  });
  auto read_items = host.on_startup_items;
  host.on_startup_items = [&, read_items]() {
    if (kill_in == "verify" && changed) raise(SIGKILL);
    std::this_thread::sleep_for(delay);
    return read_items();
  };

  auto db = JournalDb::open(dir);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().c_str());
    return 3;
  }
  sqlite3_wal_hook((*db)->native_handle(), count_commit, nullptr);
  sqlite3_commit_hook((*db)->native_handle(), hold_after_the_step, nullptr);
  guard = &(*db)->steps();

  if (mode == "recover") {
    recover_interrupted_fixes(**db, host);
    return 0;
  }
  Journal journal(std::move(*db));
  auto body = [&]() -> int {
    std::vector<FixRequest> requests;
    if (mode == "clean") {
      requests.push_back({"f1", "free_disk_space", {{"areas", {"user_temp"}}}});
    } else {
      requests.push_back({"f1", "disable_startup_items", {{"items", {"a", "b"}}}});
    }
    if (mode == "once") {
      std::puts("go");
      std::fflush(stdout);
    }
    auto report = run_fixes(host, journal, requests);
    if (!report || report->outcomes.size() != 1) return 4;
    if (report->outcomes[0].ok != (mode != "not_taking")) return 4;
    if (mode == "fix") {
      if (auto r = undo_entry(journal, host, *report->outcomes[0].entry_id); !r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 5;
      }
    }
    return 0;
  };
  std::thread worker([&] {
    const int s = body();
    std::lock_guard lock(quit_mutex);
    status = s;
    finished = true;
    quit_changed.notify_all();
  });
  std::unique_lock lock(quit_mutex);
  quit_changed.wait(lock, [&] { return quit_asked || finished; });
  if (finished) {
    lock.unlock();
    worker.join();
    return status;
  }
  lock.unlock();
  // As the program ends: the step in hand gets its row, nothing else of the
  // fix is waited for.
  guard->stop();
  const bool idle = guard->wait_idle(std::chrono::steady_clock::now() + std::chrono::seconds(2));
  std::fflush(nullptr);
  ::_exit(idle ? 0 : 6);
}
