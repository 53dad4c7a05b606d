// The simulated Mac's internet: its announcement file read, and MacHost's
// probes going to a DNS responder and listeners on 127.0.0.1 through it.
#include "sim_internet.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <kolvex/platform/machine_facts.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

#include "local_servers.hpp"

namespace kolvex::platform {
namespace {

using testnet::TcpServer;
using testnet::UdpResponder;

TEST(SimInternet, ReadsTheAnnouncement) {
  auto net = parse_sim_internet("# served by the walk\n\ndns 40001\r\nport 80 40002\n  port\t443   40003\n");
  ASSERT_TRUE(net) << net.error();
  EXPECT_EQ(net->dns_port, 40001);
  EXPECT_EQ(net->ports, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{80, 40002}, {443, 40003}}));

  for (std::string_view bad : {"", "port 80 40002\n", "dns 0\n", "dns 65536\n", "dns 53x\n", "dns -1\n",
                               "dns 40001\ndns 40002\n", "dns 40001\nport 80 1\nport 80 2\n",
                               "dns 40001 40002\n", "dns 40001\nport 80\n", "dns 40001\nweb 80 40002\n",
                               "DNS 40001\n"})
    EXPECT_FALSE(parse_sim_internet(bad)) << bad;
}

// The simulated internet's servers: names under .invalid do not exist, every
// other name has an address; the connectivity test answers as the real
// service does; the secure port takes connections.
struct Servers {
  UdpResponder dns{[](int fd, const std::string& q, const sockaddr_in& from) {
    std::string r = q.substr(0, 12);
    bool missing = q.find("\x07invalid") != std::string::npos;
    r[2] = static_cast<char>(0x81);
    r[3] = static_cast<char>(missing ? 0x83 : 0x80);
    r[7] = missing ? 0 : 1;
    ::sendto(fd, r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  }};
  TcpServer web{[](int fd, const std::string& req, std::stop_token) {
    bool test = req.starts_with("GET /connecttest.txt HTTP/1.1\r\n") &&
                req.find("\r\nHost: www.msftconnecttest.com\r\n") != std::string::npos;
    TcpServer::send_all(fd, test ? "HTTP/1.1 200 OK\r\nContent-Length: 22\r\n\r\nMicrosoft Connect Test"
                                 : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  }};
  TcpServer secure{[](int, const std::string&, std::stop_token) {}};
};

void announce(const testsupport::SimMac& sim, const std::string& text) {
  std::ofstream(sim.file("/.sim/internet"), std::ios::binary) << text;
}

TEST(SimInternet, MacHostProbesGoToTheSimulatedInternet) {
  Servers servers;
  testsupport::SimMac sim;
  announce(sim, "dns " + std::to_string(servers.dns.port()) + "\nport 80 " + std::to_string(servers.web.port()) +
                    "\nport 443 " + std::to_string(servers.secure.port()) + "\n");
  MacHostConfig config;
  config.network_wait = std::chrono::seconds(30);  // every probe here ends on an answer or a refusal
  use_machine_facts(config, sim.runner(), sim.paths());
  MacHost host(sim.runner(), sim.paths(), config);

  EXPECT_EQ(host.resolves("www.apple.com", false), true);
  EXPECT_EQ(host.resolves("www.apple.com", true), true);
  EXPECT_EQ(host.resolves("nowhere.invalid", false), false);
  EXPECT_EQ(host.resolves("nowhere.invalid", true), false);
  EXPECT_EQ(host.internet_check(), InternetCheck::online);
  EXPECT_EQ(host.tcp_reachable("www.google.com", 443), true);
  EXPECT_EQ(host.tcp_reachable("nowhere.invalid", 443), false);
  // A port the simulated internet does not serve is closed everywhere.
  EXPECT_EQ(host.tcp_reachable("www.google.com", 22), false);

  // Every name went to the responder, and the connectivity test asked for
  // the real service's page by its name.
  EXPECT_GE(servers.dns.queries().size(), 7u);
  ASSERT_EQ(servers.web.requests().size(), 1u);
  EXPECT_TRUE(servers.web.requests()[0].starts_with("GET /connecttest.txt HTTP/1.1\r\nHost: www.msftconnecttest.com\r\n"));
}

TEST(SimInternet, WithoutAUsableAnnouncementThisMachinesNetworkStays) {
  Servers servers;
  const std::string good = "dns " + std::to_string(servers.dns.port()) + "\nport 443 " +
                           std::to_string(servers.secure.port()) + "\n";
  struct Case {
    const char* what;
    std::function<void(const testsupport::SimMac&)> make;
  };
  for (const auto& c : std::vector<Case>{
           {"no file", [](const auto&) {}},
           {"a folder", [](const auto& sim) { std::filesystem::create_directory(sim.file("/.sim/internet")); }},
           {"a line not understood", [&](const auto& sim) { announce(sim, good + "proxy 8080\n"); }},
           {"too large", [&](const auto& sim) { announce(sim, good + std::string(8192, '#')); }},
       }) {
    testsupport::SimMac sim;
    c.make(sim);
    MacHostConfig config;
    use_machine_facts(config, sim.runner(), sim.paths());
    EXPECT_EQ(config.dns_port, 53) << c.what;
    EXPECT_EQ(config.dns_resolver, kPublicDnsPrimary) << c.what;
    MacHost host(sim.runner(), sim.paths(), config);
    // Loopback names are this machine's resolver's; the responder never hears of them.
    EXPECT_EQ(host.tcp_reachable("localhost", servers.secure.port()), true) << c.what;
  }
  EXPECT_TRUE(servers.dns.queries().empty());
}

}  // namespace
}  // namespace kolvex::platform
