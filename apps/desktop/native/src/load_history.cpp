#include <kolvex/app/load_history.hpp>

#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

#include <kolvex/actions/runner.hpp>
#include <kolvex/base/state_file.hpp>
#include <kolvex/base/strict_json.hpp>

namespace kolvex::app {
namespace {

using nlohmann::json;

constexpr const char* kKeys[] = {"day",        "samples", "memory_full",   "cpu_busy",    "swap_heavy",
                                 "heat_known", "hot",     "charger_known", "charger_weak"};
constexpr int kRequired = 4;

std::optional<std::uint32_t> counter(const json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(u);
  } else if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= 0 && i <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

// Fills `d` from up to nine values in key order.
bool fill(LoadDay& d, const json* values[9]) {
  auto day = json_i64(*values[0]);
  if (!day) return false;
  d.day = *day;
  std::uint32_t* fields[] = {&d.samples,    &d.memory_full, &d.cpu_busy,      &d.swap_heavy,
                             &d.heat_known, &d.hot,         &d.charger_known, &d.charger_weak};
  for (int i = 1; i < 9; ++i) {
    if (!values[i]) continue;
    auto c = counter(*values[i]);
    if (!c) return false;
    *fields[i - 1] = *c;
  }
  return true;
}

std::optional<LoadDay> read_day(const json& v) {
  const json* values[9] = {};
  if (v.is_object()) {
    for (int i = 0; i < 9; ++i) {
      auto it = v.find(kKeys[i]);
      if (it != v.end()) values[i] = &*it;
    }
    for (int i = 0; i < kRequired; ++i)
      if (!values[i]) return std::nullopt;
  } else if (v.is_array()) {
    if (v.size() < kRequired || v.size() > 9) return std::nullopt;
    for (std::size_t i = 0; i < v.size(); ++i) values[i] = &v[i];
  } else {
    return std::nullopt;
  }
  LoadDay d;
  if (!fill(d, values)) return std::nullopt;
  return d;
}

}  // namespace

std::vector<LoadDay> parse_load_history(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return {};
  const json* days = nullptr;
  if (parsed->is_object()) {
    auto it = parsed->find("days");
    if (it == parsed->end()) return {};
    days = &*it;
  } else if (parsed->is_array() && parsed->size() == 1) {
    days = &(*parsed)[0];
  } else {
    return {};
  }
  if (!days->is_array()) return {};
  std::vector<LoadDay> out;
  out.reserve(days->size());
  for (const auto& v : *days) {
    auto d = read_day(v);
    if (!d) return {};
    out.push_back(*d);
  }
  return out;
}

std::vector<LoadDay> read_load_history(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  auto text = read_file(*path);
  if (!text) return {};
  return parse_load_history(*text);
}

std::string write_load_history(const std::vector<LoadDay>& days) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& d : days) {
    nlohmann::ordered_json o;
    o["day"] = d.day;
    o["samples"] = d.samples;
    o["memory_full"] = d.memory_full;
    o["cpu_busy"] = d.cpu_busy;
    o["swap_heavy"] = d.swap_heavy;
    o["heat_known"] = d.heat_known;
    o["hot"] = d.hot;
    o["charger_known"] = d.charger_known;
    o["charger_weak"] = d.charger_weak;
    list.push_back(std::move(o));
  }
  nlohmann::ordered_json root;
  root["days"] = std::move(list);
  return root.dump();
}

void add_load_sample(std::vector<LoadDay>& days, const platform::LoadSample& s, std::int64_t now_secs) {
  const std::int64_t today = now_secs < 0 ? 0 : now_secs / 86400;
  std::erase_if(days, [&](const LoadDay& d) { return !(today - 14 < d.day && d.day <= today); });
  auto it = std::find_if(days.begin(), days.end(), [&](const LoadDay& d) { return d.day == today; });
  if (it == days.end()) {
    days.push_back(LoadDay{.day = today});
    it = days.end() - 1;
  }
  // Counters saturate rather than wrap, so a hand-edited file near the limit
  // cannot turn into nonsense.
  auto inc = [](std::uint32_t& c) {
    if (c < std::numeric_limits<std::uint32_t>::max()) ++c;
  };
  inc(it->samples);
  if (s.memory_full) inc(it->memory_full);
  if (s.cpu_busy) inc(it->cpu_busy);
  if (s.swap_heavy) inc(it->swap_heavy);
  if (s.heat != 2) {
    inc(it->heat_known);
    if (s.heat == 1) inc(it->hot);
  }
  if (s.charger_weak != 2) {
    inc(it->charger_known);
    if (s.charger_weak == 1) inc(it->charger_weak);
  }
}

void load_sampler_cycle(platform::Host& host, LoadWatch& watch, std::int64_t (*now_secs)()) {
  if (!watch.enabled.load()) return;
  auto sample = host.load_sample();
  if (!watch.path || !sample) return;
  if (!watch.enabled.load()) return;
  auto days = read_load_history(watch.path);
  add_load_sample(days, *sample, now_secs());
  // Switched off while we read: the switch-off removed load.json, so do not
  // bring it back.
  std::lock_guard lock(watch.file);
  if (!watch.enabled.load()) return;
  (void)write_file_atomic(*watch.path, write_load_history(days), 0644);
}

void load_sampler(std::shared_ptr<platform::Host> host, std::shared_ptr<LoadWatch> watch) {
  for (;;) {
    // sleep_for resumes after signals, so each cycle sleeps the full time.
    std::this_thread::sleep_for(std::chrono::seconds(600));
    load_sampler_cycle(*host, *watch, actions::unix_now);
  }
}

}  // namespace kolvex::app
