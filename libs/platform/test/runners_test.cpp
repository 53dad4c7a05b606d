/*
 * Starts real child processes through PosixCommandRunner and checks how run_command turns each
 * outcome into either the output text or an error. Tool paths pass through SystemPaths, so a test
 * can place a substitute tool under a temporary root and call it by its usual path. The remaining
 * tests cover the helpers around such calls: repairing and reading output, quoting words for a
 * shell, and checking the home folder. The process tests need a Unix system with /bin/sh, and one
 * of them reads /proc.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <kolvex/platform/runners.hpp>

namespace kolvex::platform {
namespace {

using ::testing::HasSubstr;

// With "/" as the root, tool paths are used as they stand.
const SystemPaths real_root("/", "/Users/ann");

// A fresh folder of this test's own; other test runs may share the machine.
std::filesystem::path fresh_folder() {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string, which then
  // holds the real path. The caller removes the folder.
  std::string templ = (std::filesystem::temp_directory_path() / "kolvex-runners-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return templ;
}

TEST(ExitStatusText, CarriedOverForms) {
  // Signals 9, 15 and 11 are written with their names, while 64 has none and stays a bare number.
  // The note on a core dump follows only when the flag is set.
  const std::pair<ExitStatus, const char*> cases[] = {
      {ExitStatus::exited(0), "exit status: 0"},
      {ExitStatus::exited(1), "exit status: 1"},
      {ExitStatus::exited(255), "exit status: 255"},
      {ExitStatus::signaled(SIGKILL), "signal: 9 (SIGKILL)"},
      {ExitStatus::signaled(SIGTERM), "signal: 15 (SIGTERM)"},
      {ExitStatus::signaled(SIGSEGV, true), "signal: 11 (SIGSEGV) (core dumped)"},
      {ExitStatus::signaled(64), "signal: 64"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(exit_status_text(status), text);
}

// The expected result is either the standard output or the error, so one comparison covers both
// outcomes.
struct RunCase {
  const char* what;
  std::string program;
  std::vector<std::string> args;
  HostResult<std::string> want;
};

TEST(RunCommand, RealChildren) {
  // An unsuccessful exit or a signal gives the program's path and the status, while a program that
  // cannot be started gives only the system's text. In the UTF-8 case printf itself turns the
  // octal codes into bytes: FF, the cut-off pair E2 82, and a lone C3, each replaced once. In the
  // last case printf repeats its format for each argument, so the empty one shows up as [] and
  // $(x) arrives unexpanded.
  const RunCase cases[] = {
      {"output keeps its trailing line feed", "/bin/echo", {"hello"}, "hello\n"},
      {"missing program", "/nonexistent/tool", {"x"},
       fail(HostError::os("No such file or directory"))},
      {"unsuccessful exit drops both streams", "/bin/sh",
       {"-c", "echo out; echo err >&2; exit 1"}, fail(HostError::os("/bin/sh: exit status: 1"))},
      {"exit code in decimal", "/bin/sh", {"-c", "exit 200"},
       fail(HostError::os("/bin/sh: exit status: 200"))},
      {"killed by a signal", "/bin/sh", {"-c", "kill -9 $$"},
       fail(HostError::os("/bin/sh: signal: 9 (SIGKILL)"))},
      {"invalid UTF-8 is replaced", "/usr/bin/printf", {"a\\377b\\342\\202c\\303"},
       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD"},
      {"standard input reads nothing", "/bin/sh", {"-c", "cat; echo done"}, "done\n"},
      {"arguments reach the program as they are", "/usr/bin/printf",
       {"[%s]", "a b", "$(x)", "'", ""}, "[a b][$(x)]['][]"},
  };
  PosixCommandRunner runner;
  for (const auto& c : cases) {
    EXPECT_EQ(run_command(runner, real_root, c.program, c.args), c.want) << c.what;
  }
}

TEST(RunCommand, ProgramThatIsNotExecutable) {
  auto dir = fresh_folder();
  std::string path = (dir / "tool").string();
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before it is run.
  std::ofstream(path) << "#!/bin/sh\necho hi\n";
  ::chmod(path.c_str(), 0644);
  PosixCommandRunner runner;
  auto got = run_command(runner, real_root, path, {"x"});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(got, fail(HostError::os("Permission denied")));
}

TEST(RunCommand, CLocale) {
  PosixCommandRunner runner;
  // printenv adds the line feed. LC_ALL takes precedence over LANG, and both are set.
  EXPECT_EQ(run_in_c_locale(runner, real_root, "/usr/bin/printenv", "LC_ALL"), "C\n");
  EXPECT_EQ(run_in_c_locale(runner, real_root, "/usr/bin/printenv", "LANG"), "C\n");
}

TEST(RunCommand, ExtraEnvironmentReplacesInherited) {
  PosixCommandRunner runner;
  RunOptions options;
  // For a name given twice the later value wins, so KOLVEX_X is 2. Counting the HOME lines shows
  // that the inherited one was replaced and not joined by a second.
  options.env = {{"HOME", "/Users/other"}, {"KOLVEX_X", "1"}, {"KOLVEX_X", "2"}};
  auto ran = runner.run("/bin/sh", {"-c", "printf '%s|%s|' \"$HOME\" \"$KOLVEX_X\"; env | grep -c '^HOME='"},
                        options);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->out, "/Users/other|2|1\n");
}

TEST(RunCommand, ChildInheritsNoDescriptorButTheStandardThree) {
  // Opened the way careless code would: without close-on-exec.
  int leaked = ::open("/dev/null", O_RDONLY);
  // A descriptor below 3 would pass for a standard stream, and the test would then prove nothing.
  ASSERT_GE(leaked, 3);
  PosixCommandRunner runner;
  auto ran = runner.run("/bin/sh", {"-c", "ls /proc/$$/fd"});
  ::close(leaked);
  ASSERT_TRUE(ran);
  std::set<std::string> fds;
  std::istringstream lines(ran->out);
  for (std::string l; std::getline(lines, l);) fds.insert(l);
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
}

TEST(RunCommand, BothStreamsAreDrainedTogether) {
  // Far more than a pipe holds on each stream: a runner that read one
  // stream to its end first would wait forever.
  PosixCommandRunner runner;
  auto ran = runner.run("/bin/sh", {"-c",
                                    "head -c 3000000 /dev/zero >&2; head -c 3000000 /dev/zero; "
                                    "head -c 1000 /dev/zero >&2"});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->out.size(), 3000000u);
  // Standard error gets 3,000,000 bytes first and another 1,000 after standard output has been
  // written, so it must still be read once the other stream has gone quiet.
  EXPECT_EQ(ran->err.size(), 3001000u);
  EXPECT_TRUE(ran->status.success());
}

TEST(RunCommand, DeadlineStopsTheProgramAndWhatItStarted) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  // In the second case, stopping only the shell would leave its background child holding the pipe,
  // and reading to the end would go on for ten minutes. In the third, the output ends at once, so
  // the deadline has to cover the wait for the exit as well.
  const Case cases[] = {
      {"a program that never ends", {"-c", "exec sleep 600"}},
      {"a grandchild holding the output open", {"-c", "sleep 600 & sleep 600"}},
      {"a program that closed its output", {"-c", "exec >/dev/null 2>&1; sleep 600"}},
  };
  PosixCommandRunner runner;
  for (const auto& c : cases) {
    auto got = run_command(runner, real_root, "/bin/sh", c.args, std::chrono::milliseconds(100));
    EXPECT_EQ(got, fail(HostError::os("/bin/sh: " + std::string(run_texts::timed_out)))) << c.what;
  }
  // Within its deadline a run is an ordinary run.
  EXPECT_EQ(run_command(runner, real_root, "/bin/echo", {"x"}, std::chrono::minutes(1)), "x\n");
}

TEST(RunCommand, ToolsRunUnderTheSystemRoot) {
  auto dir = fresh_folder();
  std::filesystem::create_directories(dir / "usr/bin");
  std::ofstream(dir / "usr/bin/tool") << "#!/bin/sh\necho \"stand-in $1\"\n";
  // The script needs execute permission, which a newly written file does not have.
  std::filesystem::permissions(dir / "usr/bin/tool", std::filesystem::perms::owner_all);
  PosixCommandRunner runner;
  // With this root, "/usr/bin/tool" is looked up as usr/bin/tool inside the temporary folder.
  SystemPaths paths(dir.string(), "/Users/ann");
  EXPECT_EQ(run_command(runner, paths, "/usr/bin/tool", {"a"}), "stand-in a\n");
  // Failures name the tool by its path on a Mac.
  EXPECT_EQ(run_command(runner, paths, "/usr/bin/missing", {"a"}),
            fail(HostError::os("No such file or directory")));
  std::filesystem::remove_all(dir);
}

TEST(Utf8Lossy, EachMaximalInvalidSubpartBecomesOneReplacement) {
  const std::string R = "\xEF\xBF\xBD";
  // A sequence that starts correctly but is cut short is replaced once as a whole: F0 9F 98 gives
  // one mark. Where the second byte is already impossible, the first is replaced alone and each
  // byte after it again, so E0 80 80 gives three.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF", R},
      {"a\xE2\x82", "a" + R},         // cut short at the end
      {"\xE2\x82" "A", R + "A"},      // cut short by another character
      {"\xC0\xAF", R + R},            // overlong lead bytes are never valid
      {"\xE0\x80\x80", R + R + R},    // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},    // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
      {"\xF0\x9F\x98", R},
      {"\x80\x80", R + R},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(utf8_lossy(in), want);
    EXPECT_EQ(utf8_lossy(std::string(in)), want);
  }
}

TEST(ShellQuote, SingleQuotedWord) {
  // Nothing can be escaped inside single quotes, so each quote in the text closes the word, adds
  // an escaped quote and opens it again. An empty text becomes a pair of quotes, which keeps it as
  // an argument.
  const std::pair<const char*, const char*> cases[] = {
      {"Wi-Fi", "'Wi-Fi'"},
      {"Bob's Wi-Fi", "'Bob'\\''s Wi-Fi'"},
      {"", "''"},
      {"''", "''\\'''\\'''"},
      {"$(x) `y` \"z\" \\", "'$(x) `y` \"z\" \\'"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(shell_quote(in), want);
}

TEST(LineValue, FirstMatchingTrimmedLine) {
  struct Case {
    std::string output, prefix;
    std::optional<std::string> want;
  };
  // Lines are trimmed before the prefix is compared, and the value is trimmed again. A prefix with
  // nothing after it gives an empty string, which differs from finding no line.
  const Case cases[] = {
      {"   route to: default\n    gateway: 192.168.1.1\n  interface: en0\n", "gateway:", "192.168.1.1"},
      {"gateway: a\ngateway: b\n", "gateway:", "a"},
      {"interface: en0\r\n", "interface:", "en0"},
      {"\xC2\xA0name:\xE3\x80\x80 x \xE2\x80\x83\n", "name:", "x"},  // Unicode blanks
      {"no match here\n", "gateway:", std::nullopt},
      {"", "gateway:", std::nullopt},
      {"gateway:\n", "gateway:", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(line_value(c.output, c.prefix), c.want) << c.output;
}

TEST(CountLines, EntriesButNotDetailOrBlankLines) {
  // A line counts when its first character is not blank, so the indented detail under each print
  // job is left out. A no-break space counts as a blank too.
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"HP-1 ann 1024 Mon 10:00\n\tqueued for HP\nHP-2 ann 2048 Mon 10:01\n\tqueued for HP\n", 2},
      {"a\n\nb\n   \n", 2},
      {"a\r\nb\r\n", 2},
      {"", 0},
      {"\n\n", 0},
      {" indented only\n", 0},
      {"\xC2\xA0" "detail after a no-break space\nentry", 1},
      {"last line without a line feed", 1},
  };
  for (const auto& [out, want] : cases) EXPECT_EQ(count_lines(out), want) << out;
}

TEST(HomeDir, OnlyAFolderDirectlyUnderUsers) {
  // Doubled slashes, single dots and a trailing slash are removed before the check. What remains
  // must be exactly one folder below /Users, with that spelling and starting from the root. A null
  // pointer stands for an unset variable.
  const std::pair<const char*, HostResult<std::string>> cases[] = {
      {"/Users/ann", "/Users/ann"},
      {"/Users/ann/", "/Users/ann"},
      {"//Users//ann", "/Users/ann"},
      {"/Users/./ann", "/Users/ann"},
      {"/Users", fail(HostError::unsupported())},
      {"/Users/ann/sub", fail(HostError::unsupported())},
      {"/Users/..", fail(HostError::unsupported())},
      {"/var/root", fail(HostError::unsupported())},
      {"Users/ann", fail(HostError::unsupported())},
      {"/users/ann", fail(HostError::unsupported())},
      {"", fail(HostError::unsupported())},
      {nullptr, fail(HostError::unsupported())},
  };
  for (const auto& [value, want] : cases) {
    // Streaming a null character pointer is undefined, so the unset case prints a fixed word.
    EXPECT_EQ(home_dir_from(value), want) << (value ? value : "(unset)");
  }
}

TEST(SystemPaths, MapsLogicalPathsUnderTheRoot) {
  SystemPaths sim("/tmp/sim/", "/Users/ann/");
  EXPECT_EQ(sim.root(), "/tmp/sim");
  EXPECT_EQ(sim.home(), "/Users/ann");
  // Steps upwards stop at the logical root: three of them from two levels deep still give "/",
  // which maps to the simulated root and not to a folder above it.
  const std::pair<const char*, const char*> to_host[] = {
      {"/usr/sbin/networksetup", "/tmp/sim/usr/sbin/networksetup"},
      {"/", "/tmp/sim/"},
      {"/Users/ann/../../..", "/tmp/sim/"},
      {"/Users/ann/./x", "/tmp/sim/Users/ann/x"},
  };
  for (const auto& [logical, host] : to_host) EXPECT_EQ(sim.host_path(logical), host) << logical;

  // The root must match as whole path components. "/tmp/simulated" begins with the same characters
  // as "/tmp/sim" but lies outside it.
  const std::pair<const char*, std::optional<std::string>> to_logical[] = {
      {"/tmp/sim/Users/ann/a.txt", "/Users/ann/a.txt"},
      {"/tmp/sim", "/"},
      {"/tmp/simulated/x", std::nullopt},
      {"/etc/passwd", std::nullopt},
  };
  for (const auto& [host, logical] : to_logical) EXPECT_EQ(sim.logical_path(host), logical) << host;

  SystemPaths mac("/", "/Users/ann");
  EXPECT_EQ(mac.host_path("/Users/ann/a"), "/Users/ann/a");
  EXPECT_EQ(mac.logical_path("/Users/ann/a"), "/Users/ann/a");
  // An unsuitable or absent home does not prevent construction. The error appears only when home()
  // is called.
  EXPECT_EQ(SystemPaths("/", "/var/root").home(), fail(HostError::unsupported()));
  EXPECT_EQ(SystemPaths("/", std::nullopt).home(), fail(HostError::unsupported()));
}

}  // namespace
}  // namespace kolvex::platform
