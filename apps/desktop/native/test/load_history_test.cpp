#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <kolvex/app/load_history.hpp>

#include "upgrade_advice.hpp"
#include <kolvex/base/state_file.hpp>
#include <kolvex/testsupport/fake_host.hpp>

using namespace kolvex::app;
using kolvex::platform::LoadSample;
namespace fs = std::filesystem;

namespace {
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kToday = 20000;  // a day number
std::int64_t now_today() { return kToday * kDay + 36000; }

LoadSample sample(bool mem, bool cpu, std::uint8_t heat = 0, std::uint8_t charger = 2) {
  return {mem, cpu, false, heat, charger};
}
}  // namespace

TEST(LoadHistory, ReadsTheFileFormsAndRefusesBadOnesWhole) {
  struct Case {
    const char* text;
    std::size_t days;
  } cases[] = {
      {R"({"days":[{"day":5,"samples":2,"memory_full":1,"cpu_busy":0}]})", 1},
      {R"( {"days":[[5,2,1,0],[6,1,0,0,0,1,1,0,0]],"other":1} )", 2},
      {R"([[{"day":5,"samples":2,"memory_full":1,"cpu_busy":0}]])", 1},
      {R"({"days":[{"day":5,"samples":2,"memory_full":1}]})", 0},            // no cpu_busy
      {R"({"days":[],"days":[]})", 0},                                        // repeated key
      {R"({"days":[{"day":5,"samples":-1,"memory_full":1,"cpu_busy":0}]})", 0},
      {R"({"days":[{"day":5,"samples":4294967296,"memory_full":1,"cpu_busy":0}]})", 0},
      {R"({"days":[[5,2,1]]})", 0},
      {R"({"days":[[9223372036854775807,2,1,0]]})", 1},
      {R"({"days":[[9223372036854775808,2,1,0]]})", 0},  // beyond a signed day number
      {R"({"days":[{"day":5,"samples":2,"memory_full":1,"cpu_busy":0}]} x)", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_load_history(c.text).size(), c.days) << c.text;
  auto d = parse_load_history(R"({"days":[{"day":-3,"samples":2,"memory_full":1,"cpu_busy":0}]})");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].day, -3);
  EXPECT_EQ(d[0].hot, 0u);
}

TEST(LoadHistory, SamplesKeepFourteenDaysAndCountReadings) {
  std::vector<LoadDay> days;
  for (std::int64_t d = kToday - 14; d <= kToday - 1; ++d) days.push_back({.day = d, .samples = 1});
  days.push_back({.day = kToday + 1, .samples = 1});  // clock set back: a future day goes
  add_load_sample(days, sample(true, false, 1, 0), now_today());
  ASSERT_EQ(days.size(), 14u);
  EXPECT_EQ(days.front().day, kToday - 13);
  const auto& today = days.back();
  EXPECT_EQ(today, (LoadDay{kToday, 1, 1, 0, 0, 1, 1, 1, 0}));
  add_load_sample(days, sample(false, true, 2, 1), now_today());
  EXPECT_EQ(days.back(), (LoadDay{kToday, 2, 1, 1, 0, 1, 1, 2, 1}));
  EXPECT_EQ(write_load_history({{kToday, 1, 0, 0, 0, 0, 0, 0, 0}}),
            R"({"days":[{"day":20000,"samples":1,"memory_full":0,"cpu_busy":0,"swap_heavy":0,"heat_known":0,"hot":0,"charger_known":0,"charger_weak":0}]})");
}

TEST(LoadSampler, WritesOnlyWhileSamplingIsOn) {
  auto dir = fs::temp_directory_path() / ("kolvex-load-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  kolvex::testsupport::FakeHost host;
  host.on_load_sample = [] { return kolvex::platform::HostResult<LoadSample>(sample(true, true)); };
  LoadWatch watch;
  watch.path = dir / "load.json";

  load_sampler_cycle(host, watch, now_today);
  EXPECT_EQ(host.count("load_sample"), 0u);
  EXPECT_FALSE(fs::exists(*watch.path));

  watch.enabled = true;
  std::ofstream(*watch.path) << "garbage";
  load_sampler_cycle(host, watch, now_today);
  load_sampler_cycle(host, watch, now_today);
  auto days = read_load_history(watch.path);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].samples, 2u);

  // A failed sample writes nothing.
  host.on_load_sample = [] {
    return kolvex::platform::HostResult<LoadSample>(std::unexpected(kolvex::platform::HostError::unsupported()));
  };
  load_sampler_cycle(host, watch, now_today);
  EXPECT_EQ(read_load_history(watch.path)[0].samples, 2u);

  // Switched off while a sample is being taken: the file is not brought back.
  fs::remove(*watch.path);
  host.on_load_sample = [&] {
    watch.enabled = false;
    return kolvex::platform::HostResult<LoadSample>(sample(false, false));
  };
  load_sampler_cycle(host, watch, now_today);
  EXPECT_FALSE(fs::exists(*watch.path));
  fs::remove_all(dir);
}

// Once the switch-off has returned, no sample in flight may bring the history
// back, however the two interleave.
TEST(LoadSampler, NoHistoryOutlivesTheSwitchOff) {
  auto dir = fs::temp_directory_path() / ("kolvex-load-race-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  kolvex::testsupport::FakeHost host;
  host.on_load_sample = [] { return kolvex::platform::HostResult<LoadSample>(sample(true, false)); };
  LoadWatch watch;
  watch.path = dir / "load.json";
  for (int round = 0; round < 1000; ++round) {
    set_load_watch(watch, true);
    std::thread sampler([&] { load_sampler_cycle(host, watch, now_today); });
    set_load_watch(watch, false);
    sampler.join();
    ASSERT_FALSE(fs::exists(*watch.path)) << "round " << round;
  }
  fs::remove_all(dir);
}
