#include <gtest/gtest.h>

#include <kolvex/platform/mac_host.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

#include "system_harness.hpp"

using kolvex::app::testing::SystemHarness;
using kolvex::platform::BatteryInfo;
using kolvex::platform::BootTime;
using kolvex::platform::DiskHealth;
using kolvex::platform::fail;
using kolvex::platform::HardwareHealth;
using kolvex::platform::HostError;
using kolvex::platform::HostResult;
using kolvex::platform::ProblemDevice;

namespace {

const HostError every_error[] = {
    HostError::not_found("IOPlatformExpertDevice"),
    HostError::unsupported(),
    HostError::os("system_profiler: exit status: 1"),
    HostError::needs_admin(),
};

}  // namespace

TEST(HardwareCommand, WritesTheRecordAsReceived) {
  struct Case {
    const char* what;
    HardwareHealth health;
    const char* want;
  } cases[] = {
      {"laptop with a worn battery and disks in the host's order",
       {BatteryInfo{81, 412, true}, {{"Macintosh HD", true}, {"Backup \"2\"", false}, {"USB stick", std::nullopt}},
        {{"Webcam", 28}}, true},
       R"({"battery":{"health_pct":81,"cycles":412,"service":true},)"
       R"("disks":[{"name":"Macintosh HD","healthy":true},{"name":"Backup \"2\"","healthy":false},)"
       R"({"name":"USB stick","healthy":null}],"devices":[{"name":"Webcam","code":28}],"ssd_worn":true})"},
      {"battery without a cycle count",
       {BatteryInfo{100, std::nullopt, false}, {}, {}, false},
       R"({"battery":{"health_pct":100,"cycles":null,"service":false},"disks":[],"devices":[],"ssd_worn":false})"},
      {"desktop without a battery",
       {std::nullopt, {{"Macintosh HD", true}}, {}, std::nullopt},
       R"({"battery":null,"disks":[{"name":"Macintosh HD","healthy":true}],"devices":[],"ssd_worn":null})"},
  };
  SystemHarness h;
  for (const auto& c : cases) {
    h.host->on_hardware_health = [&] { return c.health; };
    EXPECT_EQ(h.call("hardware"), c.want) << c.what;
  }
}

TEST(HardwareCommand, AnyHostFailureIsTheEmptyReport) {
  SystemHarness h;
  for (const auto& e : every_error) {
    h.host->on_hardware_health = [&]() -> HostResult<HardwareHealth> { return fail(e); };
    EXPECT_EQ(h.call("hardware"), R"({"battery":null,"disks":[],"devices":[],"ssd_worn":null})") << e.display();
  }
}

TEST(BootTimesCommand, KeepsTheHostsOrderAndIsEmptyOnAnyFailure) {
  SystemHarness h;
  h.host->on_boot_history = [] {
    return std::vector<BootTime>{{1765000000, 41}, {1700000000, 0}, {1760000000, 4294967295u}};
  };
  EXPECT_EQ(h.call("boot_times"),
            R"([{"at":1765000000,"secs":41},{"at":1700000000,"secs":0},{"at":1760000000,"secs":4294967295}])");

  h.host->on_boot_history = [] { return std::vector<BootTime>{}; };
  EXPECT_EQ(h.call("boot_times"), "[]");

  for (const auto& e : every_error) {
    h.host->on_boot_history = [&]() -> HostResult<std::vector<BootTime>> { return fail(e); };
    EXPECT_EQ(h.call("boot_times"), "[]") << e.display();
  }
}

TEST(DefenderScanCommand, AnswersTheVerdictOrTheHostsErrorText) {
  struct Case {
    HostResult<bool> scan;
    const char* want;
  } cases[] = {
      {true, "true"},
      {false, "false"},
      {fail(HostError::unsupported()), "error: not supported on this platform"},
      {fail(HostError::needs_admin()), "error: needs administrator rights"},
      {fail(HostError::os("scan ended early")), "error: os error: scan ended early"},
      {fail(HostError::not_found("scanner")), "error: item not found: scanner"},
  };
  SystemHarness h;
  for (const auto& c : cases) {
    h.host->on_antivirus_scan = [&] { return c.scan; };
    EXPECT_EQ(h.call("defender_scan"), c.want);
  }
}

// The whole way from the recorded tools of a Mac to the page's answers.
TEST(HardwareCommand, OnTheSimulatedMac) {
  kolvex::testsupport::SimMac sim;
  kolvex::platform::MacHostConfig config;
  config.superuser = [] { return false; };
  SystemHarness h;
  h.managed.state->host = std::make_shared<kolvex::platform::MacHost>(sim.runner(), sim.paths(), config);
  const std::pair<const char*, const char*> cases[] = {
      {"hardware", R"({"battery":{"health_pct":80,"cycles":412,"service":true},)"
                   R"("disks":[{"name":"APPLE SSD AP0512Q","healthy":true}],"devices":[],"ssd_worn":null})"},
      {"boot_times", "[]"},
      {"defender_scan", "error: not supported on this platform"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(h.call(name), want) << name;
}
