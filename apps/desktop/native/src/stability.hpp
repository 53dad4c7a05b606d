#pragma once
// The stability picture drawn from crash, hang and panic reports: counts for
// the last 30 days and the 30 before, the problems that keep coming back, and
// a timeline of recent events.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/platform/host.hpp>

namespace kolvex::app {

struct StabilityCounts {
  std::uint64_t restarts = 0;
  std::uint64_t blue_screens = 0;
  std::uint64_t driver_resets = 0;
  std::uint64_t hardware_errors = 0;
  std::uint64_t disk_errors = 0;
  std::uint64_t app_crashes = 0;
  std::uint64_t app_hangs = 0;
  bool operator==(const StabilityCounts&) const = default;
};

enum class Confidence : std::uint8_t { confirmed, probable, unknown };

namespace group {
struct VideoDriver {
  std::uint64_t resets = 0;
  std::uint64_t crashes = 0;
  Confidence confidence = Confidence::unknown;
  bool operator==(const VideoDriver&) const = default;
};
struct Hardware {
  std::uint64_t errors = 0;
  Confidence confidence = Confidence::unknown;
  bool operator==(const Hardware&) const = default;
};
struct Disk {
  std::uint64_t errors = 0;
  Confidence confidence = Confidence::unknown;
  bool operator==(const Disk&) const = default;
};
struct Restarts {
  std::uint64_t restarts = 0;
  std::uint64_t blue_screens = 0;
  Confidence confidence = Confidence::unknown;
  bool operator==(const Restarts&) const = default;
};
struct AppClosing {
  std::string app;
  std::uint64_t count = 0;
  Confidence confidence = Confidence::unknown;
  bool operator==(const AppClosing&) const = default;
};
}  // namespace group

using StabilityGroup =
    std::variant<group::VideoDriver, group::Hardware, group::Disk, group::Restarts, group::AppClosing>;

// One event as analysed: times are signed Unix seconds.
struct StabilityEvent {
  platform::StabilityKind kind = platform::StabilityKind::app_crash;
  std::int64_t at = 0;
  std::optional<std::string> app;
  bool operator==(const StabilityEvent&) const = default;
};

struct StabilityReport {
  StabilityCounts last30;
  StabilityCounts prev30;
  std::vector<StabilityGroup> groups;     // at most seven
  std::vector<StabilityEvent> timeline;  // at most 50, newest first
};

// Newest first, with the duplicate reports of one event merged.
std::vector<StabilityEvent> merge_reports(const std::vector<platform::CrashReport>& reports);

// The events with now - to days < at <= now - from days, in the given order.
std::vector<StabilityEvent> events_in_window(const std::vector<StabilityEvent>& events, std::int64_t now,
                                             std::int64_t from, std::int64_t to);

// The whole analysis of one list of reports at `now`.
StabilityReport analyse_reports(const std::vector<platform::CrashReport>& reports, std::int64_t now);

// Asks the Host for the reports; nothing when that fails.
std::optional<StabilityReport> analyse_stability(platform::Host& host, std::int64_t now);

nlohmann::ordered_json to_json(const StabilityCounts&);
nlohmann::ordered_json to_json(const StabilityGroup&);
nlohmann::ordered_json to_json(const StabilityReport&);

}  // namespace kolvex::app
