#pragma once
// The step-by-step diagnosis of the internet connection: six steps, each
// reported as soon as its state is known, and the first thing found wrong.
// It only reads; no setting is changed.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/base/events.hpp>
#include <kolvex/platform/host.hpp>

namespace kolvex::app::network {

enum class NetStep : std::uint8_t { adapter, connection, address, router, names, internet };
enum class StepState : std::uint8_t { ok, failed, skipped };
enum class NetProblem : std::uint8_t {
  no_adapter,
  adapter_off,
  adapter_disabled,
  not_connected,
  no_address,
  router_unreachable,
  dns_broken,
  proxy,
  no_internet,
  captive_portal,
};

inline constexpr std::array kAllSteps{NetStep::adapter, NetStep::connection, NetStep::address,
                                      NetStep::router,  NetStep::names,      NetStep::internet};

std::string_view to_name(NetStep);
std::string_view to_name(StepState);
std::string_view to_name(NetProblem);

struct NetworkReport {
  std::vector<std::pair<NetStep, StepState>> steps;  // all six, in step order
  std::optional<NetProblem> problem;                 // none when the internet step is ok
  bool wifi = false;
  bool vpn_active = false;
  bool admin_helper = false;
  bool demo = false;
};

// {"steps":[["adapter","ok"],...],"problem":...,"wifi":...,"vpn_active":...,
//  "admin_helper":...,"demo":...}
nlohmann::ordered_json to_json(const NetworkReport&);

// Where the probes go and how long the diagnosis waits for each. The waits
// cover the probe's own time-outs plus a name lookup through the system
// resolver, which has no bound of its own: on a network whose name service is
// broken -- the very case this diagnosis is for -- a lookup can stall far
// longer than the owner will watch a spinner. A probe still running at its
// wait counts as a negative answer and is left to finish in the background.
struct ProbeSetup {
  // Large vendors' public sites: all three have ordinary address records and
  // the first two accept connections on port 443.
  std::array<std::string, 3> hosts{"www.apple.com", "www.microsoft.com", "www.google.com"};
  std::chrono::milliseconds status_wait{30'000};    // a dozen short system tools
  std::chrono::milliseconds ping_wait{6'000};       // two echo requests, 3 s limit
  std::chrono::milliseconds lookup_wait{6'000};     // system resolver, or 3 s direct query
  std::chrono::milliseconds internet_wait{15'000};  // lookup, then 3 s connect, send, receive
  std::chrono::milliseconds tcp_wait{13'000};       // lookup, then 3 s per address, two at most
};

// Runs the six steps one probe after another, emitting "network-step" for
// each step before the next probe starts. A Host failure is a negative probe
// answer; nothing here fails.
NetworkReport diagnose_network(const std::shared_ptr<platform::Host>& host, EventSink& events, bool demo,
                               const ProbeSetup& setup = {});

}  // namespace kolvex::app::network
