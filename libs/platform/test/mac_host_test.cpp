/*
 * Drives MacHost without touching the real system: SimMac supplies the runner and the paths,
 * answers tools with recorded output and logs each call. The tests script a tool, call the host,
 * and then compare both the result and the logged command lines. The last test uses a
 * RecordingRunner instead, to show which answers need no tool at all.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <kolvex/platform/mac_host.hpp>
#include <kolvex/testsupport/recording_runner.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

namespace kolvex::platform {
namespace {

using testsupport::SimMac;

// Builds a host on the simulation. The callback copies the flag, because it may be called after
// this function has returned and its parameter is gone.
MacHost sim_host(const SimMac& sim, bool superuser) {
  MacHostConfig config;
  config.superuser = [superuser] { return superuser; };
  return MacHost(sim.runner(), sim.paths(), config);
}

TEST(MacHost, RunsTheSimulatedMacsToolsForReal) {
  SimMac sim;
  MacHost host = sim_host(sim, false);
  // The expected text is read from the simulation's own recording, whose path is the tool's path
  // followed by its argument, so the two cannot drift apart.
  std::ifstream f(sim.file("/.sim/out/usr/sbin/networksetup/-listnetworkserviceorder"));
  std::stringstream recorded;
  recorded << f.rdbuf();
  // A file that failed to open would leave an empty text, and the comparison below could then pass
  // without proving anything.
  ASSERT_FALSE(recorded.str().empty());

  EXPECT_EQ(host.run_command("/usr/sbin/networksetup", {"-listnetworkserviceorder"}), recorded.str());
  EXPECT_EQ(parse_service_order(recorded.str()).size(), 2u);

  // The tool prints nothing and ends with status 1. The error is built from the tool's path and
  // that status; the message recorded last does not appear in it.
  sim.record("/usr/sbin/scutil", {"--get", "ComputerName"}, "", 1, "ComputerName: not set\n");
  EXPECT_EQ(host.run_command("/usr/sbin/scutil", {"--get", "ComputerName"}),
            fail(HostError::os("/usr/sbin/scutil: exit status: 1")));
  // A tool that cannot be started gives the system's own error text instead of an exit status.
  EXPECT_EQ(host.run_command("/usr/bin/no-such-tool", {"x"}), fail(HostError::os("No such file or directory")));

  // The failing tool is logged because it did run; the absent one leaves no entry.
  EXPECT_EQ(sim.calls(), (std::vector<std::vector<std::string>>{
                             {"/usr/sbin/networksetup", "-listnetworkserviceorder"},
                             {"/usr/sbin/scutil", "--get", "ComputerName"}}));
}

// Three cases, each with a simulation of its own, so the logged calls of one cannot mix with those
// of another.
TEST(MacHost, AdministratorBatchOnTheSimulatedMac) {
  {
    SimMac sim;
    sim.record_default("/usr/sbin/networksetup", "");
    MacHost host = sim_host(sim, true);
    std::vector<AdminOp> ops = {AdminOp::ServiceEnabled{"Wi-Fi", false}};
    EXPECT_EQ(host.run_admin_ops(ops), HostResult<void>{});
    // With superuser rights the operation becomes a direct call of the tool, and false is passed
    // to it as "off".
    EXPECT_EQ(sim.calls().back(),
              (std::vector<std::string>{"/usr/sbin/networksetup", "-setnetworkserviceenabled", "Wi-Fi", "off"}));
  }
  {
    // Without superuser rights the batch goes behind the password prompt.
    SimMac sim;
    sim.record_default("/usr/sbin/networksetup", "");
    MacHost host = sim_host(sim, false);
    std::vector<AdminOp> ops = {AdminOp::ProxyState{"Wi-Fi", ProxyKind::web, false}};
    EXPECT_EQ(host.run_admin_ops(ops), HostResult<void>{});
    auto calls = sim.calls();
    // The size is asserted first because the entries are then read by index.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1][0], "/usr/bin/osascript");
    // The tool's own call follows osascript's, so the batch went through the prompt and was still
    // carried out with the right arguments.
    EXPECT_EQ(calls[2], (std::vector<std::string>{"/usr/sbin/networksetup", "-setwebproxystate", "Wi-Fi", "off"}));
  }
  {
    // Here the owner cancels the prompt.
    SimMac sim;
    // No arguments are given here, so the test need not spell out the script that osascript
    // receives.
    sim.record_default("/usr/bin/osascript", "", 1, "0:226: execution error: User canceled. (-128)\n");
    MacHost host = sim_host(sim, false);
    std::vector<AdminOp> ops = {AdminOp::FlushDns{}};
    // A cancelled prompt is reported as missing rights, unlike the plain exit status error that
    // run_command gives for a failed tool.
    EXPECT_EQ(host.run_admin_ops(ops), fail(HostError::needs_admin()));
    auto calls = sim.calls();
    // One call fewer than in the case before: nothing runs after the prompt is refused.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1][0], "/usr/bin/osascript");
    EXPECT_EQ(calls[1][1], "-e");
  }
}

TEST(MacHost, CallsFromManyThreadsAtOnce) {
  SimMac sim;
  MacHost host = sim_host(sim, false);
  constexpr int threads = 8, calls_each = 4;
  // Each thread writes only to its own list, so the lists need no lock.
  std::vector<std::string> failures[threads];
  {
    // The threads join when this block ends, before the lists and the call log are read.
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      // The index is captured by value, because the loop changes it while the threads are running.
      workers.emplace_back([&, t] {
        for (int i = 0; i < calls_each; ++i) {
          auto out = host.run_command("/usr/sbin/networksetup", {"-listnetworkserviceorder"});
          // Keeps the output if it could not be parsed, or else the error text, so a failure shows
          // what was received.
          if (!out || parse_service_order(*out).empty()) failures[t].push_back(out ? *out : out.error().display());
        }
      });
    }
  }
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  for (const auto& f : failures) EXPECT_TRUE(f.empty()) << f.front();
  auto calls = sim.calls();
  EXPECT_EQ(calls.size(), static_cast<std::size_t>(threads * calls_each));
  // Comparing every entry shows that arguments from different threads were not mixed; the count of
  // 32 alone would not.
  for (const auto& c : calls) {
    EXPECT_EQ(c, (std::vector<std::string>{"/usr/sbin/networksetup", "-listnetworkserviceorder"}));
  }
}

TEST(MacHost, AnswersOfTheMacItself) {
  MacHost host(std::make_shared<testsupport::RecordingRunner>(), SystemPaths("/", "/Users/ann"));
  EXPECT_TRUE(host.admin_available());
  EXPECT_EQ(host.home_dir(), "/Users/ann");
  // These operations have default bodies in Host, and MacHost is expected to answer unsupported
  // for each of them.
  const std::pair<const char*, std::function<HostError()>> defaults[] = {
      {"antivirus_scan", [&] { return host.antivirus_scan().error(); }},
      {"create_restore_point", [&] { return host.create_restore_point().error(); }},
      {"boot_history", [&] { return host.boot_history().error(); }},
      {"startup_timings", [&] { return host.startup_timings().error(); }},
      {"restart_audio_service", [&] { return host.restart_audio_service().error(); }},
      {"reset_update_components", [&] { return host.reset_update_components().error(); }},
      {"set_extension_blocklist", [&] { return host.set_extension_blocklist(Browser::chrome, "x", true).error(); }},
      {"extension_blocklist", [&] { return host.extension_blocklist(Browser::chrome, "x").error(); }},
      {"reset_network_stack", [&] { return host.reset_network_stack().error(); }},
      {"reset_app_store_cache", [&] { return host.reset_app_store_cache().error(); }},
      {"start_system_file_repair", [&] { return host.start_system_file_repair().error(); }},
      {"system_file_repair_state", [&] { return host.system_file_repair_state().error(); }},
  };
  for (const auto& [name, call] : defaults) EXPECT_EQ(call(), HostError::unsupported()) << name;
  // The cast is valid because this test passed in that runner type itself. An empty log proves
  // that none of the calls above started a tool.
  EXPECT_TRUE(static_cast<const testsupport::RecordingRunner&>(host.runner()).calls().empty());
}

}  // namespace
}  // namespace kolvex::platform
