#include "upgrade_advice.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include <kolvex/platform/records.hpp>

namespace kolvex::app {
namespace {

using nlohmann::ordered_json;

constexpr std::int64_t kWindowDays = 14;
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturate(std::uint64_t v) { return v > kU32Max ? kU32Max : static_cast<std::uint32_t>(v); }

std::uint32_t percent(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0 : saturate(part * 100 / whole);
}

}  // namespace

LoadSummary summarize_load(const std::vector<LoadDay>& days, std::int64_t today) {
  // Sums are kept in 64 bits: fourteen days of 32-bit counters times 100
  // would wrap in 32, and a hand-edited file may hold counters that large.
  std::uint64_t counted = 0, samples = 0, memory = 0, cpu = 0, swap = 0, heat = 0, hot = 0, charger = 0, weak = 0;
  // Every counted entry adds a day, even one that repeats a date: the
  // sampler never writes a date twice, so a file that does was edited by hand.
  for (const auto& d : days) {
    if (d.samples == 0 || d.day > today || d.day <= today - kWindowDays) continue;
    const std::uint32_t s = d.samples;
    ++counted;
    samples += s;
    memory += std::min(s, d.memory_full);
    cpu += std::min(s, d.cpu_busy);
    swap += std::min(s, d.swap_heavy);
    // A warning counts only within the readings it is a share of, and those
    // only within the day's samples, so no share can pass 100 however a
    // damaged file's counters disagree.
    const std::uint32_t heat_known = std::min(s, d.heat_known);
    const std::uint32_t charger_known = std::min(s, d.charger_known);
    heat += heat_known;
    hot += std::min(heat_known, d.hot);
    charger += charger_known;
    weak += std::min(charger_known, d.charger_weak);
  }
  return LoadSummary{
      .days = saturate(counted),
      .samples = saturate(samples),
      .memory_full_pct = percent(memory, samples),
      .cpu_busy_pct = percent(cpu, samples),
      .swap_heavy_pct = percent(swap, samples),
      .heat_samples = saturate(heat),
      .hot_pct = percent(hot, heat),
      .charger_samples = saturate(charger),
      .charger_weak_pct = percent(weak, charger),
  };
}

std::uint32_t memory_gib(std::uint64_t ram_mb) {
  const double gib = std::round(static_cast<double>(ram_mb) / 1024.0);
  return gib >= static_cast<double>(kU32Max) ? kU32Max : static_cast<std::uint32_t>(gib);
}

Advice pick_advice(const std::optional<platform::HardwareInfo>& specs,
                   const std::optional<platform::HardwareHealth>& health, const LoadSummary& load) {
  const bool enough = load.days >= 3 && load.samples >= 36;

  if (health && std::ranges::any_of(health->disks, [](const auto& d) { return d.healthy == false; }))
    return advice::ReplaceDisk{};
  if (specs && specs->system_disk == platform::SystemDisk::hdd) return advice::Ssd{};
  if (specs && enough && (load.memory_full_pct >= 20 || load.swap_heavy_pct >= 50)) {
    const std::uint32_t gb = memory_gib(specs->ram_mb);
    if (gb >= 1 && gb <= 31) {
      if (specs->ram_upgradable == false) return advice::MemoryFixed{gb};
      return advice::Memory{gb, gb < 6 ? 8u : gb < 12 ? 16u : 32u};
    }
  }
  if (health && health->battery && health->battery->health_pct < 80)
    return advice::Battery{health->battery->health_pct};
  if (enough && load.cpu_busy_pct >= 25) return advice::Processor{};
  if (!specs || enough) return advice::None{};
  return advice::Watching{load.days < 3 ? 3 - load.days : 1};
}

UpgradeAdvice advise_upgrade(platform::Host& host, const LoadWatch& watch, std::int64_t now_secs) {
  std::optional<platform::HardwareInfo> specs;
  if (auto r = host.hardware_info()) specs = std::move(*r);
  std::optional<platform::HardwareHealth> health;
  if (auto r = host.hardware_health()) health = std::move(*r);
  // A history left from earlier sampling still counts while sampling is off.
  const auto days = read_load_history(watch.path);
  const std::int64_t today = (now_secs < 0 ? 0 : now_secs) / 86400;
  auto load = summarize_load(days, today);
  return UpgradeAdvice{pick_advice(specs, health, load), std::move(specs), load};
}

void set_load_watch(LoadWatch& watch, bool on) {
  std::lock_guard lock(watch.file);
  watch.enabled.store(on);
  if (on || !watch.path) return;
  // No history yet is as good as deleted.
  std::error_code ignored;
  std::filesystem::remove(*watch.path, ignored);
}

ordered_json to_json(const LoadSummary& s) {
  return ordered_json{
      {"days", s.days},
      {"samples", s.samples},
      {"memory_full_pct", s.memory_full_pct},
      {"cpu_busy_pct", s.cpu_busy_pct},
      {"swap_heavy_pct", s.swap_heavy_pct},
      {"heat_samples", s.heat_samples},
      {"hot_pct", s.hot_pct},
      {"charger_samples", s.charger_samples},
      {"charger_weak_pct", s.charger_weak_pct},
  };
}

ordered_json to_json(const Advice& a) {
  struct Writer {
    ordered_json operator()(const advice::ReplaceDisk&) const { return {{"kind", "replace_disk"}}; }
    ordered_json operator()(const advice::Ssd&) const { return {{"kind", "ssd"}}; }
    ordered_json operator()(const advice::Memory& m) const {
      return {{"kind", "memory"}, {"from_gb", m.from_gb}, {"to_gb", m.to_gb}};
    }
    ordered_json operator()(const advice::MemoryFixed& m) const { return {{"kind", "memory_fixed"}, {"gb", m.gb}}; }
    ordered_json operator()(const advice::Battery& b) const {
      return {{"kind", "battery"}, {"health_pct", b.health_pct}};
    }
    ordered_json operator()(const advice::Processor&) const { return {{"kind", "processor"}}; }
    ordered_json operator()(const advice::Watching& w) const {
      return {{"kind", "watching"}, {"days_left", w.days_left}};
    }
    ordered_json operator()(const advice::None&) const { return {{"kind", "none"}}; }
  };
  return std::visit(Writer{}, a);
}

ordered_json to_json(const UpgradeAdvice& u) {
  ordered_json out = ordered_json::object();
  out["main"] = to_json(u.main);
  out["specs"] = u.specs ? platform::to_json(*u.specs) : ordered_json(nullptr);
  out["load"] = to_json(u.load);
  return out;
}

}  // namespace kolvex::app
