#pragma once
// A CommandRunner that answers from a script keyed by program path and
// arguments and keeps every call.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <kolvex/platform/command_runner.hpp>

namespace kolvex::platform::testing {

class ScriptedRunner final : public CommandRunner {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> args;
    RunOptions options;
  };

  // The answer to one exact command line; unscripted commands cannot start.
  void on(const std::string& program, const std::vector<std::string>& args, std::string out,
          int code = 0, std::string err = {}) {
    answers_[{program, args}] = RunOutput{ExitStatus::exited(code), std::move(out), std::move(err), false};
  }
  // Any command line of this program.
  void on_any(const std::string& program, std::string out, int code = 0, std::string err = {}) {
    any_[program] = RunOutput{ExitStatus::exited(code), std::move(out), std::move(err), false};
  }

  std::expected<RunOutput, std::string> run(const std::string& program, const std::vector<std::string>& args,
                                            const RunOptions& options = {}) const override {
    std::lock_guard lock(mutex_);
    calls_.push_back({program, args, options});
    if (auto it = answers_.find({program, args}); it != answers_.end()) return it->second;
    if (auto it = any_.find(program); it != any_.end()) return it->second;
    return std::unexpected(std::string("No such file or directory"));
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::map<std::pair<std::string, std::vector<std::string>>, RunOutput> answers_;
  std::map<std::string, RunOutput> any_;
  mutable std::mutex mutex_;
  mutable std::vector<Call> calls_;
};

}  // namespace kolvex::platform::testing
