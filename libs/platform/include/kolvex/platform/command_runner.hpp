#pragma once
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvex::platform {

// How a child process ended: its exit code, or the signal that ended it.
struct ExitStatus {
  enum class Kind : unsigned char { Exited, Signaled };
  Kind kind = Kind::Exited;
  int code = 0;  // the exit code, or the signal number
  bool core_dumped = false;

  static ExitStatus exited(int code) { return {Kind::Exited, code, false}; }
  static ExitStatus signaled(int sig, bool core = false) { return {Kind::Signaled, sig, core}; }
  bool success() const { return kind == Kind::Exited && code == 0; }
  bool operator==(const ExitStatus&) const = default;
};

// The status as owners and logs have always seen it: "exit status: 1",
// "signal: 9 (SIGKILL)", "signal: 6 (SIGABRT) (core dumped)". Callers match on
// these texts, so they are written here and nowhere else.
std::string exit_status_text(const ExitStatus& status);
// The conventional name of a signal ("SIGKILL"), empty when it has none.
std::string_view signal_name(int sig);

namespace run_texts {
inline constexpr std::string_view exit_status_prefix = "exit status: ";
inline constexpr std::string_view signal_prefix = "signal: ";
inline constexpr std::string_view core_dumped_suffix = " (core dumped)";
// What a run that overran its deadline reports after the program path.
inline constexpr std::string_view timed_out = "no answer within the time limit; the program was stopped";
}  // namespace run_texts

struct RunOptions {
  // LC_ALL=C and LANG=C, so that tools answer in their untranslated English.
  bool c_locale = false;
  // Set in the child on top of the inherited environment (replacing any
  // inherited variable of the same name).
  std::vector<std::pair<std::string, std::string>> env;
  // Without a deadline a run waits as long as the program takes. With one,
  // the program (and whatever it started in its process group) is killed when
  // the deadline passes.
  std::optional<std::chrono::milliseconds> deadline;
};

struct RunOutput {
  ExitStatus status;
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
  bool timed_out = false;
};

// Starts a program by absolute path with an argument vector, standard input
// from the null device, both output streams captured, and waits for it.
// The error side is the system's text for a program that could not be
// started ("No such file or directory").
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual std::expected<RunOutput, std::string> run(const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    const RunOptions& options = {}) const = 0;
};

// The real runner: posix_spawn, every descriptor of ours close-on-exec and
// nothing but the three standard streams reaching the child, both pipes
// drained together so a chatty child never blocks on a full pipe.
class PosixCommandRunner final : public CommandRunner {
 public:
  std::expected<RunOutput, std::string> run(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const RunOptions& options = {}) const override;
};

std::shared_ptr<CommandRunner> make_posix_runner();

// Marks every open descriptor from 3 up close-on-exec, whoever opened it, so
// that the program this process becomes by exec starts with the three
// standard streams only.
void close_on_exec_from_3();

}  // namespace kolvex::platform
