/*
 * Turns a probe report into a list of findings, some with a recipe id and parameters for a fix.
 * Each rule reads its part of the report, stays silent when that data is absent, and appends what
 * it finds to a shared output list. The evaluation runs the rules in a fixed order and then sorts
 * by severity, keeping the rule order among equals. A separate pass compares the findings with the
 * areas that were examined and names those without a problem.
 */
#include <kolvex/core/rules.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <utility>

#include <fmt/format.h>

#include <kolvex/base/param_text.hpp>
#include <kolvex/core/matching.hpp>
#include <kolvex/core/unicode.hpp>

namespace kolvex::core {
namespace {

using platform::JunkKind;
using nlohmann::json;

constexpr std::uint64_t gb = 1'000'000'000;

// Sizes of these two kinds neither count towards the clean-up total nor appear among the areas
// passed to the recipe.
bool counts_as_cleanable(JunkKind kind) {
  return kind != JunkKind::recycle_bin && kind != JunkKind::previous_windows;
}

// Comparing b with the room left above a avoids the overflow itself: with a at the maximum minus
// 5, b = 5 still adds exactly and b = 6 gives the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

std::string join_first_three(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

// Rule 1.
void disk_space(const ProbeReport& r, std::vector<Finding>& out) {
  if (!r.drives) return;
  // A system drive reporting a total of zero is passed over, since no share of free space can be
  // judged from it.
  auto it = std::find_if(r.drives->begin(), r.drives->end(),
                         [](const auto& d) { return d.is_system && d.total_bytes > 0; });
  if (it == r.drives->end()) return;
  const std::uint64_t free = it->free_bytes;
  const std::uint64_t total = it->total_bytes;
  // free * 100 / total < 10 (integer division) is the same as 10 * free <
  // total, i.e. free < ceil(total / 10): no product, so nothing can overflow.
  const bool low_share = free < total / 10 + (total % 10 != 0 ? 1 : 0);
  // Either test is enough: a 500 GB drive with 40 GB free is low by its share, a 64 GB drive with
  // 9 GB free by the absolute limit.
  const bool low = free < 10 * gb || low_share;
  if (low) {
    std::string drive = it->letter;
    while (!drive.empty() && drive.back() == ':') drive.pop_back();
    // The figure is cut to whole decimal gigabytes, so 1.9 GB free is shown as 1 and rated urgent.
    Finding f = new_finding("disk_low", free < 2 * gb ? Severity::urgent : Severity::slows_pc,
                            json{{"drive", drive}, {"free_gb", free / gb}});
    // The warning is given whether or not a clean-up is worthwhile; 100 MB of junk is enough to
    // attach one.
    if (attach_cleanup(r, f, 100'000'000)) f.args["clean_bytes"] = f.params["bytes"];
    out.push_back(std::move(f));
  } else {
    Finding f = new_finding("junk_files", Severity::suggestion, json::object());
    // With enough free space the clean-up is the whole point of the finding, so it takes 1 GB of
    // junk and the finding is dropped below that.
    if (attach_cleanup(r, f, gb)) {
      f.args["clean_bytes"] = f.params["bytes"];
      out.push_back(std::move(f));
    }
  }
}

// Rule 2.
void failing_disks(const ProbeReport& r, std::vector<Finding>& out) {
  if (!r.disk_health) return;
  std::vector<std::string> names;
  for (const auto& d : *r.disk_health) {
    // A disk whose health is unknown is not reported; it takes an explicit "not healthy".
    if (d.healthy && !*d.healthy) names.push_back(d.name);
  }
  if (!names.empty()) {
    out.push_back(new_finding("disk_failing", Severity::urgent, json{{"disks", names}}));
  }
}

// Rule 3.
void startup_programs(const ProbeReport& r, std::span<const CatalogEntry> catalog,
                      std::vector<Finding>& out) {
  if (!r.startup) return;
  // Entries are held by pointer into the report's startup list, which must stay unchanged while
  // the rule runs.
  struct Candidate {
    const platform::StartupEntry* entry;
    bool in_catalog;
    std::uint32_t secs = 0;
    bool timed = false;
  };
  std::vector<Candidate> candidates;
  for (const auto& e : *r.startup) {
    if (!e.enabled) continue;
    const CatalogEntry* found = find_catalog_entry(catalog, e);
    // Essential programs drop out here, so they are neither counted nor offered for disabling.
    // Programs missing from the catalog stay in.
    if (found && found->essential) continue;
    candidates.push_back({&e, found != nullptr});
  }

  auto may_change = [&](const platform::StartupEntry& e) {
    return r.admin_available || !e.needs_admin;
  };
  std::vector<const platform::StartupEntry*> selected;
  Finding f;
  // With timings, the rule reports programs measured as slow, however few there are. Without them
  // it falls back to the number of programs.
  if (r.startup_timings) {
    // Keys are normalized once rather than for each candidate, and keys[i] must stay in step with
    // startup_timings[i].
    std::vector<TimingKey> keys;
    keys.reserve(r.startup_timings->size());
    for (const auto& t : *r.startup_timings) keys.push_back(timing_key(t));
    std::vector<Candidate> slow;
    for (auto& c : candidates) {
      const std::string name = normalize_name(c.entry->name);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto secs = (*r.startup_timings)[i].secs;
        // Several timings can match one program and the longest wins: 1, 5 and 3 seconds give 5.
        // The timed flag lets a first match of 0 seconds count as measured. Comparing the seconds
        // first skips text matching that could not change the result.
        if ((!c.timed || secs > c.secs) && timing_key_matches(name, keys[i])) {
          c.secs = secs;
          c.timed = true;
        }
      }
      // Whole seconds are compared, so a program counts as slow from 3 seconds on.
      if (c.timed && c.secs > 2) slow.push_back(c);
    }
    if (slow.empty()) return;
    // Slowest first matters three times below: for the names shown, for the seconds taken from the
    // front, and for which ids survive the cap on recipe items.
    std::stable_sort(slow.begin(), slow.end(),
                     [](const auto& a, const auto& b) { return a.secs > b.secs; });
    std::vector<std::string> names;
    for (const auto& c : slow) {
      if (names.size() < 3) names.push_back(c.entry->name);
      // A slow program that needs admin rights still counts and may be named, but is not selected
      // when those rights are unavailable.
      if (may_change(*c.entry)) selected.push_back(c.entry);
    }
    f = new_finding("startup_many", Severity::slows_pc,
                    json{{"count", std::uint64_t{slow.size()}},
                         {"names", join_first_three(names)},
                         {"secs", std::uint64_t{slow.front().secs}}});
    f.title_key = "finding.startup_many.title_slow";
  } else {
    // Five candidates are accepted without a finding; the sixth triggers it.
    if (candidates.size() < 6) return;
    for (const auto& c : candidates) {
      // Without a measurement, only programs the catalog knows as non-essential are preselected;
      // unknown ones add to the count alone.
      if (c.in_catalog && may_change(*c.entry)) selected.push_back(c.entry);
    }
    f = new_finding("startup_many", Severity::slows_pc,
                    json{{"count", std::uint64_t{candidates.size()}}});
  }
  // The recipe takes at most 20 ids of at most 300 characters without
  // control characters; ids it would refuse are left out, and `selected` counts what was put in.
  json items = json::array();
  for (const auto* e : selected) {
    if (items.size() == recipe_limits::startup_items_max) break;
    // A refused id is skipped without using up a place, so later ids can still fill the list.
    if (!param_item_ok(e->id, recipe_limits::startup_item_chars_max)) continue;
    items.push_back(e->id);
  }
  f.args["selected"] = std::uint64_t{items.size()};
  // With nothing to disable, the finding is still reported but carries no recipe.
  if (!items.empty()) {
    f.recipe_id = "disable_startup_items";
    f.params = json{{"items", std::move(items)}};
  }
  out.push_back(std::move(f));
}

// Rule 4.
void restart(const ProbeReport& r, std::vector<Finding>& out) {
  const bool waiting = r.updates && r.updates->restart_pending;
  // Exactly seven days of uptime is not enough. At 700,000 seconds the rule fires and reports 8
  // days, as the division drops the remainder.
  if ((r.uptime_secs && *r.uptime_secs > 604'800) || waiting) {
    // A pending update can trigger the finding while the uptime is unknown; the days are then null
    // rather than a misleading 0.
    json days = r.uptime_secs ? json(*r.uptime_secs / 86'400) : json(nullptr);
    out.push_back(new_finding("restart_needed", Severity::suggestion,
                              json{{"uptime_days", days}, {"update_waiting", waiting}}));
  }
}

// Rule 5.
void old_updates(const ProbeReport& r, std::vector<Finding>& out) {
  if (!r.updates || !r.updates->days_since_update) return;
  const std::uint32_t days = *r.updates->days_since_update;
  if (days <= 30) return;
  // Days 31 to 90 give a suggestion, and from day 91 on it becomes a security finding.
  out.push_back(new_finding("updates_old", days > 90 ? Severity::security : Severity::suggestion,
                            json{{"days", std::uint64_t{days}}}));
}

// Rule 6.
void antivirus(const ProbeReport& r, std::vector<Finding>& out) {
  // When another antivirus is registered, the state of Defender is not judged at all.
  if (!r.security || !r.security->other_antivirus.empty()) return;
  const auto& s = *r.security;
  if (s.defender_enabled && s.realtime_protection) {
    // Definitions count as outdated from an age of 4 days. An unknown age gives no finding.
    if (s.definitions_age_days && *s.definitions_age_days > 3) {
      out.push_back(new_finding("antivirus_outdated", Severity::suggestion,
                                json{{"days", std::uint64_t{*s.definitions_age_days}}}));
    }
  } else {
    out.push_back(new_finding("antivirus_off", Severity::security, json::object()));
  }
}

// Rule 7.
void notification_sites(const ProbeReport& r, std::vector<Finding>& out) {
  json items = json::array();
  // Items the recipe would refuse (too long, control characters) are
  // skipped, so the finding never offers a fix that is always refused.
  for_each_notify_site_item(*r.browsers, [&](std::string&& item) {
    if (param_item_ok(item, recipe_limits::notify_item_chars_max)) items.push_back(std::move(item));
    // Returning false at the cap ends the walk over all profiles. Refused items do not count
    // towards it.
    return items.size() < recipe_limits::notify_items_max;
  });
  if (items.empty()) return;
  Finding f = new_finding("notify_sites", Severity::suggestion,
                          json{{"count", std::uint64_t{items.size()}}});
  f.recipe_id = "block_notifications";
  f.params = json{{"items", std::move(items)}};
  out.push_back(std::move(f));
}

// Rule 8.
void extensions(const ProbeReport& r, std::vector<Finding>& out) {
  // Keyed by browser and name, so an extension found in two profiles of one browser counts once,
  // but in two different browsers twice.
  std::set<std::pair<platform::Browser, std::string>> taken;
  std::vector<std::string> names;
  std::optional<platform::Browser> first_browser;
  for (const auto& p : *r.browsers) {
    for (const auto& e : p.extensions) {
      // Reported are enabled extensions from outside the store that can act on all sites; failing
      // any one of the three tests excludes them.
      if (!e.enabled || e.from_store || !e.all_sites) continue;
      if (!taken.emplace(p.browser, e.name).second) continue;
      // The finding names one browser, that of the first extension counted, even if the total
      // spans several.
      if (!first_browser) first_browser = p.browser;
      if (names.size() < 3) names.push_back(e.name);
    }
  }
  if (taken.empty()) return;
  out.push_back(new_finding("browser_extensions", Severity::suggestion,
                            json{{"count", std::uint64_t{taken.size()}},
                                 {"names", join_first_three(names)},
                                 {"browser", platform::to_name(*first_browser)}}));
}

// Rule 9.
void search_engine(const ProbeReport& r, std::vector<Finding>& out) {
  for (const auto& p : *r.browsers) {
    if (!p.search_host || is_known_search_host(*p.search_host)) continue;
    out.push_back(new_finding("search_changed", Severity::suggestion,
                              json{{"host", *p.search_host},
                                   {"browser", platform::to_name(p.browser)}}));
    // One finding is enough, so the first profile with an unrecognized search host ends the rule.
    return;
  }
}

// Rule 10.
void new_apps(const ProbeReport& r, std::vector<Finding>& out) {
  const auto apps = collect_new_apps(r);
  if (apps.empty()) return;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < apps.size() && i < 3; ++i) names.push_back(apps[i].name);
  out.push_back(new_finding("new_apps", Severity::info,
                            json{{"count", std::uint64_t{apps.size()}},
                                 {"names", join_first_three(names)},
                                 {"days", std::uint64_t{14}}}));
}

struct Area {
  std::string_view name;
  std::array<std::string_view, 3> findings;  // unused places stay empty
};

}  // namespace

std::string_view to_name(Severity s) {
  switch (s) {
    case Severity::info: return "info";
    case Severity::suggestion: return "suggestion";
    case Severity::slows_pc: return "slows_pc";
    case Severity::security: return "security";
    case Severity::urgent: return "urgent";
  }
  return "info";
}

// The text keys are built from the id, so "disk_low" gives "finding.disk_low.title" and
// "finding.disk_low.body". Renaming an id therefore changes the keys its texts are looked up by.
Finding new_finding(std::string_view id, Severity severity, nlohmann::json args) {
  Finding f;
  f.id = std::string(id);
  f.severity = severity;
  f.title_key = fmt::format("finding.{}.title", id);
  f.body_key = fmt::format("finding.{}.body", id);
  f.args = std::move(args);
  return f;
}

// Returns true only when a recipe was attached; on false the finding is left untouched, so callers
// can drop it or report it without a fix.
bool attach_cleanup(const ProbeReport& report, Finding& finding, std::uint64_t threshold) {
  if (!report.junk || report.junk->empty()) return false;
  json areas = json::array();
  std::uint64_t sum = 0;
  for (const auto& [kind, area] : *report.junk) {
    if (!counts_as_cleanable(kind)) continue;
    sum = saturating_add(sum, area.bytes);
    // Empty areas are not passed on. The check after the loop also refuses an empty area list,
    // which matters if the threshold is 0.
    if (area.bytes > 0) areas.push_back(platform::to_name(kind));
  }
  if (sum < threshold || areas.empty()) return false;
  finding.recipe_id = "free_disk_space";
  // The recipe refuses a larger figure; the step does not use it, so the
  // cap only keeps a real clean-up possible on absurd measurements.
  finding.params = json{{"areas", std::move(areas)},
                        {"bytes", std::min(sum, recipe_limits::cleanup_bytes_max)}};
  return true;
}

std::vector<Finding> evaluate_rules(const ProbeReport& report,
                                    std::span<const CatalogEntry> catalog) {
  std::vector<Finding> out;
  disk_space(report, out);
  failing_disks(report, out);
  startup_programs(report, catalog, out);
  restart(report, out);
  old_updates(report, out);
  antivirus(report, out);
  if (report.browsers) {
    notification_sites(report, out);
    extensions(report, out);
    search_engine(report, out);
  }
  new_apps(report, out);
  // Larger enum values come first, so the result depends on the order in which Severity declares
  // its values.
  std::stable_sort(out.begin(), out.end(),
                   [](const Finding& a, const Finding& b) { return a.severity > b.severity; });
  return out;
}

// An area is fine when it was examined and none of its findings turned up. One without data is
// left out, so missing data does not pass for good news.
std::vector<std::string> fine_areas(const ProbeReport& r, std::span<const Finding> findings) {
  static const Area areas[] = {
      {"disk", {"disk_low", "junk_files", "disk_failing"}},
      {"startup", {"startup_many"}},
      {"updates", {"updates_old"}},
      {"security", {"antivirus_off", "antivirus_outdated"}},
      {"browsers", {"notify_sites", "search_changed", "browser_extensions"}},
  };
  // Entries pair with the areas table by position, so both lists must be changed together. An
  // empty drive or browser list counts as not examined, while an empty startup list does count.
  const bool examined[] = {
      r.drives && !r.drives->empty(),
      r.startup.has_value(),
      r.updates && r.updates->days_since_update.has_value(),
      r.security.has_value(),
      r.browsers && !r.browsers->empty(),
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < std::size(areas); ++i) {
    if (!examined[i]) continue;
    bool hit = std::any_of(findings.begin(), findings.end(), [&](const Finding& f) {
      return std::find(areas[i].findings.begin(), areas[i].findings.end(), f.id) !=
             areas[i].findings.end();
    });
    if (!hit) out.emplace_back(areas[i].name);
  }
  return out;
}

// Ordered JSON writes these keys in the order they are set here. A finding without a recipe gets
// an explicit null, so the key is present either way.
nlohmann::ordered_json to_json(const Finding& f) {
  nlohmann::ordered_json j;
  j["id"] = f.id;
  j["severity"] = to_name(f.severity);
  j["title_key"] = f.title_key;
  j["body_key"] = f.body_key;
  j["args"] = nlohmann::ordered_json(f.args);
  j["recipe_id"] = f.recipe_id ? nlohmann::ordered_json(*f.recipe_id) : nullptr;
  j["params"] = nlohmann::ordered_json(f.params);
  return j;
}

}  // namespace kolvex::core
