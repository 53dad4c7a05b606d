#include <kolvex/platform/network_status.hpp>

#include <gtest/gtest.h>

#include <kolvex/base/state_file.hpp>
#include <kolvex/testsupport/recording_runner.hpp>

#include "file_tree.hpp"

namespace kolvex::platform {
namespace {

using testsupport::RecordingRunner;

std::string fixture(const std::string& name) { return testing::fixture("network/" + name); }

Ipv4 ip(std::string_view text) { return *Ipv4::parse(text); }

TEST(NetworkParsers, DefaultRoute) {
  struct Case {
    std::string output;
    std::optional<DefaultRoute> want;
  };
  const Case cases[] = {
      {fixture("route_get_default.txt"), DefaultRoute{ip("192.168.1.1"), "en0"}},
      {"    gateway: link#14\n  interface: utun3\n", std::nullopt},
      {"    gateway: 10.0.0.1\n  interface: EN0\n", std::nullopt},
      {"    gateway: 10.0.0.1\n", std::nullopt},
      {"route: writing to routing socket: not in table\n", std::nullopt},
      {"    gateway: 010.0.0.1\n  interface: en0\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_default_route(c.output), c.want) << c.output;
}

TEST(NetworkParsers, Interface) {
  struct Case {
    std::string output;
    InterfaceFacts want;
  };
  const Case cases[] = {
      {fixture("ifconfig_en0.txt"), {true, ip("192.168.1.20")}},
      {fixture("ifconfig_en7.txt"), {false, std::nullopt}},
      // An unusable first address does not stop the search.
      {"\tinet 10.0.0.256 netmask 0xff000000\n\tinet 10.0.0.7 netmask 0xff000000\n", {false, ip("10.0.0.7")}},
      {"\tinet6 ::1 prefixlen 128\n\tstatus: active\n", {true, std::nullopt}},
      {"\tstatus: active (on battery)\n", {false, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ifconfig(c.output), c.want) << c.output;
}

TEST(NetworkParsers, AirportPower) {
  EXPECT_EQ(parse_airport_power("Wi-Fi Power (en0): On\n"), true);
  EXPECT_EQ(parse_airport_power("Wi-Fi Power (en0): Off\n"), false);
  EXPECT_EQ(parse_airport_power("Wi-Fi Power (en0): Unknown\n"), std::nullopt);
  EXPECT_EQ(parse_airport_power("en0 is not a Wi-Fi interface.\n"), std::nullopt);
}

TEST(NetworkParsers, ProxyAndVpn) {
  EXPECT_TRUE(parse_proxy_on(fixture("scutil_proxy.txt")));
  EXPECT_FALSE(parse_proxy_on(fixture("scutil_proxy_off.txt")));
  EXPECT_TRUE(parse_proxy_on("<dictionary> {\n  SOCKSEnable : 1\n}\n"));
  EXPECT_FALSE(parse_proxy_on("<dictionary> {\n  FTPEnable : 1\n}\n"));
  EXPECT_TRUE(parse_vpn_connected(fixture("scutil_nc_list.txt")));
  EXPECT_FALSE(parse_vpn_connected(
      "Available network connection services in the current set (*=enabled):\n"
      "* (Disconnected)   3C1B2E4D-5A6F-4B7C-8D9E-0F1A2B3C4D5E PPP --> L2TP  \"Home VPN\"  [PPP:L2TP]\n"));
}

std::string airport_json(std::string signal) {
  return R"({"SPAirPortDataType":[{"spairport_airport_interfaces":[{"_name":"en0",
    "spairport_current_network_information":{"spairport_signal_noise":")" +
         signal + R"("}}]}]})";
}

TEST(NetworkParsers, WifiQuality) {
  EXPECT_EQ(parse_wifi_quality(fixture("system_profiler_airport.json")), 90);
  struct Case {
    std::string signal;
    std::optional<std::uint8_t> want;
  };
  const Case cases[] = {
      {"-55 dBm / -90 dBm", 90}, {"-30 dBm / -90 dBm", 100}, {"-50 dBm", 100},
      {"-100 dBm", 0},           {"-101 dBm / -90 dBm", 0},  {"+5 dBm", 100},
      {"-2147483648 dBm", 0},    {"-99999999999 dBm", std::nullopt},
      {"dBm", std::nullopt},     {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_wifi_quality(airport_json(c.signal)), c.want) << c.signal;
  EXPECT_EQ(parse_wifi_quality("not json"), std::nullopt);
  EXPECT_EQ(parse_wifi_quality(R"({"SPAirPortDataType":{}})"), std::nullopt);
}

// ---------------------------------------------------------------- the whole status

class NetworkStatusRead : public ::testing::Test {
 protected:
  void SetUp() override {
    runner.answer("/sbin/route", {"-n", "get", "default"},
                  RecordingRunner::printed(fixture("route_get_default.txt")));
    runner.answer("/usr/sbin/scutil", {"--proxy"}, RecordingRunner::printed(fixture("scutil_proxy.txt")));
    runner.answer("/usr/sbin/scutil", {"--nc", "list"},
                  RecordingRunner::printed(fixture("scutil_nc_list.txt")));
  }
  void listing(std::string text) {
    runner.answer("/usr/sbin/networksetup", {"-listnetworkserviceorder"}, RecordingRunner::printed(std::move(text)));
  }

  RecordingRunner runner;
  SystemPaths paths{"/", "/Users/ann"};
};

TEST_F(NetworkStatusRead, ReadsEveryServiceInOrder) {
  listing(fixture("listnetworkserviceorder.txt"));
  runner.answer("/sbin/ifconfig", {"en7"}, RecordingRunner::printed(fixture("ifconfig_en7.txt")));
  runner.answer("/sbin/ifconfig", {"en0"}, RecordingRunner::printed(fixture("ifconfig_en0.txt")));
  runner.answer("/sbin/ifconfig", {"en1"}, RecordingRunner::exited(1, "ifconfig: interface en1 does not exist"));
  runner.answer("/usr/sbin/networksetup", {"-getairportpower", "en0"},
                RecordingRunner::printed("Wi-Fi Power (en0): On\n"));
  // No DHCP router on en0: the default route's gateway stands in.
  runner.answer("/usr/sbin/ipconfig", {"getoption", "en0", "router"}, RecordingRunner::exited(1));
  runner.answer("/usr/sbin/ipconfig", {"getoption", "en7", "router"}, RecordingRunner::printed("10.1.0.1\n"));
  runner.answer("/usr/sbin/ipconfig", {"getoption", "en1", "router"}, RecordingRunner::printed("\n"));

  auto status = read_network_status(runner, paths);
  ASSERT_TRUE(status) << status.error().display();
  NetworkStatus want;
  want.adapters = {
      {.wired = true, .switched_on = true, .disabled = false, .connected = false, .ipv4 = std::nullopt, .router = ip("10.1.0.1")},
      {.wired = false, .switched_on = true, .disabled = false, .connected = true, .ipv4 = ip("192.168.1.20"), .router = ip("192.168.1.1")},
      {.wired = true, .switched_on = false, .disabled = true, .connected = false, .ipv4 = std::nullopt, .router = std::nullopt},
  };
  want.proxy_on = true;
  want.vpn_active = true;
  EXPECT_EQ(*status, want);

  // Two runs per wired service, three per Wi-Fi one, four besides.
  EXPECT_EQ(runner.calls().size(), 2u * 2 + 3 + 4);
}

TEST_F(NetworkStatusRead, ADisabledServiceIsNeitherOnNorConnected) {
  listing("An asterisk (*) denotes that a network service is disabled.\n(*) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n");
  runner.answer("/sbin/ifconfig", {"en0"}, RecordingRunner::printed(fixture("ifconfig_en0.txt")));
  runner.answer("/usr/sbin/networksetup", {"-getairportpower", "en0"},
                RecordingRunner::printed("Wi-Fi Power (en0): On\n"));
  auto status = read_network_status(runner, paths);
  ASSERT_TRUE(status);
  ASSERT_EQ(status->adapters.size(), 1u);
  const auto& a = status->adapters[0];
  EXPECT_TRUE(a.disabled);
  EXPECT_FALSE(a.switched_on);
  EXPECT_FALSE(a.connected);
  EXPECT_EQ(a.router, ip("192.168.1.1"));
}

TEST_F(NetworkStatusRead, PowerOffAndUnreadableToolsGiveNeutralValues) {
  listing("(1) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en2)\n");
  runner.answer("/usr/sbin/networksetup", {"-getairportpower", "en2"},
                RecordingRunner::printed("Wi-Fi Power (en2): Off\n"));
  runner.answer("/sbin/route", {"-n", "get", "default"}, RecordingRunner::exited(1));
  runner.answer("/usr/sbin/scutil", {"--proxy"}, RecordingRunner::exited(1));
  runner.answer("/usr/sbin/scutil", {"--nc", "list"}, RecordingRunner::killed(9));
  auto status = read_network_status(runner, paths);
  ASSERT_TRUE(status);
  NetworkStatus want;
  want.adapters = {{.wired = false, .switched_on = false, .disabled = false, .connected = false}};
  EXPECT_EQ(*status, want);
}

TEST_F(NetworkStatusRead, OnlyTheServiceListingCanFailIt) {
  runner.answer("/usr/sbin/networksetup", {"-listnetworkserviceorder"}, RecordingRunner::exited(4));
  auto status = read_network_status(runner, paths);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), HostError::os("/usr/sbin/networksetup: exit status: 4"));
}

TEST(WifiQualityRead, PassesOnTheToolError) {
  RecordingRunner runner;
  SystemPaths paths{"/", "/Users/ann"};
  runner.answer("/usr/sbin/system_profiler", {"SPAirPortDataType", "-json"}, RecordingRunner::exited(1));
  auto q = read_wifi_quality(runner, paths);
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().kind(), HostError::Kind::Os);
  runner.answer("/usr/sbin/system_profiler", {"SPAirPortDataType", "-json"},
                RecordingRunner::printed(fixture("system_profiler_airport.json")));
  auto good = read_wifi_quality(runner, paths);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, std::optional<std::uint8_t>(90));
}

TEST(PingRun, ExitStatusIsTheAnswer) {
  RecordingRunner runner;
  SystemPaths paths{"/", "/Users/ann"};
  std::vector<std::string> args{"-c", "2", "-t", "3", "192.168.1.1"};
  runner.answer("/sbin/ping", args, RecordingRunner::printed("2 packets transmitted, 2 packets received\n"));
  EXPECT_EQ(run_ping(runner, paths, ip("192.168.1.1")), true);
  runner.answer("/sbin/ping", args, RecordingRunner::exited(2));
  EXPECT_EQ(run_ping(runner, paths, ip("192.168.1.1")), false);
  EXPECT_FALSE(run_ping(runner, paths, ip("10.0.0.1")));  // cannot be started
}

}  // namespace
}  // namespace kolvex::platform
