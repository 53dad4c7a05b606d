#include "stability.hpp"

#include <algorithm>
#include <map>

#include <kolvex/platform/records.hpp>

namespace kolvex::app {
namespace {

using nlohmann::ordered_json;
using platform::StabilityKind;

constexpr std::int64_t kDay = 86400;
constexpr std::uint64_t kSameEvent = 600;  // seconds between reports of one event
constexpr std::int64_t kNearReset = kDay;
constexpr std::size_t kTimeline = 50;
constexpr std::size_t kAppGroups = 3;

bool restart_kind(StabilityKind k) { return k == StabilityKind::unexpected_restart || k == StabilityKind::blue_screen; }

// `newer` - `older` for newer >= older, without overflow at the ends of the range.
std::uint64_t gap(std::int64_t newer, std::int64_t older) {
  return static_cast<std::uint64_t>(newer) - static_cast<std::uint64_t>(older);
}

StabilityCounts count(const std::vector<StabilityEvent>& events) {
  StabilityCounts c;
  for (const auto& e : events) {
    switch (e.kind) {
      case StabilityKind::unexpected_restart: ++c.restarts; break;
      case StabilityKind::blue_screen: ++c.blue_screens; break;
      case StabilityKind::driver_reset: ++c.driver_resets; break;
      case StabilityKind::hardware_error: ++c.hardware_errors; break;
      case StabilityKind::disk_error: ++c.disk_errors; break;
      case StabilityKind::app_crash: ++c.app_crashes; break;
      case StabilityKind::app_hang: ++c.app_hangs; break;
    }
  }
  return c;
}

// Restarts near a display-driver reset are put down to the driver; the rest
// stand on their own.
void add_driver_and_restart_groups(const std::vector<StabilityEvent>& events, std::vector<StabilityGroup>& out) {
  std::vector<std::int64_t> resets;
  for (const auto& e : events)
    if (e.kind == StabilityKind::driver_reset) resets.push_back(e.at);
  std::ranges::sort(resets);
  auto near_reset = [&](std::int64_t t) {
    auto it = std::ranges::lower_bound(resets, t - kNearReset);
    return it != resets.end() && *it <= t + kNearReset;
  };
  std::uint64_t crashes = 0, restarts = 0, blue_screens = 0;
  for (const auto& e : events) {
    if (!restart_kind(e.kind)) continue;
    if (near_reset(e.at))
      ++crashes;
    else if (e.kind == StabilityKind::blue_screen)
      ++blue_screens;
    else
      ++restarts;
  }
  if (resets.size() >= 2 || (!resets.empty() && crashes >= 1))
    out.push_back(
        group::VideoDriver{resets.size(), crashes, crashes > 0 ? Confidence::probable : Confidence::confirmed});
  if (restarts > 1 || blue_screens > 0) out.push_back(group::Restarts{restarts, blue_screens, Confidence::unknown});
}

void add_app_groups(const std::vector<StabilityEvent>& events, std::vector<StabilityGroup>& out) {
  // std::string orders bytes as unsigned, a prefix first.
  std::map<std::string, std::uint64_t, std::less<>> per_app;
  for (const auto& e : events)
    if ((e.kind == StabilityKind::app_crash || e.kind == StabilityKind::app_hang) && e.app) ++per_app[*e.app];
  std::vector<std::pair<std::string, std::uint64_t>> apps(per_app.begin(), per_app.end());
  std::ranges::stable_sort(apps, std::greater<>{}, &std::pair<std::string, std::uint64_t>::second);
  for (std::size_t i = 0; i < apps.size() && i < kAppGroups && apps[i].second > 2; ++i)
    out.push_back(group::AppClosing{apps[i].first, apps[i].second, Confidence::confirmed});
}

std::string_view confidence_name(Confidence c) {
  switch (c) {
    case Confidence::confirmed: return "confirmed";
    case Confidence::probable: return "probable";
    case Confidence::unknown: break;
  }
  return "unknown";
}

}  // namespace

std::vector<StabilityEvent> merge_reports(const std::vector<platform::CrashReport>& reports) {
  std::vector<StabilityEvent> ordered;
  ordered.reserve(reports.size());
  // Report times are read as signed seconds, like every other time here.
  for (const auto& r : reports) ordered.push_back({r.kind, static_cast<std::int64_t>(r.modified), r.name});
  std::ranges::stable_sort(ordered, std::greater<>{}, &StabilityEvent::at);

  std::vector<StabilityEvent> kept;
  kept.reserve(ordered.size());
  for (auto& r : ordered) {
    // Kept is newest first and never older than r, so the reports close
    // enough in time form its tail.
    auto near =
        std::ranges::partition_point(kept, [&](const StabilityEvent& q) { return gap(q.at, r.at) > kSameEvent; });
    auto same = std::find_if(near, kept.end(), [&](const StabilityEvent& q) {
      return (restart_kind(q.kind) && restart_kind(r.kind)) || (q.kind == r.kind && q.app == r.app);
    });
    if (same == kept.end()) {
      kept.push_back(std::move(r));
    } else if (r.kind == StabilityKind::blue_screen) {
      // A panic report explains the unexpected restart it came with.
      same->kind = StabilityKind::blue_screen;
    }
  }
  return kept;
}

std::vector<StabilityEvent> events_in_window(const std::vector<StabilityEvent>& events, std::int64_t now,
                                             std::int64_t from, std::int64_t to) {
  const std::int64_t newest = now - from * kDay;
  const std::int64_t oldest = now - to * kDay;
  std::vector<StabilityEvent> out;
  for (const auto& e : events)
    if (oldest < e.at && e.at <= newest) out.push_back(e);
  return out;
}

StabilityReport analyse_reports(const std::vector<platform::CrashReport>& reports, std::int64_t now) {
  const auto events = merge_reports(reports);
  const auto last30 = events_in_window(events, now, 0, 30);
  StabilityReport out;
  out.last30 = count(last30);
  out.prev30 = count(events_in_window(events, now, 30, 60));
  if (out.last30.hardware_errors > 0)
    out.groups.push_back(group::Hardware{out.last30.hardware_errors, Confidence::confirmed});
  if (out.last30.disk_errors > 2) out.groups.push_back(group::Disk{out.last30.disk_errors, Confidence::confirmed});
  add_driver_and_restart_groups(last30, out.groups);
  add_app_groups(last30, out.groups);
  out.timeline = events_in_window(events, now, 0, 90);
  if (out.timeline.size() > kTimeline) out.timeline.resize(kTimeline);
  return out;
}

std::optional<StabilityReport> analyse_stability(platform::Host& host, std::int64_t now) {
  auto reports = host.crash_reports();
  if (!reports) return std::nullopt;
  return analyse_reports(*reports, now < 0 ? 0 : now);
}

ordered_json to_json(const StabilityCounts& c) {
  return ordered_json{
      {"restarts", c.restarts},
      {"blue_screens", c.blue_screens},
      {"driver_resets", c.driver_resets},
      {"hardware_errors", c.hardware_errors},
      {"disk_errors", c.disk_errors},
      {"app_crashes", c.app_crashes},
      {"app_hangs", c.app_hangs},
  };
}

ordered_json to_json(const StabilityGroup& g) {
  struct Writer {
    ordered_json operator()(const group::VideoDriver& v) const {
      return {{"id", "video_driver"},
              {"resets", v.resets},
              {"crashes", v.crashes},
              {"confidence", confidence_name(v.confidence)}};
    }
    ordered_json operator()(const group::Hardware& h) const {
      return {{"id", "hardware"}, {"errors", h.errors}, {"confidence", confidence_name(h.confidence)}};
    }
    ordered_json operator()(const group::Disk& d) const {
      return {{"id", "disk"}, {"errors", d.errors}, {"confidence", confidence_name(d.confidence)}};
    }
    ordered_json operator()(const group::Restarts& r) const {
      return {{"id", "restarts"}, {"restarts", r.restarts}, {"blue_screens", r.blue_screens},
              {"confidence", confidence_name(r.confidence)}};
    }
    ordered_json operator()(const group::AppClosing& a) const {
      return {{"id", "app_closing"},
              {"app", a.app},
              {"count", a.count},
              {"confidence", confidence_name(a.confidence)}};
    }
  };
  return std::visit(Writer{}, g);
}

ordered_json to_json(const StabilityReport& r) {
  ordered_json out = ordered_json::object();
  out["last30"] = to_json(r.last30);
  out["prev30"] = to_json(r.prev30);
  out["groups"] = ordered_json::array();
  for (const auto& g : r.groups) out["groups"].push_back(to_json(g));
  out["timeline"] = ordered_json::array();
  for (const auto& e : r.timeline) {
    out["timeline"].push_back(ordered_json{{"kind", platform::to_name(e.kind)},
                                           {"at", e.at},
                                           {"app", e.app ? ordered_json(*e.app) : ordered_json(nullptr)}});
  }
  return out;
}

}  // namespace kolvex::app
