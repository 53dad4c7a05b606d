// Applying and undoing fixes through the journal, side by side with the
// sqlite3 command-line tool running the same statements with the same
// pragmas on the same kind of folder. Both pay one full sync per commit, so
// the ratio shows what the fix engine adds on top of the database.
//
//   journal_bench                         Google Benchmark's table
//   journal_bench --fixes=N <dir>         N apply+undo of each recipe, for
//                                         counting syncs with strace -f -c
//   journal_bench --cli-script=N <file>   the peer's script for N fixes
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <kolvex/actions/history.hpp>
#include <kolvex/actions/journal.hpp>
#include <kolvex/actions/runner.hpp>
#include <kolvex/testsupport/fake_host.hpp>

extern char** environ;

namespace {

using namespace kolvex::actions;
using namespace kolvex::platform;
using kolvex::testsupport::FakeHost;

const char* kRecipes[] = {"flush_dns", "free_disk_space"};

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kolvex-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

void script(FakeHost& host) {
  host.on_flush_dns_cache = []() -> HostResult<void> { return {}; };
  host.on_clean_junk = [](JunkKind) -> HostResult<CleanResult> { return CleanResult{4096, 1}; };
}

FixRequest request(int which) {
  if (which == 0) return {"f", "flush_dns", nullptr};
  return {"f", "free_disk_space", nlohmann::json{{"areas", {"user_temp"}}}};
}

// One fix applied, then the owner's undo (neither recipe can be undone, so
// the undo reads the entry and stops at the action's answer).
bool apply_and_undo(Journal& journal, FakeHost& host, int which) {
  auto report = run_fixes(host, journal, {request(which)});
  if (!report || !report->outcomes[0].ok) return false;
  (void)undo_entry(journal, host, *report->outcomes[0].entry_id);
  return true;
}

void BM_FixEngine(benchmark::State& state) {
  TempDir dir;
  FakeHost host;
  script(host);
  auto journal = open_journal(dir.path, host);
  const int which = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!apply_and_undo(*journal, host, which)) state.SkipWithError("fix failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kRecipes[which]);
}
BENCHMARK(BM_FixEngine)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

std::string sql_text(std::string_view s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The statements the journal runs for one apply and one undo, with the
// values inlined; the entry id is the newest row.
std::string cli_fix(int which) {
  const std::string title = std::string("recipe.") + kRecipes[which];
  const std::string action = which == 0 ? "network.flush_dns" : "disk.clean";
  const std::string rollback = which == 0 ? "{}" : "{\"freed_bytes\":4096}";
  const std::string id = "(SELECT MAX(id) FROM entries)";
  std::string s;
  s += "INSERT INTO entries (created_at, title_key, status) VALUES (1700000000, " + sql_text(title) + ", 'applying');\n";
  s += "INSERT INTO steps (entry_id, idx, action_id, rollback) VALUES (" + id + ", (SELECT COUNT(*) FROM steps WHERE entry_id = " +
       id + "), " + sql_text(action) + ", " + sql_text(rollback) + ");\n";
  s += "UPDATE entries SET status = 'applied' WHERE id = " + id + ";\n";
  for (int read = 0; read < 2; ++read) {  // read back for the outcome, then for the undo
    s += "SELECT created_at, title_key, status FROM entries WHERE id = " + id + ";\n";
    s += "SELECT action_id, rollback, undone FROM steps WHERE entry_id = " + id + " ORDER BY idx;\n";
  }
  return s;
}

std::string cli_script(int fixes_per_recipe, int which) {
  std::string s = ".output /dev/null\n";
  s += std::string(kJournalPragmas) + "\nPRAGMA foreign_keys=ON;\n" + std::string(kJournalSchema);
  for (int i = 0; i < fixes_per_recipe; ++i) s += cli_fix(which);
  return s;
}

int run_cli(const std::filesystem::path& db, const std::filesystem::path& script_file) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, script_file.c_str(), O_RDONLY, 0);
  std::string db_arg = db.string();
  char* argv[] = {const_cast<char*>("sqlite3"), db_arg.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/usr/bin/sqlite3", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The peer runs a batch of fixes per process start, so the start-up cost of
// the tool spreads out like our own one-time open does.
void BM_Sqlite3Cli(benchmark::State& state) {
  constexpr int kBatch = 100;
  const int which = static_cast<int>(state.range(0));
  TempDir dir;
  const auto script_file = dir.path / "fixes.sql";
  std::ofstream(script_file) << cli_script(kBatch, which);
  for (auto _ : state) {
    if (run_cli(dir.path / "journal.db", script_file) != 0) state.SkipWithError("sqlite3 failed");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetLabel(kRecipes[which]);
}
BENCHMARK(BM_Sqlite3Cli)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strncmp(argv[1], "--fixes=", 8) == 0) {
    const int n = std::atoi(argv[1] + 8);
    FakeHost host;
    script(host);
    auto journal = open_journal(argv[2], host);
    if (!journal) return 1;
    for (int which = 0; which < 2; ++which) {
      for (int i = 0; i < n; ++i) {
        if (!apply_and_undo(*journal, host, which)) return 1;
      }
    }
    return 0;
  }
  if (argc == 3 && std::strncmp(argv[1], "--cli-script=", 13) == 0) {
    const int n = std::atoi(argv[1] + 13);
    std::ofstream out(argv[2]);
    out << cli_script(n, 0);
    for (int i = 0; i < n; ++i) out << cli_fix(1);
    return out ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
