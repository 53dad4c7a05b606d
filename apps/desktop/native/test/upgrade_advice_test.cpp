#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <kolvex/app/load_history.hpp>
#include <kolvex/platform/fake_sysinfo.hpp>
#include <kolvex/platform/mac_host.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

#include "system_harness.hpp"
#include "upgrade_advice.hpp"

using namespace kolvex::app;
using kolvex::app::testing::SystemHarness;
using kolvex::platform::BatteryInfo;
using kolvex::platform::DiskHealth;
using kolvex::platform::fail;
using kolvex::platform::HardwareHealth;
using kolvex::platform::HardwareInfo;
using kolvex::platform::HostError;
using kolvex::platform::SystemDisk;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kToday = 20000;
constexpr std::uint32_t kMax = 4294967295u;

std::string dump(const Advice& a) { return to_json(a).dump(); }

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "kolvex-advice-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::int64_t real_today() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
             .count() /
         86400;
}

HardwareInfo mac(std::uint64_t ram_mb, std::optional<bool> upgradable = std::nullopt,
                 SystemDisk disk = SystemDisk::ssd) {
  return HardwareInfo{ram_mb, upgradable, disk, "Intel(R) Core(TM) i5", 4};
}

HardwareHealth healthy(std::optional<std::uint8_t> battery_pct = std::nullopt) {
  HardwareHealth h;
  h.disks = {{"APPLE SSD", true}, {"Backup", std::nullopt}};
  if (battery_pct) h.battery = BatteryInfo{*battery_pct, 300, false};
  return h;
}

// Enough data: three days, 36 samples.
LoadSummary load(std::uint32_t memory_pct, std::uint32_t swap_pct = 0, std::uint32_t cpu_pct = 0) {
  return LoadSummary{.days = 3,
                     .samples = 36,
                     .memory_full_pct = memory_pct,
                     .cpu_busy_pct = cpu_pct,
                     .swap_heavy_pct = swap_pct};
}

}  // namespace

TEST(UpgradeAdvice, SummaryCountsOnlyTheLastFourteenDaysWithSamples) {
  struct Case {
    const char* what;
    std::vector<LoadDay> days;
    LoadSummary want;
  } cases[] = {
      {"nothing", {}, {}},
      {"window edges",
       {{kToday - 14, 10, 10, 10, 10, 10, 10, 10, 10},
        {kToday - 13, 10, 5, 1, 0, 0, 0, 0, 0},
        {kToday, 30, 5, 9, 15, 0, 0, 0, 0},
        {kToday + 1, 10, 10, 10, 10, 10, 10, 10, 10}},
       {.days = 2, .samples = 40, .memory_full_pct = 25, .cpu_busy_pct = 25, .swap_heavy_pct = 37}},
      {"a day without samples adds nothing", {{kToday, 0, 7, 7, 7, 7, 7, 7, 7}}, {}},
      {"counters above the samples are held to them",
       {{kToday, 10, 50, 11, 12, 0, 0, 0, 0}},
       {.days = 1, .samples = 10, .memory_full_pct = 100, .cpu_busy_pct = 100, .swap_heavy_pct = 100}},
      {"warnings held to their readings",
       {{kToday, 10, 0, 0, 0, 4, 9, 8, 2}},
       {.days = 1, .samples = 10, .heat_samples = 4, .hot_pct = 100, .charger_samples = 8, .charger_weak_pct = 25}},
      // Readings above the samples count as the samples, and the warnings
      // are held to what is left of the readings.
      {"readings above the samples",
       {{kToday, 10, 0, 0, 0, 40, 30, 20, 20}},
       {.days = 1, .samples = 10, .heat_samples = 10, .hot_pct = 100, .charger_samples = 10, .charger_weak_pct = 100}},
      {"warnings between the samples and the readings",
       {{kToday, 10, 0, 0, 0, 20, 15, 12, 11}, {kToday - 1, 10, 0, 0, 0, 10, 5, 10, 0}},
       {.days = 2, .samples = 20, .heat_samples = 20, .hot_pct = 75, .charger_samples = 20, .charger_weak_pct = 50}},
      {"shares round down",
       {{kToday, 3, 2, 1, 0, 3, 2, 3, 1}},
       {.days = 1, .samples = 3, .memory_full_pct = 66, .cpu_busy_pct = 33, .heat_samples = 3, .hot_pct = 66,
        .charger_samples = 3, .charger_weak_pct = 33}},
      {"a day listed twice counts twice",
       {{kToday, 10, 0, 0, 0, 0, 0, 0, 0}, {kToday, 10, 0, 0, 0, 0, 0, 0, 0}, {kToday - 1, 10, 0, 0, 0, 0, 0, 0, 0}},
       {.days = 3, .samples = 30}},
      {"counters at the limit neither wrap nor overflow the shares",
       {{kToday, kMax, kMax / 2, kMax, 0, kMax, kMax / 4, 0, 0}, {kToday - 1, kMax, kMax / 2, kMax, 0, kMax, kMax / 4, 0, 0}},
       {.days = 2, .samples = kMax, .memory_full_pct = 49, .cpu_busy_pct = 100, .heat_samples = kMax, .hot_pct = 24}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_json(summarize_load(c.days, kToday)).dump(), to_json(c.want).dump()) << c.what;
}

TEST(UpgradeAdvice, MemoryRoundsHalvesUp) {
  std::pair<std::uint64_t, std::uint32_t> cases[] = {
      {0, 0}, {511, 0}, {512, 1}, {1535, 1}, {1536, 2}, {16384, 16}, {32767, 32}, {~std::uint64_t{0}, kMax},
  };
  for (auto [mb, gb] : cases) EXPECT_EQ(memory_gib(mb), gb) << mb;
}

TEST(UpgradeAdvice, FirstRuleThatAppliesWins) {
  HardwareHealth failing = healthy(50);
  failing.disks.push_back({"Old disk", false});
  struct Case {
    const char* what;
    std::optional<HardwareInfo> specs;
    std::optional<HardwareHealth> health;
    LoadSummary load;
    const char* want;
  } cases[] = {
      {"no data yet", mac(8192), healthy(), {}, R"({"kind":"watching","days_left":3})"},
      {"five days but 30 samples", mac(8192), healthy(), {.days = 5, .samples = 30},
       R"({"kind":"watching","days_left":1})"},
      {"two days of 200 samples", mac(8192), healthy(), {.days = 2, .samples = 200},
       R"({"kind":"watching","days_left":1})"},
      {"one day", mac(8192), healthy(), {.days = 1, .samples = 144}, R"({"kind":"watching","days_left":2})"},
      {"failing disk comes first", mac(8192, true, SystemDisk::hdd), failing, load(90),
       R"({"kind":"replace_disk"})"},
      {"unknown disk health is not failing", mac(8192), healthy(), load(0), R"({"kind":"none"})"},
      {"spinning disk without any load data", mac(8192, true, SystemDisk::hdd), healthy(), {}, R"({"kind":"ssd"})"},
      {"memory pressure, 16 GiB", mac(16384), healthy(), load(25), R"({"kind":"memory","from_gb":16,"to_gb":32})"},
      {"memory pressure, 4 GiB", mac(4096), healthy(), load(25), R"({"kind":"memory","from_gb":4,"to_gb":8})"},
      {"memory pressure, 8 GiB", mac(8192), healthy(), load(25), R"({"kind":"memory","from_gb":8,"to_gb":16})"},
      {"memory pressure, 5.5 GiB", mac(5631), healthy(), load(25), R"({"kind":"memory","from_gb":5,"to_gb":8})"},
      {"memory pressure, 12 GiB", mac(12288), healthy(), load(25), R"({"kind":"memory","from_gb":12,"to_gb":32})"},
      {"heavy swap", mac(8192, true), healthy(), load(0, 50), R"({"kind":"memory","from_gb":8,"to_gb":16})"},
      {"soldered memory", mac(16384, false), healthy(), load(25), R"({"kind":"memory_fixed","gb":16})"},
      {"32 GiB under pressure", mac(32768), healthy(), load(90, 90, 30), R"({"kind":"processor"})"},
      {"under a GiB under pressure", mac(500), healthy(), load(90), R"({"kind":"none"})"},
      {"just below the pressure limits", mac(8192), healthy(), load(19, 49), R"({"kind":"none"})"},
      {"pressure without enough data", mac(8192), healthy(), {.days = 2, .samples = 100, .memory_full_pct = 90},
       R"({"kind":"watching","days_left":1})"},
      {"worn battery with too little data", mac(8192), healthy(79), {}, R"({"kind":"battery","health_pct":79})"},
      {"battery at 80", mac(8192), healthy(80), {}, R"({"kind":"watching","days_left":3})"},
      {"memory before battery", mac(8192), healthy(50), load(30), R"({"kind":"memory","from_gb":8,"to_gb":16})"},
      {"busy processor", mac(8192), healthy(), load(0, 0, 25), R"({"kind":"processor"})"},
      {"processor just below", mac(8192), healthy(), load(0, 0, 24), R"({"kind":"none"})"},
      {"no facts, one day", std::nullopt, healthy(), {.days = 1, .samples = 100}, R"({"kind":"none"})"},
      {"no facts but a busy processor", std::nullopt, std::nullopt, load(90, 90, 90), R"({"kind":"processor"})"},
      {"no health", mac(8192), std::nullopt, {}, R"({"kind":"watching","days_left":3})"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(pick_advice(c.specs, c.health, c.load)), c.want) << c.what;
}

TEST(UpgradeAdvice, CommandReadsHostAndLoadFile) {
  TempFolder dir;
  const auto t = real_today();
  auto day = [&](std::int64_t d, int samples, int memory_full) {
    return "{\"day\":" + std::to_string(d) + ",\"samples\":" + std::to_string(samples) +
           ",\"memory_full\":" + std::to_string(memory_full) + ",\"cpu_busy\":0}";
  };
  const std::string pressure = "{\"days\":[" + day(t - 2, 20, 10) + "," + day(t - 1, 20, 10) + "," + day(t, 20, 0) + "]}";
  const std::string specs =
      R"({"ram_mb":8192,"ram_upgradable":null,"system_disk":"ssd","cpu":"Intel(R) Core(TM) i5","cpu_cores":4})";
  const std::string zeros =
      R"({"days":0,"samples":0,"memory_full_pct":0,"cpu_busy_pct":0,"swap_heavy_pct":0,"heat_samples":0,"hot_pct":0,"charger_samples":0,"charger_weak_pct":0})";

  struct Case {
    const char* what;
    std::optional<std::string> file;  // none: no load.json
    bool info_fails;
    std::string want;
  } cases[] = {
      {"no load.json", std::nullopt, false,
       R"({"main":{"kind":"watching","days_left":3},"specs":)" + specs + R"(,"load":)" + zeros + "}"},
      // Elements without the optional counters are read; the first two days
      // bring memory pressure.
      {"pressure over three days", pressure, false,
       R"({"main":{"kind":"memory","from_gb":8,"to_gb":16},"specs":)" + specs +
           R"(,"load":{"days":3,"samples":60,"memory_full_pct":33,"cpu_busy_pct":0,"swap_heavy_pct":0,"heat_samples":0,"hot_pct":0,"charger_samples":0,"charger_weak_pct":0}})"},
      {"trailing comma", "{\"days\":[" + day(t, 50, 50) + ",]}", false,
       R"({"main":{"kind":"watching","days_left":3},"specs":)" + specs + R"(,"load":)" + zeros + "}"},
      {"repeated key",
       "{\"days\":[{\"day\":" + std::to_string(t) + ",\"samples\":50,\"samples\":50,\"memory_full\":0,\"cpu_busy\":0}]}",
       false, R"({"main":{"kind":"watching","days_left":3},"specs":)" + specs + R"(,"load":)" + zeros + "}"},
      {"negative counter",
       "{\"days\":[{\"day\":" + std::to_string(t) + ",\"samples\":50,\"memory_full\":-1,\"cpu_busy\":0}]}", false,
       R"({"main":{"kind":"watching","days_left":3},"specs":)" + specs + R"(,"load":)" + zeros + "}"},
      {"one day written twice", "{\"days\":[" + day(t - 1, 20, 0) + "," + day(t, 20, 0) + "," + day(t, 20, 0) + "]}",
       false,
       R"({"main":{"kind":"none"},"specs":)" + specs +
           R"(,"load":{"days":3,"samples":60,"memory_full_pct":0,"cpu_busy_pct":0,"swap_heavy_pct":0,"heat_samples":0,"hot_pct":0,"charger_samples":0,"charger_weak_pct":0}})"},
      {"no hardware facts, one day", "{\"days\":[" + day(t, 12, 0) + "]}", true,
       R"({"main":{"kind":"none"},"specs":null,"load":{"days":1,"samples":12,"memory_full_pct":0,"cpu_busy_pct":0,"swap_heavy_pct":0,"heat_samples":0,"hot_pct":0,"charger_samples":0,"charger_weak_pct":0}})"},
  };
  for (const auto& c : cases) {
    SystemHarness h;
    h.managed.watch->path = dir / "load.json";
    std::error_code ignored;
    fs::remove(*h.managed.watch->path, ignored);
    if (c.file) write(*h.managed.watch->path, *c.file);
    if (c.info_fails)
      h.host->on_hardware_info = [] { return fail(HostError::os("sysctl: exit status: 1")); };
    else
      h.host->on_hardware_info = [] { return kolvex::platform::HostResult<HardwareInfo>(mac(8192)); };
    h.host->on_hardware_health = [] { return kolvex::platform::HostResult<HardwareHealth>(healthy()); };
    // Sampling switched off does not hide a history left from earlier.
    EXPECT_EQ(h.call("upgrade_advice"), c.want) << c.what;
    EXPECT_EQ(h.host->calls(), (std::vector<std::string>{"hardware_info", "hardware_health"})) << c.what;
  }
}

// A damaged load.json whose counters exceed what they are shares of: every
// share reported stays within 0 to 100.
TEST(UpgradeAdvice, ADamagedLoadFileKeepsEveryShareWithinAHundred) {
  TempFolder dir;
  const auto t = std::to_string(real_today());
  SystemHarness h;
  h.managed.watch->path = dir / "load.json";
  write(*h.managed.watch->path,
        R"({"days":[{"day":)" + t +
            R"(,"samples":20,"memory_full":50,"cpu_busy":21,"swap_heavy":4000000000,)"
            R"("heat_known":30,"hot":30,"charger_known":25,"charger_weak":24}]})");
  h.host->on_hardware_info = [] { return kolvex::platform::HostResult<HardwareInfo>(mac(8192)); };
  h.host->on_hardware_health = [] { return kolvex::platform::HostResult<HardwareHealth>(healthy()); };

  const auto answer = nlohmann::json::parse(h.call("upgrade_advice"));
  const auto& load = answer.at("load");
  for (const char* share : {"memory_full_pct", "cpu_busy_pct", "swap_heavy_pct", "hot_pct", "charger_weak_pct"}) {
    ASSERT_TRUE(load.at(share).is_number_unsigned()) << share;
    EXPECT_EQ(load.at(share).get<std::uint32_t>(), 100u) << share << " " << load.dump();
  }
  EXPECT_EQ(load.at("heat_samples"), 20) << load.dump();
  EXPECT_EQ(load.at("charger_samples"), 20) << load.dump();
}

TEST(UpgradeAdvice, EveryHostFailureStillGivesAdvice) {
  SystemHarness h;  // nothing scripted: both Host calls unsupported, no load.json path
  EXPECT_EQ(h.call("upgrade_advice"),
            R"({"main":{"kind":"none"},"specs":null,"load":{"days":0,"samples":0,"memory_full_pct":0,"cpu_busy_pct":0,"swap_heavy_pct":0,"heat_samples":0,"hot_pct":0,"charger_samples":0,"charger_weak_pct":0}})");
  h.managed.watch.reset();
  EXPECT_EQ(h.call("upgrade_advice").rfind("error: ", 0), 0u);
}

// The same memory pressure on two simulated Macs: memory can be added to an
// Intel Mac but not to Apple silicon.
TEST(UpgradeAdvice, OnTheSimulatedMac) {
  TempFolder dir;
  const auto t = real_today();
  std::vector<LoadDay> days;
  for (std::int64_t d = t - 3; d <= t; ++d) days.push_back({.day = d, .samples = 100, .memory_full = 30, .cpu_busy = 5});
  write(dir / "load.json", write_load_history(days));

  const std::string load =
      R"({"days":4,"samples":400,"memory_full_pct":30,"cpu_busy_pct":5,"swap_heavy_pct":0,"heat_samples":0,)"
      R"("hot_pct":0,"charger_samples":0,"charger_weak_pct":0})";
  struct Case {
    bool apple_silicon;
    std::string want;
  } cases[] = {
      {false, R"({"main":{"kind":"memory","from_gb":8,"to_gb":16},"specs":{"ram_mb":8192,"ram_upgradable":null,)"
              R"("system_disk":"ssd","cpu":"Intel(R) Core(TM) i5-8259U CPU @ 2.30GHz","cpu_cores":4},"load":)" + load + "}"},
      {true, R"({"main":{"kind":"memory_fixed","gb":8},"specs":{"ram_mb":8192,"ram_upgradable":false,)"
             R"("system_disk":"ssd","cpu":"Apple M1","cpu_cores":4},"load":)" + load + "}"},
  };
  for (const auto& c : cases) {
    kolvex::testsupport::SimMac sim;
    auto sys = std::make_shared<kolvex::platform::FakeSysInfo>();
    sys->set_number<std::uint64_t>("hw.memsize", 8ull << 30);
    sys->set_number<std::uint32_t>("hw.physicalcpu", 4);
    sys->set_text("machdep.cpu.brand_string", c.apple_silicon ? "Apple M1" : "Intel(R) Core(TM) i5-8259U CPU @ 2.30GHz");
    if (c.apple_silicon) sys->set_number<std::uint32_t>("hw.optional.arm64", 1);
    kolvex::platform::MacHostConfig config;
    config.sys = sys;
    SystemHarness h;
    h.managed.state->host = std::make_shared<kolvex::platform::MacHost>(sim.runner(), sim.paths(), config);
    h.managed.watch->path = dir / "load.json";
    EXPECT_EQ(h.call("upgrade_advice"), c.want) << c.apple_silicon;
  }
}

TEST(UpgradeWatch, SwitchingOffDeletesTheHistory) {
  TempFolder dir;
  SystemHarness h;
  auto& watch = *h.managed.watch;
  watch.path = dir / "load.json";

  EXPECT_EQ(h.call("upgrade_watch", {{"on", false}}), "null");  // nothing to delete
  EXPECT_FALSE(watch.enabled);

  write(*watch.path, "{\"days\":[]}");
  EXPECT_EQ(h.call("upgrade_watch", {{"on", true}}), "null");
  EXPECT_TRUE(watch.enabled);
  EXPECT_TRUE(fs::exists(*watch.path));

  // A bad call changes nothing.
  for (auto args : {nlohmann::json::object(), nlohmann::json{{"on", "false"}}, nlohmann::json{{"on", 0}}}) {
    EXPECT_EQ(h.call("upgrade_watch", args).rfind("error: invalid args `on` for command `upgrade_watch`", 0), 0u)
        << args;
    EXPECT_TRUE(watch.enabled);
    EXPECT_TRUE(fs::exists(*watch.path));
  }

  EXPECT_EQ(h.call("upgrade_watch", {{"on", false}}), "null");
  EXPECT_FALSE(watch.enabled);
  EXPECT_FALSE(fs::exists(*watch.path));

  watch.path.reset();  // no application-data folder
  EXPECT_EQ(h.call("upgrade_watch", {{"on", true}}), "null");
  EXPECT_TRUE(watch.enabled);
  h.managed.watch.reset();
  EXPECT_EQ(h.call("upgrade_watch", {{"on", false}}).rfind("error: ", 0), 0u);
}
