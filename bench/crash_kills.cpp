// Kills a real fix run at random moments and counts the runs after which,
// once the next start's recovery has run, a change stayed on the computer
// with nothing in the journal to undo it.
//
//   crash_kills [runs=200] [read_delay_us=3000]
//
// The helper process disables two startup items kept in a file; each read of
// them is slowed by read_delay_us so that verify, like a real one, is a fair
// share of the run. A kill lands uniformly within the run's usual length.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <kolvex/actions/journal.hpp>

#include "file_host.hpp"
#include "support.hpp"

namespace {

using namespace kolvex::actions;
using Clock = std::chrono::steady_clock;

struct Child {
  pid_t pid = -1;
  Clock::time_point started;
};

// Starts the helper in "once" mode and waits for its line saying the fix
// starts now.
Child start(const std::filesystem::path& dir) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl(KOLVEX_FIX_CHILD, KOLVEX_FIX_CHILD, dir.c_str(), "once", "0", "none", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[8];
  (void)!read(fds[0], buf, sizeof buf);
  close(fds[0]);
  return {pid, Clock::now()};
}

// True when it ended by itself with status 0.
bool finished(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void fresh(const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  test::write_startup_file(dir / "startup.json", nlohmann::json::parse(R"([{"id":"a","name":"Alpha","enabled":true},
                                                                           {"id":"b","name":"Beta","enabled":true}])"));
  (void)JournalDb::open(dir);
}

// A change without undo data whose entry has no row was stopped between the
// change and the commit of its row; one with rows was lost later.
enum class Verdict { consistent, change_without_row, change_with_rows, entry_without_change };

Verdict after_recovery(const std::filesystem::path& dir) {
  kolvex::testsupport::FakeHost host;
  test::use_startup_file(host, dir / "startup.json");
  auto journal = open_journal(dir, host);
  if (!journal) std::abort();
  auto ids = journal->conn->recent_entry_ids();
  bool applied = false;
  bool rows = false;
  if (ids && !ids->empty()) {
    auto entry = journal->conn->load_entry(ids->front());
    applied = entry && entry->status == EntryStatus::applied;
    rows = entry && !entry->steps.empty();
  }
  auto states = test::startup_states(dir / "startup.json");
  bool changed = !states["a"].get<bool>() || !states["b"].get<bool>();
  if (changed && !applied) return rows ? Verdict::change_with_rows : Verdict::change_without_row;
  if (!changed && applied) return Verdict::entry_without_change;
  return Verdict::consistent;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string delay = argc > 2 ? argv[2] : "3000";
  setenv("KOLVEX_FIX_CHILD_DELAY_US", delay.c_str(), 1);
  kolvex::actions::test::TempDir tmp;
  const auto dir = tmp.path() / "data";

  // The run's length, from its first line to its end: the median of a few
  // whole runs.
  std::vector<Clock::duration> lengths;
  for (int i = 0; i < 7; ++i) {
    fresh(dir);
    Child c = start(dir);
    if (!finished(c.pid)) {
      std::fprintf(stderr, "the helper failed\n");
      return 1;
    }
    lengths.push_back(Clock::now() - c.started);
    if (after_recovery(dir) != Verdict::consistent) {
      std::fprintf(stderr, "an unkilled run left the journal wrong\n");
      return 1;
    }
  }
  std::sort(lengths.begin(), lengths.end());
  const Clock::duration longest = lengths[lengths.size() / 2];

  std::mt19937_64 rng(std::random_device{}());
  std::uniform_int_distribution<long long> when(0, std::chrono::duration_cast<std::chrono::microseconds>(longest).count());
  int killed = 0, lost_early = 0, lost_late = 0, phantom = 0;
  for (int i = 0; i < runs; ++i) {
    fresh(dir);
    Child c = start(dir);
    std::this_thread::sleep_until(c.started + std::chrono::microseconds(when(rng)));
    kill(c.pid, SIGKILL);
    if (!finished(c.pid)) ++killed;
    switch (after_recovery(dir)) {
      case Verdict::change_without_row: ++lost_early; break;
      case Verdict::change_with_rows: ++lost_late; break;
      case Verdict::entry_without_change: ++phantom; break;
      case Verdict::consistent: break;
    }
  }
  std::printf("run length %.1f ms, %d runs, %d killed before the end\n",
              std::chrono::duration<double, std::milli>(longest).count(), runs, killed);
  const int lost = lost_early + lost_late;
  std::printf("change left with nothing to undo: %d (%.1f%% of kills); %d before its row was committed, %d after\n",
              lost, killed ? 100.0 * lost / killed : 0.0, lost_early, lost_late);
  std::printf("applied entry without its change: %d\n", phantom);
  return 0;
}
