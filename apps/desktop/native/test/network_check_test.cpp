#include <gtest/gtest.h>

#include <array>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "network_check.hpp"
#include "system_harness.hpp"

namespace {

using kolvex::app::network::diagnose_network;
using kolvex::app::network::ProbeSetup;
using kolvex::app::testing::SystemHarness;
using kolvex::platform::fail;
using kolvex::platform::HostError;
using kolvex::platform::HostResult;
using kolvex::platform::InternetCheck;
using kolvex::platform::Ipv4;
using kolvex::platform::NetworkAdapter;
using kolvex::platform::NetworkStatus;

const HostResult<bool> Y = true;
const HostResult<bool> N = false;
const HostResult<bool> E = fail(HostError::os("/sbin/ping: exit status: 68"));

NetworkAdapter adapter(bool wired, bool on, bool connected, const char* ip = nullptr,
                       const char* router = nullptr, bool disabled = false) {
  NetworkAdapter a;
  a.wired = wired;
  a.switched_on = on;
  a.connected = connected;
  a.disabled = disabled;
  if (ip) a.ipv4 = Ipv4::parse(ip);
  if (router) a.router = Ipv4::parse(router);
  return a;
}

// Wi-Fi joined to a home network.
NetworkAdapter home_wifi(const char* ip = "192.168.1.20", const char* router = "192.168.1.1") {
  return adapter(false, true, true, ip, router);
}

NetworkStatus with(std::vector<NetworkAdapter> adapters, bool proxy_on = false) {
  return NetworkStatus{std::move(adapters), proxy_on, false};
}

const ProbeSetup kSetup;

// Which probe host a name is: "1", "2" or "3".
std::string host_number(const std::string& name) {
  for (std::size_t i = 0; i < kSetup.hosts.size(); ++i)
    if (kSetup.hosts[i] == name) return std::to_string(i + 1);
  return "?" + name;
}

struct Probes {
  std::mutex mutex;
  std::vector<std::string> log;
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(entry));
  }
  std::string joined() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& e : log) out += (out.empty() ? "" : " ") + e;
    return out;
  }
};

struct Network {
  HostResult<NetworkStatus> status = with({home_wifi()});
  HostResult<bool> ping = Y;
  std::array<HostResult<bool>, 3> names{Y, Y, Y};
  std::array<HostResult<bool>, 3> direct{Y, Y, Y};
  HostResult<InternetCheck> check = InternetCheck::online;
  std::array<HostResult<bool>, 3> tcp{Y, Y, Y};
};

// Scripts the host to answer as `net` does and logs every probe with its
// argument, in call order.
void script(kolvex::testsupport::FakeHost& host, const Network& net, Probes& probes) {
  host.on_network_status = [&] {
    probes.add("status");
    return net.status;
  };
  host.on_ping = [&](const Ipv4& a) {
    probes.add("ping " + a.to_string());
    return net.ping;
  };
  host.on_resolves = [&](const std::string& name, bool direct) {
    auto n = host_number(name);
    probes.add((direct ? "direct " : "names ") + n);
    return (direct ? net.direct : net.names).at(std::stoul(n) - 1);
  };
  host.on_internet_check = [&] {
    probes.add("check");
    return net.check;
  };
  host.on_tcp_reachable = [&](const std::string& name, std::uint16_t port) {
    auto n = host_number(name);
    probes.add("tcp " + n + ":" + std::to_string(port));
    return net.tcp.at(std::stoul(n) - 1);
  };
  host.on_admin_available = [&] {
    probes.add("admin");
    return true;
  };
}

// {"steps":[["adapter","ok"],...],...} from "ok ok ok ok ok ok".
std::string report(const std::string& states, const std::string& problem, bool wifi) {
  const char* steps[] = {"adapter", "connection", "address", "router", "names", "internet"};
  std::istringstream in(states);
  std::string out = R"({"steps":[)";
  for (std::size_t i = 0; i < 6; ++i) {
    std::string state;
    in >> state;
    out += std::string(i ? "," : "") + R"([")" + steps[i] + R"(",")" + state + R"("])";
  }
  out += R"(],"problem":)" + (problem == "null" ? problem : '"' + problem + '"');
  out += R"(,"wifi":)" + std::string(wifi ? "true" : "false");
  return out + R"(,"vpn_active":false,"admin_helper":true,"demo":false})";
}

// The events as "step:state" words.
std::string events_of(const kolvex::RecordingSink& sink) {
  std::string out;
  for (const auto& e : sink.events()) {
    EXPECT_EQ(e.name, "network-step");
    std::string word = e.payload.dump();  // {"step":"adapter","state":"ok"}
    if (e.payload.is_object() && e.payload.size() == 2 && e.payload.begin().key() == "step")
      word = e.payload["step"].get<std::string>() + ":" + e.payload["state"].get<std::string>();
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

std::string expected_events(const std::string& states) {
  const char* steps[] = {"adapter", "connection", "address", "router", "names", "internet"};
  std::istringstream in(states);
  std::string out, state;
  for (std::size_t i = 0; in >> state; ++i) out += (i ? " " : "") + std::string(steps[i]) + ":" + state;
  return out;
}

TEST(NetworkCheck, NamesTheFirstThingThatIsWrong) {
  const std::string skip5 = "skipped skipped skipped skipped skipped";
  struct Case {
    const char* what;
    Network net;
    std::string states;
    std::string problem;
    bool wifi;
    std::string probes;
  } cases[] = {
      {"status fails", {.status = fail(HostError::os("/usr/sbin/networksetup: exit status: 1"))},
       "failed " + skip5, "no_adapter", false, "status admin"},
      {"no adapters", {.status = with({})}, "failed " + skip5, "no_adapter", false, "status admin"},
      {"all off, one service disabled",
       {.status = with({adapter(true, false, false, nullptr, nullptr, true), adapter(false, false, false)})},
       "failed " + skip5, "adapter_disabled", false, "status admin"},
      {"all off: the Wi-Fi is the one at fault",
       {.status = with({adapter(true, false, false), adapter(false, false, false)})}, "failed " + skip5,
       "adapter_off", true, "status admin"},
      {"Wi-Fi off beside a wired port that counts as on but has no link",
       {.status = with({adapter(false, false, false), adapter(true, true, false)})}, "failed " + skip5,
       "adapter_off", true, "status admin"},
      {"Wi-Fi off while the wired port is connected: the wire is in use",
       {.status = with({adapter(false, false, false), adapter(true, true, true, "10.0.0.5", "10.0.0.1")})},
       "ok ok ok ok ok ok", "null", false, "status ping 10.0.0.1 names 1 check tcp 1:443 admin"},
      {"Wi-Fi on but not joined, beside a wired port",
       {.status = with({adapter(false, true, false), adapter(true, true, false)})},
       "ok failed skipped skipped skipped skipped", "not_connected", true, "status admin"},
      {"only a wired port, no link", {.status = with({adapter(true, true, false)})},
       "ok failed skipped skipped skipped skipped", "not_connected", false, "status admin"},
      {"a disabled Wi-Fi service is no Wi-Fi turned off",
       {.status = with({adapter(false, false, false, nullptr, nullptr, true), adapter(true, true, false)})},
       "ok failed skipped skipped skipped skipped", "not_connected", false, "status admin"},
      {"on but not connected", {.status = with({adapter(true, false, false), adapter(false, true, false)})},
       "ok failed skipped skipped skipped skipped", "not_connected", true, "status admin"},
      {"self-assigned", {.status = with({home_wifi("169.254.10.20")})},
       "ok ok failed skipped skipped skipped", "no_address", true, "status admin"},
      {"loopback", {.status = with({home_wifi("127.0.0.1")})}, "ok ok failed skipped skipped skipped",
       "no_address", true, "status admin"},
      {"zero address", {.status = with({home_wifi("0.0.0.0")})}, "ok ok failed skipped skipped skipped",
       "no_address", true, "status admin"},
      {"no address", {.status = with({home_wifi(nullptr)})}, "ok ok failed skipped skipped skipped",
       "no_address", true, "status admin"},
      {"all well, 169.253 is an ordinary address", {.status = with({home_wifi("169.253.1.1")})},
       "ok ok ok ok ok ok", "null", true, "status ping 192.168.1.1 names 1 check tcp 1:443 admin"},
      {"the first connected adapter is the one in use, even behind a switched-on one",
       {.status = with({adapter(false, true, false, "169.254.1.1", "10.9.9.9"),
                        adapter(true, true, true, "10.0.0.5", "10.0.0.1")})},
       "ok ok ok ok ok ok", "null", false, "status ping 10.0.0.1 names 1 check tcp 1:443 admin"},
      {"no router address: router failed, the rest still probed",
       {.status = with({home_wifi("192.168.1.20", nullptr)})}, "ok ok ok failed ok ok", "null", true,
       "status names 1 check tcp 1:443 admin"},
      {"router and names fail: no direct query", {.ping = N, .names = {N, E, N}},
       "ok ok ok failed failed failed", "router_unreachable", true,
       "status ping 192.168.1.1 names 1 names 2 names 3 admin"},
      {"names fail, a direct query answers", {.names = {N, N, N}, .direct = {E, Y, Y}},
       "ok ok ok ok failed failed", "dns_broken", true,
       "status ping 192.168.1.1 names 1 names 2 names 3 direct 1 direct 2 admin"},
      {"names and direct queries fail, proxy on",
       {.status = with({home_wifi()}, true), .names = {N, N, N}, .direct = {N, N, E}},
       "ok ok ok ok failed failed", "proxy", true,
       "status ping 192.168.1.1 names 1 names 2 names 3 direct 1 direct 2 direct 3 admin"},
      {"names and direct queries fail, no proxy", {.names = {N, N, N}, .direct = {N, N, N}},
       "ok ok ok ok failed failed", "no_internet", true,
       "status ping 192.168.1.1 names 1 names 2 names 3 direct 1 direct 2 direct 3 admin"},
      {"captive portal wins over a failed router: no TCP probe",
       {.ping = E, .names = {N, N, Y}, .check = InternetCheck::intercepted}, "ok ok ok failed ok failed",
       "captive_portal", true, "status ping 192.168.1.1 names 1 names 2 names 3 check admin"},
      {"second TCP probe connects", {.check = InternetCheck::no_answer, .tcp = {E, Y, Y}}, "ok ok ok ok ok ok",
       "null", true, "status ping 192.168.1.1 names 1 check tcp 1:443 tcp 2:443 admin"},
      {"router failed but the internet answers", {.ping = N}, "ok ok ok failed ok ok", "null", true,
       "status ping 192.168.1.1 names 1 check tcp 1:443 admin"},
      {"a failed test page check still tries TCP; only two hosts",
       {.check = fail(HostError::unsupported()), .tcp = {N, N, Y}}, "ok ok ok ok ok failed", "no_internet", true,
       "status ping 192.168.1.1 names 1 check tcp 1:443 tcp 2:443 admin"},
      {"names ok, no TCP, proxy on", {.status = with({home_wifi()}, true), .tcp = {N, E, Y}},
       "ok ok ok ok ok failed", "proxy", true,
       "status ping 192.168.1.1 names 1 check tcp 1:443 tcp 2:443 admin"},
      {"names ok, no TCP, router failed", {.ping = N, .tcp = {N, N, Y}}, "ok ok ok failed ok failed",
       "router_unreachable", true, "status ping 192.168.1.1 names 1 check tcp 1:443 tcp 2:443 admin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SystemHarness h;
    Probes probes;
    script(*h.host, c.net, probes);
    EXPECT_EQ(h.call("network_check"), report(c.states, c.problem, c.wifi));
    EXPECT_EQ(events_of(h.app.sink), expected_events(c.states));
    EXPECT_EQ(probes.joined(), c.probes);
  }
}

TEST(NetworkCheck, CarriesTheVpnAdminAndDemoFlags) {
  SystemHarness h;
  Probes probes;
  Network net;
  net.status = NetworkStatus{{home_wifi()}, false, true};
  script(*h.host, net, probes);
  h.host->on_admin_available = [] { return false; };
  h.managed.state->demo = true;
  EXPECT_EQ(h.call("network_check"),
            R"({"steps":[["adapter","ok"],["connection","ok"],["address","ok"],["router","ok"],)"
            R"(["names","ok"],["internet","ok"]],"problem":null,"wifi":true,"vpn_active":true,)"
            R"("admin_helper":false,"demo":true})");
}

// A sink that refuses every event and throws on one.
class RefusingSink final : public kolvex::EventSink {
 public:
  int seen = 0;
  std::expected<void, std::string> emit(const std::string&, const nlohmann::ordered_json&) override {
    if (++seen == 2) throw std::runtime_error("page gone");
    return std::unexpected(std::string("no listener"));
  }
};

TEST(NetworkCheck, AFailingListenerOrAThrowingProbeDoesNotStopTheRun) {
  auto host = std::make_shared<kolvex::testsupport::FakeHost>();
  Probes probes;
  Network net;
  script(*host, net, probes);
  host->on_ping = [](const Ipv4&) -> HostResult<bool> { throw std::runtime_error("spawn failed"); };
  RefusingSink sink;
  auto got = kolvex::app::network::to_json(diagnose_network(host, sink, false)).dump();
  EXPECT_EQ(got, report("ok ok ok failed ok ok", "null", true));
  EXPECT_EQ(sink.seen, 6);
}

TEST(NetworkCheck, AStalledLookupCountsAsAFailedProbe) {
  // The system resolver answers yes, but only long after the diagnosis has
  // stopped waiting; the direct query is the one that gets through.
  auto host = std::make_shared<kolvex::testsupport::FakeHost>();
  Probes probes;
  Network net;
  net.direct = {N, N, Y};
  script(*host, net, probes);
  // The stalled answers come once the report is in, whenever that is.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  // Answers may come after the test has ended: they touch none of its locals.
  host->on_resolves = [answers = net.direct, released](const std::string& name, bool direct) -> HostResult<bool> {
    if (!direct) {
      released.wait();
      return true;
    }
    return answers.at(std::stoul(host_number(name)) - 1);
  };
  ProbeSetup setup;
  // Each stalled lookup costs the diagnosis this wait, so it is short; still
  // ample for a direct answer from the fake host on a busy machine.
  setup.lookup_wait = std::chrono::seconds(2);
  kolvex::RecordingSink sink;
  auto got = kolvex::app::network::to_json(diagnose_network(host, sink, false, setup)).dump();
  release->set_value();
  EXPECT_EQ(got, report("ok ok ok ok failed failed", "dns_broken", true));
}

}  // namespace
