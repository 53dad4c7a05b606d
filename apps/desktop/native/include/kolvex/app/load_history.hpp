#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <kolvex/app/state.hpp>
#include <kolvex/platform/host.hpp>

namespace kolvex::app {

// The load counters of one day.
struct LoadDay {
  std::int64_t day = 0;  // whole days since 1970-01-01 UTC
  std::uint32_t samples = 0;
  std::uint32_t memory_full = 0;
  std::uint32_t cpu_busy = 0;
  std::uint32_t swap_heavy = 0;
  std::uint32_t heat_known = 0;
  std::uint32_t hot = 0;
  std::uint32_t charger_known = 0;
  std::uint32_t charger_weak = 0;
  bool operator==(const LoadDay&) const = default;
};

// load.json as read: an empty list for a missing path or file and for any
// error of syntax, shape or range. Never fails, never changes the file.
std::vector<LoadDay> read_load_history(const std::optional<std::filesystem::path>& path);
// Parses the text of load.json by the same rules.
std::vector<LoadDay> parse_load_history(std::string_view text);
// The compact text load.json is written as.
std::string write_load_history(const std::vector<LoadDay>& days);

// Adds one sample taken at `now_secs` (Unix seconds) to a history: keeps the
// fourteen days up to today, appends today when missing, counts the sample in
// the first entry of today.
void add_load_sample(std::vector<LoadDay>& days, const platform::LoadSample& sample, std::int64_t now_secs);

// One sampler cycle after its sleep: samples when sampling is on and writes
// load.json. `now_secs` is read after the sample is taken.
void load_sampler_cycle(platform::Host& host, LoadWatch& watch, std::int64_t (*now_secs)());

// The sampler thread's body: one cycle every 600 seconds, for ever.
[[noreturn]] void load_sampler(std::shared_ptr<platform::Host> host, std::shared_ptr<LoadWatch> watch);

}  // namespace kolvex::app
