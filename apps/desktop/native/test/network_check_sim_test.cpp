// The network diagnosis on the simulated Mac: the real tool stand-ins for the
// adapters and the router ping, a real name lookup and a real hotel-style
// portal on 127.0.0.1 answering the connectivity test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <kolvex/platform/mac_host.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

#include "network_check.hpp"

namespace {

// Answers every HTTP request on 127.0.0.1 with `reply`, one client at a time.
class PortalServer {
 public:
  explicit PortalServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "no listener on 127.0.0.1";
    port_ = ntohs(a.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~PortalServer() {
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      std::string request;
      char buf[512];
      // A busy machine may take its time between connecting and sending;
      // only the test's end or a long silence stops the reading.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (request.find("\r\n\r\n") == std::string::npos && !stop.stop_requested() &&
             std::chrono::steady_clock::now() < until) {
        pollfd c{client, POLLIN, 0};
        if (::poll(&c, 1, 20) <= 0) continue;
        ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      (void)::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  std::string reply_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::jthread thread_;
};

TEST(NetworkCheckOnTheSimulatedMac, FindsTheCaptivePortalBehindAWorkingRouter) {
  PortalServer portal("HTTP/1.1 302 Found\r\nLocation: http://login.hotel.example/\r\nContent-Length: 0\r\n\r\n");
  kolvex::testsupport::SimMac sim;
  sim.record("/sbin/ping", {"-c", "2", "-t", "3", "192.168.1.1"},
             "PING 192.168.1.1 (192.168.1.1): 56 data bytes\n"
             "64 bytes from 192.168.1.1: icmp_seq=0 ttl=64 time=3.512 ms\n"
             "64 bytes from 192.168.1.1: icmp_seq=1 ttl=64 time=2.871 ms\n"
             "\n"
             "--- 192.168.1.1 ping statistics ---\n"
             "2 packets transmitted, 2 packets received, 0.0% packet loss\n"
             "round-trip min/avg/max/stddev = 2.871/3.192/3.512/0.321 ms\n");
  kolvex::platform::MacHostConfig config;
  config.superuser = [] { return false; };
  config.dns_resolver = kolvex::platform::Ipv4{{127, 0, 0, 1}};
  config.connect_test_host = "127.0.0.1";
  config.connect_test_port = portal.port();
  auto host = std::make_shared<kolvex::platform::MacHost>(sim.runner(), sim.paths(), config);

  kolvex::app::network::ProbeSetup setup;
  setup.hosts = {"localhost", "localhost", "localhost"};  // found without leaving the machine
  kolvex::RecordingSink sink;
  auto report = kolvex::app::network::diagnose_network(host, sink, false, setup);

  EXPECT_EQ(kolvex::app::network::to_json(report).dump(),
            R"({"steps":[["adapter","ok"],["connection","ok"],["address","ok"],["router","ok"],)"
            R"(["names","ok"],["internet","failed"]],"problem":"captive_portal","wifi":true,)"
            R"("vpn_active":false,"admin_helper":true,"demo":false})");
  EXPECT_EQ(sink.events().size(), 6u);
  bool pinged = false;
  for (const auto& call : sim.calls())
    pinged = pinged || call == std::vector<std::string>{"/sbin/ping", "-c", "2", "-t", "3", "192.168.1.1"};
  EXPECT_TRUE(pinged);
}

}  // namespace
