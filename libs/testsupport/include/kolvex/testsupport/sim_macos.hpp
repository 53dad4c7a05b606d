#pragma once
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/command_runner.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::testsupport {

// The simulated Mac in the source tree: KOLVEX_SIM_ROOT, else the tree the
// test binary was built from.
inline std::string sim_source_root() {
  if (const char* env = std::getenv("KOLVEX_SIM_ROOT"); env != nullptr && *env != '\0') return env;
#ifdef KOLVEX_SOURCE_DIR
  return KOLVEX_SOURCE_DIR "/sim/macos";
#else
  return "sim/macos";
#endif
}

// A private copy of the simulated Mac for one test: its tools are the
// stand-ins, its call log and recorded answers are the test's own, and what
// a test changes in its files is thrown away with it.
class SimMac {
 public:
  explicit SimMac(const std::string& source_root = sim_source_root());
  ~SimMac();
  SimMac(const SimMac&) = delete;
  SimMac& operator=(const SimMac&) = delete;

  // The system root of the copy (a real folder).
  const std::string& root() const { return root_; }
  // Root and the owner's home, /Users/ann.
  platform::SystemPaths paths() const;
  // The real runner, with the stand-ins' log pointed into this copy.
  std::shared_ptr<platform::CommandRunner> runner() const { return runner_; }
  // A logical path's file in the copy.
  std::string file(std::string_view logical) const;

  // Records what the stand-in at `tool` answers to exactly `args`.
  void record(std::string_view tool, const std::vector<std::string>& args, std::string_view out,
              int status = 0, std::string_view err = {}) const;
  // What it answers to arguments without a recorded answer.
  void record_default(std::string_view tool, std::string_view out, int status = 0,
                      std::string_view err = {}) const;

  // The calls of stand-ins so far, in order: the tool's path on a Mac, then
  // its arguments.
  std::vector<std::vector<std::string>> calls() const;

 private:
  void record_as(std::string_view tool, const std::string& name, std::string_view out, int status,
                 std::string_view err) const;
  std::string root_;
  std::string log_;
  std::shared_ptr<platform::CommandRunner> runner_;
};

// The name under which a stand-in looks up its answer for these arguments.
std::string sim_answer_name(const std::vector<std::string>& args);
// The calls in a stand-in call log (lines of single-quoted shell words).
std::vector<std::vector<std::string>> parse_sim_log(std::string_view log);

}  // namespace kolvex::testsupport
