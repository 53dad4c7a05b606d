// Every command and every fix through the real router and MacHost on a fresh
// copy of the simulated Mac. Each tool call must find a recorded answer: a
// call the stand-ins cannot answer is a hole in the simulated Mac that the
// program would meet as a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include <kolvex/app/setup.hpp>
#include <kolvex/platform/machine_facts.hpp>
#include <kolvex/platform/mac_host.hpp>
#include <kolvex/platform/records.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

#include "system_harness.hpp"

namespace kolvex::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string shown(const std::vector<std::vector<std::string>>& calls) {
  std::string text;
  for (const auto& call : calls) {
    for (const auto& word : call) text += word + " ";
    text += "\n";
  }
  return text;
}

// Name lookups and connections are sockets of the machine the test runs on,
// which may have no internet; they answer as the simulated Mac's working
// internet would. Everything else is the real MacHost.
class SimHost final : public platform::MacHost {
 public:
  using MacHost::MacHost;
  platform::HostResult<bool> resolves(const std::string&, bool) override { return true; }
  platform::HostResult<bool> tcp_reachable(const std::string&, std::uint16_t) override { return true; }
  platform::HostResult<platform::InternetCheck> internet_check() override { return platform::InternetCheck::online; }
};

struct SimWalk {
  testsupport::SimMac sim;
  fs::path data;
  Managed managed;
  testing::HarnessApp app;
  testing::JoinPool pool;

  SimWalk() {
    std::string tmpl = (fs::temp_directory_path() / "kolvex-walk-XXXXXX").string();
    data = ::mkdtemp(tmpl.data());
    platform::MacHostConfig config;
    config.superuser = [] { return false; };
    platform::use_machine_facts(config, sim.runner(), sim.paths());
    auto host = std::make_shared<SimHost>(sim.runner(), sim.paths(), config);
    managed = make_managed_state(host, data, false);
    app.data = data;
  }
  ~SimWalk() {
    std::error_code ignored;
    fs::remove_all(data, ignored);
  }

  std::expected<json, std::string> call(std::string_view name, json args = json::object()) {
    Router router(managed, app, pool);
    std::promise<Answer> got;
    if (!router.invoke(name, std::move(args), [&](Answer a) { got.set_value(std::move(a)); }))
      return std::unexpected(std::string("no such command"));
    auto a = got.get_future().get();
    if (!a) return std::unexpected(a.error());
    return json::parse(a->dump());
  }

  // The calls no recorded answer, effect or fallback answered.
  std::vector<std::vector<std::string>> unanswered() const {
    std::ifstream f(sim.file("/.sim/unanswered.log"), std::ios::binary);
    std::stringstream all;
    all << f.rdbuf();
    return testsupport::parse_sim_log(all.str());
  }

  json apply(const std::string& recipe, const json& params) {
    json fix = {{"finding_id", "walk"}, {"recipe_id", recipe}, {"params", params}};
    auto r = call("apply_fixes", {{"fixes", json::array({fix})}});
    EXPECT_TRUE(r) << recipe << ": " << r.error();
    return r ? (*r)["outcomes"][0] : json();
  }
};

template <class E, E Last>
std::vector<std::string> all_names() {
  std::vector<std::string> names;
  for (int i = 0; i <= static_cast<int>(Last); ++i) names.emplace_back(platform::to_name(static_cast<E>(i)));
  return names;
}

TEST(SimWalk, EveryCommandFindsItsAnswers) {
  SimWalk w;
  // Commands the simulated Mac answers in full.
  for (const char* name : {"scan", "backup", "hardware", "stability", "device_id", "check_disk", "big_files",
                           "heavy_apps", "app_updates", "system_updates", "wifi_signal", "network_check",
                           "repair_status", "computer_name", "upgrade_advice", "print_test_page",
                           "running_browsers", "boot_times", "restart_computer"}) {
    auto r = w.call(name);
    EXPECT_TRUE(r) << name << ": " << r.error();
  }
  for (const char* topic : {"disk", "slow", "adware", "all"}) {
    auto r = w.call("topic_check", {{"topic", topic}});
    EXPECT_TRUE(r) << topic << ": " << r.error();
  }
  // Pages and sites open through `open`, whichever the Mac has.
  for (const auto& page : all_names<platform::SystemPage, platform::SystemPage::app_store>())
    (void)w.call("open_system_page", {{"page", page}});
  for (const auto& site : all_names<platform::Website, platform::Website::speedtest>())
    (void)w.call("open_website", {{"site", site}});
  (void)w.call("duplicates");
  (void)w.call("system_repair_start");
  (void)w.call("mac_notify_status");
  EXPECT_TRUE(w.unanswered().empty()) << shown(w.unanswered());
}

// The recipe and its parameters for every fix the walk applies: the findings
// of a full check, then those only other screens offer.
std::vector<std::pair<std::string, json>> fixes_to_walk(SimWalk& w) {
  std::vector<std::pair<std::string, json>> fixes;
  std::set<std::string> seen;
  auto scan = w.call("scan");
  EXPECT_TRUE(scan) << scan.error();
  if (scan) {
    for (const auto& f : (*scan)["findings"]) {
      if (!f["recipe_id"].is_string()) continue;
      std::string recipe = f["recipe_id"];
      if (seen.insert(recipe).second) fixes.emplace_back(recipe, f["params"]);
    }
  }
  auto add = [&](const std::string& recipe, json params) {
    if (seen.insert(recipe).second) fixes.emplace_back(recipe, std::move(params));
  };
  for (const char* recipe : {"flush_dns", "clear_print_queue", "sound_on", "restart_shell", "restart_bluetooth",
                             "rebuild_search_index", "reset_font_cache", "reset_open_with", "renew_ip",
                             "restart_adapter", "use_public_dns"})
    add(recipe, json::object());
  add("sound_device", json{{"device", json::array({"AppleUSBAudioEngine:Jabra:Jabra Speak 510 USB:1"})}});
  if (auto big = w.call("big_files"); big && !big->empty() && big->is_array())
    add("recycle_files", json{{"items", json::array({(*big)[0]["id"]})}});
  if (auto apps = w.call("app_updates"); apps && apps->is_object() && !(*apps)["apps"].empty())
    add("update_apps", json{{"items", json::array({(*apps)["apps"][0]["id"]})}});
  // The Mac has a busy app to close and a new app to move to the Trash.
  auto busy = w.call("heavy_apps");
  EXPECT_TRUE(busy && busy->is_array() && !busy->empty()) << (busy ? busy->dump() : busy.error());
  if (busy && busy->is_array() && !busy->empty()) add("close_apps", json{{"items", json::array({(*busy)[0]["id"]})}});
  auto adware = w.call("topic_check", {{"topic", "adware"}});
  EXPECT_TRUE(adware && !(*adware)["recent_apps"].empty()) << (adware ? adware->dump() : adware.error());
  if (adware && !(*adware)["recent_apps"].empty())
    add("uninstall_app", json{{"items", json::array({(*adware)["recent_apps"][0]["id"]})}});
  return fixes;
}

TEST(SimWalk, EveryFixAppliesAndUndoesOnTheSimulatedMac) {
  SimWalk w;
  for (const auto& [recipe, params] : fixes_to_walk(w)) {
    json out = w.apply(recipe, params);
    EXPECT_EQ(out["ok"], true) << recipe << " " << out;
    EXPECT_TRUE(out["not_done"].empty()) << recipe << " " << out;
    if (out["undoable"] == true) {
      auto undone = w.call("undo_fix", {{"id", out["entry_id"]}});
      EXPECT_TRUE(undone) << recipe << ": " << undone.error();
    }
  }
  EXPECT_TRUE(w.unanswered().empty()) << shown(w.unanswered());
}

// An app asked to quit is gone from what ps lists next, helpers and all, so
// the busy list the owner sees again no longer offers it.
TEST(SimWalk, AClosedAppLeavesTheBusyList) {
  SimWalk w;
  auto names = [&] {
    std::vector<std::string> out;
    if (auto busy = w.call("heavy_apps"); busy && busy->is_array())
      for (const auto& a : *busy) out.push_back(a["name"]);
    return out;
  };
  ASSERT_EQ(names(), (std::vector<std::string>{"Photo Studio", "Safari"}));
  json out = w.apply("close_apps", json{{"items", {"Photo Studio"}}});
  EXPECT_EQ(out["ok"], true) << out;
  EXPECT_EQ(names(), (std::vector<std::string>{"Safari"}));
}

}  // namespace
}  // namespace kolvex::app
