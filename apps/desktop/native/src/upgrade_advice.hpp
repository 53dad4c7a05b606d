#pragma once
// Which single hardware change would help this computer most, from its
// hardware facts, its hardware health and the sampled load of the last
// fourteen days.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/app/load_history.hpp>
#include <kolvex/app/state.hpp>
#include <kolvex/platform/host.hpp>

namespace kolvex::app {

// The load figures behind the advice; shares are whole percent, rounded down.
struct LoadSummary {
  std::uint32_t days = 0;
  std::uint32_t samples = 0;
  std::uint32_t memory_full_pct = 0;
  std::uint32_t cpu_busy_pct = 0;
  std::uint32_t swap_heavy_pct = 0;
  std::uint32_t heat_samples = 0;
  std::uint32_t hot_pct = 0;
  std::uint32_t charger_samples = 0;
  std::uint32_t charger_weak_pct = 0;
  bool operator==(const LoadSummary&) const = default;
};

namespace advice {
struct ReplaceDisk {
  bool operator==(const ReplaceDisk&) const = default;
};
struct Ssd {
  bool operator==(const Ssd&) const = default;
};
struct Memory {
  std::uint32_t from_gb = 0;
  std::uint32_t to_gb = 0;
  bool operator==(const Memory&) const = default;
};
struct MemoryFixed {
  std::uint32_t gb = 0;
  bool operator==(const MemoryFixed&) const = default;
};
struct Battery {
  std::uint8_t health_pct = 0;
  bool operator==(const Battery&) const = default;
};
struct Processor {
  bool operator==(const Processor&) const = default;
};
struct Watching {
  std::uint32_t days_left = 0;
  bool operator==(const Watching&) const = default;
};
struct None {
  bool operator==(const None&) const = default;
};
}  // namespace advice

using Advice = std::variant<advice::ReplaceDisk, advice::Ssd, advice::Memory, advice::MemoryFixed,
                            advice::Battery, advice::Processor, advice::Watching, advice::None>;

struct UpgradeAdvice {
  Advice main;
  std::optional<platform::HardwareInfo> specs;
  LoadSummary load;
};

// Sums the days of `days` that lie in the fourteen days ending with `today`
// and have samples.
LoadSummary summarize_load(const std::vector<LoadDay>& days, std::int64_t today);

// Memory size in whole GiB, halves rounded up.
std::uint32_t memory_gib(std::uint64_t ram_mb);

// The first advice that applies; an absent source is one whose Host call failed.
Advice pick_advice(const std::optional<platform::HardwareInfo>& specs,
                   const std::optional<platform::HardwareHealth>& health, const LoadSummary& load);

// Asks the Host, reads load.json at the watch's path and decides. Never fails.
UpgradeAdvice advise_upgrade(platform::Host& host, const LoadWatch& watch, std::int64_t now_secs);

// Switches load sampling; switching off also deletes the collected history.
void set_load_watch(LoadWatch& watch, bool on);

nlohmann::ordered_json to_json(const LoadSummary&);
nlohmann::ordered_json to_json(const Advice&);
nlohmann::ordered_json to_json(const UpgradeAdvice&);

}  // namespace kolvex::app
