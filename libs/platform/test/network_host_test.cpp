// The network and browser operations of MacHost, run against the simulated
// Mac and against servers on 127.0.0.1.
#include <kolvex/platform/mac_host.hpp>

#include <gtest/gtest.h>

#include <kolvex/base/state_file.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

#include "local_servers.hpp"

namespace kolvex::platform {
namespace {

using testnet::TcpServer;
using testnet::UdpResponder;

// Points every probe at this machine and leaves the ports to the tests, which know them only once
// their servers are listening.
MacHostConfig local_config() {
  MacHostConfig c;
  // Without superuser rights the repairs have to go through the osascript prompt, whatever account
  // runs the tests.
  c.superuser = [] { return false; };
  c.dns_resolver = Ipv4{{127, 0, 0, 1}};
  c.network_wait = std::chrono::seconds(30);  // every probe here ends on an answer or a refusal
  c.connect_test_host = "127.0.0.1";
  return c;
}

TEST(MacHostNetwork, ProbesGoWhereTheSettingsPoint) {
  // Sends the query back as its own reply by changing the DNS header. In byte 2, 0x81 marks a
  // response with recursion desired; in byte 3, 0x80 says recursion is available and the error
  // code is 0; byte 7 is the low byte of the answer count.
  UdpResponder dns([](int fd, const std::string& q, const sockaddr_in& from) {
    std::string r = q;
    r[2] = static_cast<char>(0x81);
    r[3] = static_cast<char>(0x80);
    r[7] = 1;
    ::sendto(fd, r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  });
  TcpServer web([](int fd, const std::string&, std::stop_token) {
    TcpServer::send_all(fd, "HTTP/1.1 200 OK\r\n\r\nMicrosoft Connect Test");
  });
  testsupport::SimMac sim;
  auto config = local_config();
  // Both ports must be in config before the host is built from it.
  config.dns_port = dns.port();
  config.connect_test_port = web.port();
  MacHost host(sim.runner(), sim.paths(), config);

  EXPECT_EQ(host.resolves("example.com", true), true);
  // A name with non-ASCII letters is turned down before anything is sent, which is why the server
  // has still seen one query.
  EXPECT_EQ(host.resolves("b\xC3\xA4r.example", true), false);
  EXPECT_EQ(dns.queries().size(), 1u);
  EXPECT_EQ(host.internet_check(), InternetCheck::online);
  EXPECT_EQ(host.tcp_reachable("127.0.0.1", web.port()), true);
  // A refused connection is an answer, false, and not an error.
  EXPECT_EQ(host.tcp_reachable("127.0.0.1", testnet::closed_port()), false);
}

TEST(MacHostNetwork, ReadsTheSimulatedMac) {
  testsupport::SimMac sim;
  MacHost host(sim.runner(), sim.paths(), local_config());

  auto status = host.network_status();
  ASSERT_TRUE(status) << status.error().display();
  ASSERT_EQ(status->adapters.size(), 2u);
  EXPECT_FALSE(status->adapters[0].wired);
  EXPECT_TRUE(status->adapters[0].connected);
  // Both sides are optional values, so an adapter without a router would fail here as well.
  EXPECT_EQ(status->adapters[0].router, Ipv4::parse("192.168.1.1"));
  EXPECT_TRUE(status->adapters[1].wired);
  EXPECT_FALSE(status->adapters[1].connected);
  EXPECT_FALSE(status->proxy_on);
  EXPECT_FALSE(status->vpn_active);
  auto quality = host.wifi_quality();
  ASSERT_TRUE(quality);
  // The result has two layers: the outer one says whether the reading worked, the inner one
  // whether there was a quality to read.
  EXPECT_EQ(*quality, std::optional<std::uint8_t>(90));

  EXPECT_EQ(host.open_browsers(), std::vector<Browser>{Browser::safari});

  auto profiles = host.browser_profiles();
  ASSERT_TRUE(profiles) << profiles.error().display();
  // The first profile carries the notification sites and the extension checked below, and the
  // second is the limited one.
  ASSERT_EQ(profiles->size(), 2u);
  EXPECT_EQ((*profiles)[0].notify_sites,
            (std::vector<std::string>{"https://news.example.com:443,*", "https://prizes.example.net:443,*"}));
  ASSERT_EQ((*profiles)[0].extensions.size(), 1u);
  EXPECT_TRUE((*profiles)[0].extensions[0].by_other_program);
  EXPECT_TRUE((*profiles)[1].limited);  // no Safari data folder to read
}

TEST(MacHostNetwork, RepairsRunOneBatchBehindThePrompt) {
  testsupport::SimMac sim;
  // No recorded answer for osascript: the owner types the password and the
  // batch runs, calling the stand-ins it names.
  sim.record("/usr/sbin/networksetup", {"-setdnsservers", "Wi-Fi", "1.1.1.1", "1.0.0.1"}, "");
  sim.record("/usr/sbin/networksetup", {"-setdnsservers", "USB 10/100/1000 LAN", "1.1.1.1", "1.0.0.1"}, "");
  MacHost host(sim.runner(), sim.paths(), local_config());

  auto before = host.set_public_dns();
  ASSERT_TRUE(before) << before.error().display();
  // What comes back is the state before the change, in a form that can restore it. The empty list
  // for the second service means that it had no DNS servers set by hand.
  EXPECT_EQ(*before, (std::vector<DnsSetting>{{"Wi-Fi", {*Ipv4::parse("192.168.1.1")}},
                                             {"USB 10/100/1000 LAN", {}}}));
  auto calls = sim.calls();
  // The reads made beforehand also count, so only the last three calls are fixed: the prompt, then
  // one command for each service. The assertion also keeps size() - 3 from wrapping below zero.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3][0], "/usr/bin/osascript");
  EXPECT_EQ(calls[calls.size() - 2],
            (std::vector<std::string>{"/usr/sbin/networksetup", "-setdnsservers", "Wi-Fi", "1.1.1.1", "1.0.0.1"}));
  EXPECT_EQ(calls.back(), (std::vector<std::string>{"/usr/sbin/networksetup", "-setdnsservers",
                                                    "USB 10/100/1000 LAN", "1.1.1.1", "1.0.0.1"}));
}

TEST(MacHostNetwork, ProxiesGoOffAndBackOn) {
  testsupport::SimMac sim;
  MacHost host(sim.runner(), sim.paths(), local_config());
  // Nothing is on: nothing to remember, nothing to ask.
  ASSERT_TRUE(host.set_proxies_enabled(false));
  // Switching on works only from a remembered state, and the call above found no proxy to
  // remember.
  EXPECT_EQ(host.set_proxies_enabled(true).error(), HostError::not_found("proxy state"));

  // Only the web proxy of Wi-Fi is on from here, so it alone should be switched off and written
  // down.
  sim.record("/usr/sbin/networksetup", {"-getwebproxy", "Wi-Fi"},
             "Enabled: Yes\nServer: proxy.example.com\nPort: 8080\nAuthenticated Proxy Enabled: 0\n");
  sim.record("/usr/sbin/networksetup", {"-setwebproxystate", "Wi-Fi", "off"}, "");
  sim.record("/usr/sbin/networksetup", {"-setwebproxystate", "Wi-Fi", "on"}, "");
  ASSERT_TRUE(host.set_proxies_enabled(false));
  auto file = sim.file("/Users/ann/Library/Application Support/com.kolvex.app/proxy-off.json");
  // The file names just the proxies that were on, so switching back leaves alone those the user
  // had off. A file that cannot be read compares as empty text and fails the check.
  EXPECT_EQ(read_file(file).value_or(""), R"([{"service":"Wi-Fi","kind":"web"}])");
  EXPECT_EQ(sim.calls().back(),
            (std::vector<std::string>{"/usr/sbin/networksetup", "-setwebproxystate", "Wi-Fi", "off"}));

  ASSERT_TRUE(host.set_proxies_enabled(true));
  EXPECT_EQ(sim.calls().back(),
            (std::vector<std::string>{"/usr/sbin/networksetup", "-setwebproxystate", "Wi-Fi", "on"}));
  // The remembered state is used up by a successful restore, so a later call cannot switch on
  // proxies from an old record.
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace kolvex::platform
