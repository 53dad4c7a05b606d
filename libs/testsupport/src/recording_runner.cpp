#include <kolvex/testsupport/recording_runner.hpp>

#include <algorithm>

namespace kolvex::testsupport {

platform::RunOutput RecordingRunner::printed(std::string out) {
  platform::RunOutput r;
  r.out = std::move(out);
  return r;
}

platform::RunOutput RecordingRunner::exited(int code, std::string err, std::string out) {
  platform::RunOutput r;
  r.status = platform::ExitStatus::exited(code);
  r.out = std::move(out);
  r.err = std::move(err);
  return r;
}

platform::RunOutput RecordingRunner::killed(int sig) {
  platform::RunOutput r;
  r.status = platform::ExitStatus::signaled(sig);
  return r;
}

void RecordingRunner::answer(std::string program, std::vector<std::string> args, Answer a) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.program == program && e.args == args; });
  entries_.push_back({std::move(program), std::move(args), std::move(a)});
}

void RecordingRunner::answer_any(std::string program, Answer a) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.program == program && !e.args; });
  entries_.push_back({std::move(program), std::nullopt, std::move(a)});
}

RecordingRunner::Answer RecordingRunner::run(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const platform::RunOptions& options) const {
  std::lock_guard lock(mutex_);
  calls_.push_back({program, args, options});
  auto exact = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.program == program && e.args && *e.args == args;
  });
  if (exact != entries_.end()) return exact->answer;
  auto any = std::find_if(entries_.begin(), entries_.end(),
                          [&](const Entry& e) { return e.program == program && !e.args; });
  if (any != entries_.end()) return any->answer;
  return std::unexpected(std::string(unscripted));
}

std::vector<RecordedCall> RecordingRunner::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> RecordingRunner::call_lines() const {
  std::vector<std::string> lines;
  for (const auto& c : calls()) {
    std::string line = c.program;
    for (const auto& a : c.args) line += " " + a;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace kolvex::testsupport
