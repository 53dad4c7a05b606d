#pragma once
// The two check commands: the full check (`scan`) and the check of one
// topic (`topic_check`). Each runs its probes, applies the rules, keeps the
// findings that concern it and answers one JSON report, sending one progress
// event per finished probe.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/base/events.hpp>
#include <kolvex/core/catalog.hpp>
#include <kolvex/core/probes.hpp>
#include <kolvex/core/rules.hpp>
#include <kolvex/platform/host.hpp>

namespace kolvex::core {

enum class Topic : std::uint8_t { disk, slow, adware, all };

std::string_view to_name(Topic t);
// Exact names only: "disk", "slow", "adware", "all".
std::optional<Topic> topic_from_name(std::string_view name);
// The probes a topic runs, in starting order.
std::span<const ProbeId> topic_probes(Topic t);

struct ScanReport {
  std::vector<Finding> findings;
  std::vector<std::string> fine;
  bool defender_scan = false;
  bool demo = false;
};

struct TopicReport {
  Topic topic = Topic::all;
  std::vector<Finding> findings;
  std::optional<platform::Drive> system_drive;
  std::vector<JunkPair> cleanable;
  std::vector<StartupItem> startup;
  std::optional<std::uint64_t> uptime_days;
  std::optional<platform::SecurityStatus> security;
  std::vector<platform::BrowserProfile> browsers;
  std::vector<platform::InstalledApp> recent_apps;
  std::vector<platform::InstalledApp> new_apps;
  bool defender_scan = false;
  std::vector<std::string> fine;
  bool demo = false;
};

// Event names of the two checks; the payload is the finished probe's name.
inline constexpr std::string_view scan_step_event = "scan-step";
inline constexpr std::string_view topic_step_event = "topic-step";

// Sends the probe's name under `event`; a failed send is dropped.
void emit_probe_step(EventSink& events, std::string_view event, ProbeId id);

// The jobs. They block for about as long as the slowest probe and must not
// run on the main thread. `host` must outlive the call.
std::expected<ScanReport, std::string> run_full_check(platform::Host& host, EventSink& events,
                                                      bool demo);
std::expected<TopicReport, std::string> run_topic_check(platform::Host& host, EventSink& events,
                                                        bool demo, Topic topic);

nlohmann::ordered_json to_json(const ScanReport& report);
nlohmann::ordered_json to_json(const TopicReport& report);

// The command bodies: the report as JSON, or the error text to answer.
std::expected<nlohmann::ordered_json, std::string> scan(platform::Host& host, bool demo,
                                                        EventSink& events);
// `topic` as the page sent it; an unknown name is refused before any probe
// runs, with a text that names the command, the argument and the accepted
// names.
std::expected<nlohmann::ordered_json, std::string> topic_check(const std::string& topic,
                                                               platform::Host& host, bool demo,
                                                               EventSink& events);

}  // namespace kolvex::core
