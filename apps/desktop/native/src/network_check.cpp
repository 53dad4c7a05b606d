#include "network_check.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kolvex::app::network {

using nlohmann::ordered_json;
using platform::InternetCheck;
using platform::Ipv4;
using platform::NetworkAdapter;
using platform::NetworkStatus;

std::string_view to_name(NetStep s) {
  switch (s) {
    case NetStep::adapter: return "adapter";
    case NetStep::connection: return "connection";
    case NetStep::address: return "address";
    case NetStep::router: return "router";
    case NetStep::names: return "names";
    case NetStep::internet: return "internet";
  }
  return "adapter";
}

std::string_view to_name(StepState s) {
  switch (s) {
    case StepState::ok: return "ok";
    case StepState::failed: return "failed";
    case StepState::skipped: return "skipped";
  }
  return "failed";
}

std::string_view to_name(NetProblem p) {
  switch (p) {
    case NetProblem::no_adapter: return "no_adapter";
    case NetProblem::adapter_off: return "adapter_off";
    case NetProblem::adapter_disabled: return "adapter_disabled";
    case NetProblem::not_connected: return "not_connected";
    case NetProblem::no_address: return "no_address";
    case NetProblem::router_unreachable: return "router_unreachable";
    case NetProblem::dns_broken: return "dns_broken";
    case NetProblem::proxy: return "proxy";
    case NetProblem::no_internet: return "no_internet";
    case NetProblem::captive_portal: return "captive_portal";
  }
  return "no_internet";
}

ordered_json to_json(const NetworkReport& r) {
  auto steps = ordered_json::array();
  for (auto [step, state] : r.steps)
    steps.push_back(ordered_json::array({std::string(to_name(step)), std::string(to_name(state))}));
  ordered_json out = ordered_json::object();
  out["steps"] = std::move(steps);
  out["problem"] = r.problem ? ordered_json(std::string(to_name(*r.problem))) : ordered_json(nullptr);
  out["wifi"] = r.wifi;
  out["vpn_active"] = r.vpn_active;
  out["admin_helper"] = r.admin_helper;
  out["demo"] = r.demo;
  return out;
}

namespace {

// Runs `probe` on a thread of its own and waits at most `wait` for it. A probe
// that overruns, or throws, gives `fallback`; an overrunning one keeps its own
// copies of everything it uses and ends whenever its system call returns.
template <class T, class F>
T within(std::chrono::milliseconds wait, T fallback, F probe) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable done_cv;
    std::optional<T> value;
    bool done = false;
  };
  auto slot = std::make_shared<Slot>();
  auto run = [slot, probe]() mutable {
    std::optional<T> value;
    try {
      value = probe();
    } catch (...) {
      // A throwing probe is a negative answer, like a failing one.
    }
    std::lock_guard lock(slot->mutex);
    slot->value = std::move(value);
    slot->done = true;
    slot->done_cv.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();  // no thread to be had: wait as long as the probe takes
  }
  std::unique_lock lock(slot->mutex);
  if (!slot->done_cv.wait_for(lock, wait, [&] { return slot->done; }) || !slot->value) return fallback;
  return *slot->value;
}

// Not loopback, not 0.0.0.0 and not self-assigned (169.254.x.x).
bool usable_address(const std::optional<Ipv4>& a) {
  if (!a) return false;
  const auto& o = a->octets;
  if (o[0] == 127) return false;
  if (o == std::array<std::uint8_t, 4>{0, 0, 0, 0}) return false;
  return !(o[0] == 169 && o[1] == 254);
}

class Diagnosis {
 public:
  Diagnosis(const std::shared_ptr<platform::Host>& host, EventSink& events, const ProbeSetup& setup)
      : host_(host), events_(events), setup_(setup) {}

  NetworkReport run(bool demo) {
    report_.demo = demo;
    auto status = within(setup_.status_wait, NetworkStatus{}, [host = host_] {
      auto r = host->network_status();
      return r ? *r : NetworkStatus{};
    });
    report_.vpn_active = status.vpn_active;
    report_.wifi = wifi_in_use(status.adapters);
    report_.problem = walk(status);
    // The Wi-Fi that is off is the one at fault, though a wired port that
    // counts as on came first.
    if (report_.problem == NetProblem::adapter_off && switched_off_wifi(status.adapters)) report_.wifi = true;
    for (auto step : kAllSteps) {
      bool seen = std::ranges::any_of(report_.steps, [&](const auto& e) { return e.first == step; });
      if (!seen) record(step, StepState::skipped);
    }
    report_.admin_helper = host_->admin_available();
    return std::move(report_);
  }

 private:
  static const NetworkAdapter* first(const std::vector<NetworkAdapter>& list, bool NetworkAdapter::*flag) {
    auto it = std::ranges::find_if(list, [&](const NetworkAdapter& a) { return a.*flag; });
    return it == list.end() ? nullptr : &*it;
  }

  // A Wi-Fi adapter whose radio is off. A disabled service is not switched
  // on either, but turning Wi-Fi on would not bring it back.
  static bool switched_off_wifi(const std::vector<NetworkAdapter>& list) {
    return std::ranges::any_of(list, [](const NetworkAdapter& a) { return !a.wired && !a.switched_on && !a.disabled; });
  }

  static bool wifi_in_use(const std::vector<NetworkAdapter>& list) {
    const NetworkAdapter* a = first(list, &NetworkAdapter::connected);
    if (!a) a = first(list, &NetworkAdapter::switched_on);
    return a != nullptr && !a->wired;
  }

  // The steps up to the problem they find; steps left out are skipped.
  std::optional<NetProblem> walk(const NetworkStatus& status) {
    const auto& adapters = status.adapters;
    if (adapters.empty()) {
      record(NetStep::adapter, StepState::failed);
      return NetProblem::no_adapter;
    }
    if (!first(adapters, &NetworkAdapter::switched_on)) {
      record(NetStep::adapter, StepState::failed);
      bool disabled = std::ranges::any_of(adapters, &NetworkAdapter::disabled);
      return disabled ? NetProblem::adapter_disabled : NetProblem::adapter_off;
    }
    const NetworkAdapter* in_use = first(adapters, &NetworkAdapter::connected);
    // A wired port has no power reading and so always counts as on, even on
    // a Mac that merely lists one (an adapter once plugged in, a built-in
    // port with no cable): with nothing connected, a Wi-Fi that is off is
    // what keeps the computer offline.
    if (!in_use && switched_off_wifi(adapters)) {
      record(NetStep::adapter, StepState::failed);
      return NetProblem::adapter_off;
    }
    record(NetStep::adapter, StepState::ok);

    if (!in_use) {
      record(NetStep::connection, StepState::failed);
      return NetProblem::not_connected;
    }
    record(NetStep::connection, StepState::ok);

    if (!usable_address(in_use->ipv4)) {
      record(NetStep::address, StepState::failed);
      return NetProblem::no_address;
    }
    record(NetStep::address, StepState::ok);

    bool router_ok = in_use->router && ping(*in_use->router);
    record(NetStep::router, router_ok ? StepState::ok : StepState::failed);

    bool names_ok = any_resolves(false);
    record(NetStep::names, names_ok ? StepState::ok : StepState::failed);

    if (names_ok) {
      if (internet_check() == InternetCheck::intercepted) {
        record(NetStep::internet, StepState::failed);
        return NetProblem::captive_portal;
      }
      bool reached = tcp(setup_.hosts[0]) || tcp(setup_.hosts[1]);
      record(NetStep::internet, reached ? StepState::ok : StepState::failed);
      if (reached) return std::nullopt;
      if (!router_ok) return NetProblem::router_unreachable;
      return status.proxy_on ? NetProblem::proxy : NetProblem::no_internet;
    }

    record(NetStep::internet, StepState::failed);
    if (!router_ok) return NetProblem::router_unreachable;
    // Names fail through the configured service but a direct query answers:
    // the internet is there, its name service is not.
    if (any_resolves(true)) return NetProblem::dns_broken;
    return status.proxy_on ? NetProblem::proxy : NetProblem::no_internet;
  }

  void record(NetStep step, StepState state) {
    ordered_json payload = ordered_json::object();
    payload["step"] = std::string(to_name(step));
    payload["state"] = std::string(to_name(state));
    try {
      (void)events_.emit("network-step", payload);
    } catch (...) {
      // A listener that cannot be told does not stop the diagnosis.
    }
    report_.steps.emplace_back(step, state);
  }

  bool ping(Ipv4 router) {
    return within(setup_.ping_wait, false, [host = host_, router] {
      auto r = host->ping(router);
      return r && *r;
    });
  }

  bool any_resolves(bool direct) {
    for (const auto& name : setup_.hosts) {
      bool yes = within(setup_.lookup_wait, false, [host = host_, name, direct] {
        auto r = host->resolves(name, direct);
        return r && *r;
      });
      if (yes) return true;
    }
    return false;
  }

  std::optional<InternetCheck> internet_check() {
    return within(setup_.internet_wait, std::optional<InternetCheck>{},
                  [host = host_]() -> std::optional<InternetCheck> {
                    auto r = host->internet_check();
                    if (!r) return std::nullopt;
                    return *r;
                  });
  }

  bool tcp(const std::string& name) {
    return within(setup_.tcp_wait, false, [host = host_, name] {
      auto r = host->tcp_reachable(name, 443);
      return r && *r;
    });
  }

  std::shared_ptr<platform::Host> host_;
  EventSink& events_;
  const ProbeSetup& setup_;
  NetworkReport report_;
};

}  // namespace

NetworkReport diagnose_network(const std::shared_ptr<platform::Host>& host, EventSink& events, bool demo,
                               const ProbeSetup& setup) {
  return Diagnosis(host, events, setup).run(demo);
}

}  // namespace kolvex::app::network
