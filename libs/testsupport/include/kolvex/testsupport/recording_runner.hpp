#pragma once
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <kolvex/platform/command_runner.hpp>

namespace kolvex::testsupport {

// One program start as the runner saw it.
struct RecordedCall {
  std::string program;
  std::vector<std::string> args;
  platform::RunOptions options;
};

// A CommandRunner that starts nothing: it answers from a script and records
// every call (from any thread), so tests can check exact command lines.
class RecordingRunner final : public platform::CommandRunner {
 public:
  using Answer = std::expected<platform::RunOutput, std::string>;

  // Success with this standard output.
  static platform::RunOutput printed(std::string out);
  // An unsuccessful exit with this code and standard error.
  static platform::RunOutput exited(int code, std::string err = {}, std::string out = {});
  // Ended by a signal.
  static platform::RunOutput killed(int sig);

  // Answers calls of `program` with exactly `args`. A later answer for the
  // same call replaces an earlier one.
  void answer(std::string program, std::vector<std::string> args, Answer answer);
  // Answers calls of `program` whose arguments have no exact answer.
  void answer_any(std::string program, Answer answer);
  // Calls without an answer fail to start with this text.
  static constexpr const char* unscripted = "no scripted answer";

  Answer run(const std::string& program, const std::vector<std::string>& args,
             const platform::RunOptions& options = {}) const override;

  std::vector<RecordedCall> calls() const;
  // Each call as one line: program and arguments separated by blanks.
  std::vector<std::string> call_lines() const;

 private:
  struct Entry {
    std::string program;
    std::optional<std::vector<std::string>> args;
    Answer answer;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  mutable std::vector<RecordedCall> calls_;
};

}  // namespace kolvex::testsupport
