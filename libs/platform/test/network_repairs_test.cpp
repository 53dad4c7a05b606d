/*
 * Checks which shell commands the network repairs build from what networksetup reports. Each test
 * sets the service listing and any per-service answers on a RecordingRunner, calls a repair, and
 * compares the batch passed to the shell with the exact text expected. The repairs read first and
 * change afterwards in a single batch, so a failed read or an unknown service must leave no batch
 * at all. Several repairs return what they changed, and the tests feed that result to the opposite
 * operation to undo it.
 */
#include <kolvex/platform/network_repairs.hpp>

#include <gtest/gtest.h>

#include <kolvex/testsupport/recording_runner.hpp>

namespace kolvex::platform {
namespace {

using testsupport::RecordingRunner;

const std::string kNs = "/usr/sbin/networksetup";

// Dereferences without a check, so it is only for literals known to be valid addresses.
Ipv4 ip(std::string_view text) { return *Ipv4::parse(text); }

// Whatever is not an IPv4 address is passed over, both the sentence networksetup prints for an
// empty list and IPv6 servers. Commas and CRLF separate entries as well as newlines do. Of five
// servers the first four are kept, in order.
TEST(DnsServersOutput, ReadsUpToFourIpv4Servers) {
  struct Case {
    std::string output;
    std::vector<Ipv4> want;
  };
  const Case cases[] = {
      {"192.168.1.1\n", {ip("192.168.1.1")}},
      {"There aren't any DNS Servers set on Wi-Fi.\n", {}},
      {"8.8.8.8\n2001:4860:4860::8888\n8.8.4.4\n", {ip("8.8.8.8"), ip("8.8.4.4")}},
      {"1.1.1.1, 9.9.9.9\r\n", {ip("1.1.1.1"), ip("9.9.9.9")}},
      {"10.0.0.1\n10.0.0.2\n10.0.0.3\n10.0.0.4\n10.0.0.5\n",
       {ip("10.0.0.1"), ip("10.0.0.2"), ip("10.0.0.3"), ip("10.0.0.4")}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_dns_servers(c.output), c.want) << c.output;
}

class NetworkRepairs : public ::testing::Test {
 protected:
  // The default Mac has two enabled services, one disabled service, marked (*), whose apostrophe
  // puts the shell quoting to the test, and a Thunderbolt bridge that no expected batch contains.
  // The shell accepts every batch, so a test looks at the command text and not at its effect.
  void SetUp() override {
    listing("An asterisk (*) denotes that a network service is disabled.\n"
            "(1) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n\n"
            "(2) Ethernet\n(Hardware Port: Ethernet, Device: en1)\n\n"
            "(*) Bob's LAN\n(Hardware Port: USB 10/100/1000 LAN, Device: en7)\n\n"
            "(3) Thunderbolt Bridge\n(Hardware Port: Thunderbolt Bridge, Device: bridge0)\n");
    runner.answer_any("/bin/sh", RecordingRunner::printed(""));
  }
  // Calling this again within a test replaces the listing from SetUp.
  void listing(std::string text) {
    runner.answer(kNs, {"-listnetworkserviceorder"}, RecordingRunner::printed(std::move(text)));
  }
  // The scripts handed to the shell, in order.
  std::vector<std::string> scripts() const {
    std::vector<std::string> out;
    for (const auto& call : runner.calls())
      if (call.program == "/bin/sh") out.push_back(call.args.at(1));
    return out;
  }

  RecordingRunner runner;
  SystemPaths paths{"/", "/Users/ann"};
  // The true says that administrator rights are already there, so batches go straight to /bin/sh;
  // with false they go through osascript. It has to stay declared after runner and paths, from
  // which it is built.
  AdminContext context{runner, paths, true};
};

TEST_F(NetworkRepairs, EnableSwitchesOnOnlyTheDisabledServices) {
  auto enabled = enable_network_services(context);
  ASSERT_TRUE(enabled) << enabled.error().display();
  EXPECT_EQ(*enabled, std::vector<std::string>{"Bob's LAN"});
  // A single quote cannot be escaped inside single quotes, so the text closes the quote, adds \'
  // and opens it again: 'Bob'\''s LAN'.
  EXPECT_EQ(scripts(), std::vector<std::string>{
                           "/usr/sbin/networksetup -setnetworkserviceenabled 'Bob'\\''s LAN' on"});

  // The names returned by enable are exactly what disable needs to undo it, so services that were
  // already on are not switched off.
  EXPECT_TRUE(disable_network_services(context, *enabled));
  EXPECT_EQ(scripts().back(), "/usr/sbin/networksetup -setnetworkserviceenabled 'Bob'\\''s LAN' off");
}

// Empty work is a success, and it must not reach the shell, where it could cost the user a
// pointless password prompt.
TEST_F(NetworkRepairs, NothingToDoRunsNoBatch) {
  listing("(1) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n");
  auto enabled = enable_network_services(context);
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(enabled->empty());
  EXPECT_TRUE(disable_network_services(context, {}));
  EXPECT_TRUE(set_dns_servers(context, {}));
  EXPECT_TRUE(scripts().empty());
}

TEST_F(NetworkRepairs, DisableRefusesAServiceThatIsGone) {
  // Wi-Fi exists and Old VPN does not. All names are checked before the batch runs, so the good
  // name is not switched off either.
  std::vector<std::string> names{"Wi-Fi", "Old VPN"};
  auto done = disable_network_services(context, names);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), HostError::not_found(R"(ServiceEnabled { service: "Old VPN", on: false })"));
  EXPECT_TRUE(scripts().empty());
}

TEST_F(NetworkRepairs, RenewDhcpOnlyOnEnabledDhcpServices) {
  runner.answer(kNs, {"-getinfo", "Wi-Fi"},
                RecordingRunner::printed("DHCP Configuration\nIP address: 192.168.1.20\nSubnet mask: 255.255.255.0\nRouter: 192.168.1.1\n"));
  runner.answer(kNs, {"-getinfo", "Ethernet"},
                RecordingRunner::printed("Manual Configuration\nIP address: 10.0.0.5\n"));
  // Bob's LAN reports DHCP but is disabled, and Ethernet is set by hand, so only Wi-Fi is left.
  // The command takes its device name, en0, and not the service name.
  runner.answer(kNs, {"-getinfo", "Bob's LAN"}, RecordingRunner::printed("DHCP Configuration\n"));
  ASSERT_TRUE(renew_dhcp(context));
  EXPECT_EQ(scripts(), std::vector<std::string>{"/usr/sbin/ipconfig set 'en0' DHCP"});
}

TEST_F(NetworkRepairs, RenewDhcpWithoutDhcpServiceIsNotFound) {
  runner.answer(kNs, {"-getinfo", "Wi-Fi"}, RecordingRunner::printed("Manual Configuration\n"));
  // A service whose details cannot be read is passed over like one without DHCP. The result is
  // therefore "not found" and not this exit status.
  runner.answer(kNs, {"-getinfo", "Ethernet"}, RecordingRunner::exited(1));
  auto done = renew_dhcp(context);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), HostError::not_found("DHCP connection"));
  EXPECT_TRUE(scripts().empty());
}

// Each service is back on before the next goes off, and && stops the chain at the first failure.
// All of it is one batch, so one set of rights covers it.
TEST_F(NetworkRepairs, RestartSwitchesEachEnabledServiceOffAndOn) {
  ASSERT_TRUE(restart_network_services(context));
  EXPECT_EQ(scripts(), std::vector<std::string>{
                           "/usr/sbin/networksetup -setnetworkserviceenabled 'Wi-Fi' off && "
                           "/usr/sbin/networksetup -setnetworkserviceenabled 'Wi-Fi' on && "
                           "/usr/sbin/networksetup -setnetworkserviceenabled 'Ethernet' off && "
                           "/usr/sbin/networksetup -setnetworkserviceenabled 'Ethernet' on"});

  // With only a disabled service listed there is nothing to restart, which is an error here and
  // not an empty success.
  listing("(*) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n");
  auto none = restart_network_services(context);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), HostError::not_found("network service"));
}

TEST_F(NetworkRepairs, PublicDnsRecordsWhatItReplaces) {
  // Wi-Fi already has exactly the public pair, so it is neither changed nor recorded. Ethernet is
  // recorded with an empty list, meaning no servers of its own.
  runner.answer(kNs, {"-getdnsservers", "Wi-Fi"}, RecordingRunner::printed("1.1.1.1\n1.0.0.1\n"));
  runner.answer(kNs, {"-getdnsservers", "Ethernet"},
                RecordingRunner::printed("There aren't any DNS Servers set on Ethernet.\n"));
  auto before = set_public_dns(context);
  ASSERT_TRUE(before) << before.error().display();
  EXPECT_EQ(*before, (std::vector<DnsSetting>{{"Ethernet", {}}}));
  EXPECT_EQ(scripts(), std::vector<std::string>{
                           "/usr/sbin/networksetup -setdnsservers 'Ethernet' 1.1.1.1 1.0.0.1"});

  ASSERT_TRUE(set_dns_servers(context, *before));
  // An empty list is restored with the word Empty, which networksetup takes as the order to clear
  // the servers.
  EXPECT_EQ(scripts().back(), "/usr/sbin/networksetup -setdnsservers 'Ethernet' Empty");
}

// Only the same two servers in the same order count as already set. The reversed pair and the pair
// followed by a third server are both replaced, and each old list is recorded with its order
// intact.
TEST_F(NetworkRepairs, PublicDnsChangesAnyOtherList) {
  runner.answer(kNs, {"-getdnsservers", "Wi-Fi"}, RecordingRunner::printed("1.0.0.1\n1.1.1.1\n"));
  runner.answer(kNs, {"-getdnsservers", "Ethernet"},
                RecordingRunner::printed("1.1.1.1\n1.0.0.1\n192.168.1.1\n"));
  auto before = set_public_dns(context);
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, (std::vector<DnsSetting>{{"Wi-Fi", {ip("1.0.0.1"), ip("1.1.1.1")}},
                                             {"Ethernet", {ip("1.1.1.1"), ip("1.0.0.1"), ip("192.168.1.1")}}}));
}

TEST_F(NetworkRepairs, PublicDnsChangesNothingWhenAReadFails) {
  // Wi-Fi is read first and does need the change, yet the failed read of Ethernet stops
  // everything. Otherwise a service could be changed without its old servers being known.
  runner.answer(kNs, {"-getdnsservers", "Wi-Fi"}, RecordingRunner::printed("192.168.1.1\n"));
  runner.answer(kNs, {"-getdnsservers", "Ethernet"}, RecordingRunner::exited(10));
  auto before = set_public_dns(context);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), HostError::os("/usr/sbin/networksetup: exit status: 10"));
  EXPECT_TRUE(scripts().empty());
}

TEST_F(NetworkRepairs, SetDnsServersKeepsAtMostFour) {
  std::vector<DnsSetting> settings{
      {"Wi-Fi", {ip("10.0.0.1"), ip("10.0.0.2"), ip("10.0.0.3"), ip("10.0.0.4"), ip("10.0.0.5")}}};
  ASSERT_TRUE(set_dns_servers(context, settings));
  EXPECT_EQ(scripts(), std::vector<std::string>{"/usr/sbin/networksetup -setdnsservers 'Wi-Fi' "
                                                "10.0.0.1 10.0.0.2 10.0.0.3 10.0.0.4"});
}

TEST_F(NetworkRepairs, ACancelledPromptIsNeedsAdmin) {
  // Without rights in hand, the same batch is wrapped into a single osascript call, so the user is
  // asked once for all services.
  AdminContext prompted{runner, paths, false};
  runner.answer_any("/usr/bin/osascript",
                    RecordingRunner::exited(1, "0:76: execution error: User canceled. (-128)\n"));
  auto done = restart_network_services(prompted);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), HostError::needs_admin());
  auto calls = runner.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().args.at(1),
            admin_script("/usr/sbin/networksetup -setnetworkserviceenabled 'Wi-Fi' off && "
                         "/usr/sbin/networksetup -setnetworkserviceenabled 'Wi-Fi' on && "
                         "/usr/sbin/networksetup -setnetworkserviceenabled 'Ethernet' off && "
                         "/usr/sbin/networksetup -setnetworkserviceenabled 'Ethernet' on"));
}

}  // namespace
}  // namespace kolvex::platform
