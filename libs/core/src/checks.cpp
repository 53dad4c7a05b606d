/*
 * Runs a check from start to finish: load the catalog, collect the probes, evaluate the rules,
 * filter the findings and turn the report into JSON. run_basis does the part both checks share;
 * run_full_check and run_topic_check then pick from its result. scan and topic_check wrap them so
 * that failures and exceptions from the job both come back as an error text. Progress events are
 * sent from the probe threads while run_basis waits, so the event sink must cope with overlapping
 * calls.
 */
#include <kolvex/core/checks.hpp>

#include <algorithm>
#include <array>
#include <exception>

#include <fmt/format.h>

#include <kolvex/core/matching.hpp>

namespace kolvex::core {
namespace {

using platform::Host;

constexpr std::array all_probes = {ProbeId::disk,     ProbeId::startup, ProbeId::updates,
                                   ProbeId::security, ProbeId::uptime,  ProbeId::browsers};
constexpr std::array disk_probes = {ProbeId::disk};
constexpr std::array slow_probes = {ProbeId::startup, ProbeId::uptime, ProbeId::updates,
                                    ProbeId::disk};
constexpr std::array adware_probes = {ProbeId::security, ProbeId::browsers};

// Selects by finding id, because probes alone are too coarse: the slow topic runs the disk probe,
// yet of the disk findings it keeps disk_low and drops junk_files. An id missing from these lists
// shows up only in the full check and under Topic::all.
bool topic_keeps(Topic t, std::string_view id) {
  static constexpr std::array<std::string_view, 3> disk = {"disk_low", "junk_files",
                                                           "disk_failing"};
  static constexpr std::array<std::string_view, 4> slow = {"startup_many", "restart_needed",
                                                           "updates_old", "disk_low"};
  static constexpr std::array<std::string_view, 5> adware = {
      "antivirus_off", "antivirus_outdated", "browser_extensions", "search_changed",
      "notify_sites"};
  auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), id) != list.end(); };
  switch (t) {
    case Topic::disk: return in(disk);
    case Topic::slow: return in(slow);
    case Topic::adware: return in(adware);
    case Topic::all: return true;
  }
  return false;
}

// Needs the security part of the report, so it is false for the disk and slow topics, which do not
// run that probe, and also when the probe got no answer.
bool defender_scan(const ProbeReport& r) {
  return r.security && r.security->defender_enabled && r.security->realtime_protection &&
         r.security->other_antivirus.empty();
}

template <class T>
nlohmann::ordered_json list_json(const std::vector<T>& items) {
  auto out = nlohmann::ordered_json::array();
  // Both namespaces' to_json overloads are brought in, so one template serves core types such as
  // Finding and platform records such as BrowserProfile.
  for (const auto& item : items) {
    using platform::to_json;
    using core::to_json;
    out.push_back(to_json(item));
  }
  return out;
}

nlohmann::ordered_json strings_json(const std::vector<std::string>& items) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

// Runs probes, rules and the severity filter shared by both checks.
struct CheckBasis {
  // Kept beside the findings because the topic check also reads raw facts from the report and
  // classifies startup entries with the catalog.
  ProbeReport report;
  StartupCatalog catalog;
  std::vector<Finding> findings;  // all rules' findings, sorted
};

std::expected<CheckBasis, std::string> run_basis(Host& host, EventSink& events,
                                                 std::string_view event,
                                                 std::span<const ProbeId> probes) {
  // Loaded before the probes, so an invalid catalog fails the check at once, with no thread
  // started and no progress event sent.
  auto catalog = load_catalog();
  if (!catalog) return std::unexpected(catalog.error());
  // The callback runs on the probe threads. Capturing `events` by reference is sound because
  // collect_probes waits for all of them before it returns.
  auto report = collect_probes(host, probes,
                               [&events, event](ProbeId id) { emit_probe_step(events, event, id); });
  if (!report) return std::unexpected(report.error());
  CheckBasis basis{std::move(*report), std::move(*catalog), {}};
  basis.findings = evaluate_rules(basis.report, basis.catalog.entries);
  return basis;
}

// No exception may cross a command: whatever escapes becomes the error
// text of the failed job.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("check failed: {}", e.what()));
  } catch (...) {
    return std::unexpected(std::string("check failed"));
  }
}

}  // namespace

std::string_view to_name(Topic t) {
  switch (t) {
    case Topic::disk: return "disk";
    case Topic::slow: return "slow";
    case Topic::adware: return "adware";
    case Topic::all: return "all";
  }
  return "all";
}

// Compares against to_name, so the spelling lives in one place. A new topic must be added to this
// list too, or its name will be refused. Case matters: "Disk" finds nothing.
std::optional<Topic> topic_from_name(std::string_view name) {
  for (Topic t : {Topic::disk, Topic::slow, Topic::adware, Topic::all}) {
    if (to_name(t) == name) return t;
  }
  return std::nullopt;
}

// The spans refer to constants with static storage, so they stay valid for the whole run.
std::span<const ProbeId> topic_probes(Topic t) {
  switch (t) {
    case Topic::disk: return disk_probes;
    case Topic::slow: return slow_probes;
    case Topic::adware: return adware_probes;
    case Topic::all: return all_probes;
  }
  return all_probes;
}

// Building the strings happens inside the try as well, so no exception from here reaches the probe
// thread that reports its progress.
void emit_probe_step(EventSink& events, std::string_view event, ProbeId id) {
  try {
    (void)events.emit(std::string(event), nlohmann::ordered_json(to_name(id)));
  } catch (...) {
    // A progress event that cannot be sent is not worth failing the check.
  }
}

std::expected<ScanReport, std::string> run_full_check(Host& host, EventSink& events, bool demo) {
  auto basis = run_basis(host, events, scan_step_event, all_probes);
  if (!basis) return std::unexpected(basis.error());
  ScanReport out;
  // Info findings are left out before fine_areas runs, so an area whose only finding is
  // informational still counts as fine. The severity order from evaluate_rules is kept.
  for (auto& f : basis->findings) {
    if (f.severity != Severity::info) out.findings.push_back(std::move(f));
  }
  out.fine = fine_areas(basis->report, out.findings);
  out.defender_scan = defender_scan(basis->report);
  out.demo = demo;
  return out;
}

std::expected<TopicReport, std::string> run_topic_check(Host& host, EventSink& events, bool demo,
                                                        Topic topic) {
  auto basis = run_basis(host, events, topic_step_event, topic_probes(topic));
  if (!basis) return std::unexpected(basis.error());
  const ProbeReport& r = basis->report;
  TopicReport out;
  out.topic = topic;
  // The rules ran on whatever the topic's probes collected; this drops info findings and those
  // that belong to another topic.
  for (auto& f : basis->findings) {
    if (f.severity != Severity::info && topic_keeps(topic, f.id)) {
      out.findings.push_back(std::move(f));
    }
  }
  if (r.drives) {
    // Takes the first drive marked as system; without one the field stays absent and becomes null
    // in the JSON.
    auto it = std::find_if(r.drives->begin(), r.drives->end(),
                           [](const auto& d) { return d.is_system; });
    if (it != r.drives->end()) out.system_drive = *it;
  }
  if (r.junk) out.cleanable = *r.junk;
  if (r.startup) {
    out.startup.reserve(r.startup->size());
    for (const auto& e : *r.startup) {
      out.startup.push_back(classify_startup(e, basis->catalog, r.admin_available));
    }
  }
  // Whole days, rounded down: 200,000 seconds give 2. An absent uptime stays absent rather than
  // becoming 0.
  if (r.uptime_secs) out.uptime_days = *r.uptime_secs / 86'400;
  out.security = r.security;
  if (r.browsers) out.browsers = *r.browsers;
  if (r.apps) {
    for (const auto& app : *r.apps) {
      // Day 30 is included. Apps without a known age are left out, which is also what lets the
      // sort below read days_ago without a check.
      if (app.days_ago && *app.days_ago <= 30) out.recent_apps.push_back(app);
    }
    // Newest first; the stable sort keeps apps of equal age in report order.
    std::stable_sort(out.recent_apps.begin(), out.recent_apps.end(),
                     [](const auto& a, const auto& b) { return *a.days_ago < *b.days_ago; });
  }
  out.new_apps = collect_new_apps(r);
  out.defender_scan = defender_scan(r);
  // Uses the kept findings only, so a finding dropped for this topic does not stop its area from
  // counting as fine.
  out.fine = fine_areas(r, out.findings);
  out.demo = demo;
  return out;
}

nlohmann::ordered_json to_json(const ScanReport& report) {
  nlohmann::ordered_json j;
  j["findings"] = list_json(report.findings);
  j["fine"] = strings_json(report.fine);
  j["defender_scan"] = report.defender_scan;
  j["demo"] = report.demo;
  return j;
}

// Writes each key even when the fact is missing: absent single values become null and absent lists
// become empty arrays.
nlohmann::ordered_json to_json(const TopicReport& report) {
  nlohmann::ordered_json j;
  j["topic"] = to_name(report.topic);
  j["findings"] = list_json(report.findings);
  j["system_drive"] =
      report.system_drive ? platform::to_json(*report.system_drive) : nlohmann::ordered_json();
  j["cleanable"] = list_json(report.cleanable);
  j["startup"] = list_json(report.startup);
  j["uptime_days"] =
      report.uptime_days ? nlohmann::ordered_json(*report.uptime_days) : nlohmann::ordered_json();
  j["security"] =
      report.security ? platform::to_json(*report.security) : nlohmann::ordered_json();
  j["browsers"] = list_json(report.browsers);
  j["recent_apps"] = list_json(report.recent_apps);
  j["new_apps"] = list_json(report.new_apps);
  j["defender_scan"] = report.defender_scan;
  j["fine"] = strings_json(report.fine);
  j["demo"] = report.demo;
  return j;
}

// An error from the job keeps its own text; the JSON conversion also runs inside the guard, so an
// exception thrown there becomes an error text too.
std::expected<nlohmann::ordered_json, std::string> scan(Host& host, bool demo, EventSink& events) {
  return guarded([&]() -> std::expected<nlohmann::ordered_json, std::string> {
    auto report = run_full_check(host, events, demo);
    if (!report) return std::unexpected(report.error());
    return to_json(*report);
  });
}

std::expected<nlohmann::ordered_json, std::string> topic_check(const std::string& topic,
                                                               Host& host, bool demo,
                                                               EventSink& events) {
  // The name is resolved before the job starts, so a bad one costs no probe and sends no event.
  // For "ram" the text says unknown variant `ram` and lists the four names, which must be kept in
  // step with to_name.
  auto t = topic_from_name(topic);
  if (!t) {
    return std::unexpected(fmt::format(
        "invalid args `topic` for command `topic_check`: unknown variant `{}`, expected one of "
        "`disk`, `slow`, `adware`, `all`",
        topic));
  }
  return guarded([&]() -> std::expected<nlohmann::ordered_json, std::string> {
    auto report = run_topic_check(host, events, demo, *t);
    if (!report) return std::unexpected(report.error());
    return to_json(*report);
  });
}

}  // namespace kolvex::core
