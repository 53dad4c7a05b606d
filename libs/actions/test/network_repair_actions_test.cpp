/*
 * Exercises the plan, apply, verify and undo steps of network and repair actions against a fake
 * host. Plan returns change lines, apply makes the change and returns a JSON rollback record,
 * verify reads the host again, and undo consumes the record. Tests hook host operations with
 * lambdas, often capturing a local status struct by reference, so what one step writes the next
 * step reads. The host also logs the operations called on it, which is how tests show that refused
 * or empty input touched nothing.
 */
#include <gtest/gtest.h>

#include <kolvex/actions/action.hpp>
#include <kolvex/testsupport/fake_host.hpp>

namespace kolvex::actions {
namespace {

using nlohmann::json;
using namespace kolvex::platform;
using testsupport::FakeHost;

// Precondition: id names a built-in action, because the lookup result is dereferenced without a
// check. A mistyped id in a test therefore does not show up as an ordinary failed expectation.
const Action& action(std::string_view id) { return *find_action(builtin_actions(), id); }

// The expected line is "action." followed by the id, so "network.flush_dns" plans
// "action.network.flush_dns". The stray "anything" argument must not change that or cause an
// error.
TEST(FixedLineActions, PlanTheirOwnLineWithoutAskingTheHost) {
  for (const char* id : {"network.flush_dns", "network.use_public_dns", "network.clear_proxy", "network.enable_adapters",
                         "network.renew_ip", "network.restart_adapter", "repair.clear_print_queue",
                         "repair.restart_audio", "repair.restart_shell", "repair.reset_windows_update",
                         "repair.reset_winsock", "repair.reset_store", "repair.restart_bluetooth",
                         "repair.rebuild_search_index", "repair.reset_font_cache", "repair.reset_open_with"}) {
    // A fresh host per id keeps the call log limited to the action being checked.
    FakeHost host;
    EXPECT_EQ(action(id).plan(json{{"anything", 1}}, host).value(), ChangeLines{"action." + std::string(id)});
    EXPECT_TRUE(host.calls().empty()) << id;
  }
}

// Ties each id to the single host operation it must trigger. The two names often differ, so the
// table is the place to update when an operation is renamed.
TEST(OneCallRepairs, CallTheirOperationOnceAndCannotBeUndone) {
  struct Case {
    const char* id;
    const char* operation;
  };
  for (const Case& c : {Case{"network.renew_ip", "renew_dhcp"}, Case{"network.restart_adapter", "restart_network_services"},
                        Case{"repair.restart_shell", "relaunch_desktop_shell"},
                        Case{"repair.reset_windows_update", "reset_update_components"},
                        Case{"repair.reset_winsock", "reset_network_stack"},
                        Case{"repair.reset_store", "reset_app_store_cache"},
                        Case{"repair.restart_bluetooth", "cycle_bluetooth"},
                        Case{"repair.rebuild_search_index", "rebuild_search_database"},
                        Case{"repair.reset_font_cache", "remove_font_caches"},
                        Case{"repair.reset_open_with", "rebuild_app_registry"}}) {
    FakeHost host;  // every operation answers Unsupported
    // The host's error must come through apply unchanged. The attempt is logged even though the
    // operation is unsupported, so no success hook is needed for the call check that follows.
    EXPECT_EQ(action(c.id).apply(json::object(), host).error().display(), "not supported on this platform");
    EXPECT_EQ(host.calls(), std::vector<std::string>{c.operation}) << c.id;
    EXPECT_EQ(action(c.id).undo(json::object(), host).error().display(), "this change can't be undone");
  }
  FakeHost host;
  // With a succeeding hook, apply returns an empty object because there is nothing to restore.
  // Verify then passes although no other operation is hooked.
  host.on_relaunch_desktop_shell = []() -> HostResult<void> { return {}; };
  EXPECT_EQ(action("repair.restart_shell").apply(json{{"x", 1}}, host).value(), json::object());
  EXPECT_TRUE(action("repair.restart_shell").verify(json::object(), host).value());
}

TEST(UsePublicDns, StoresTheOldServersAndReadsThemBackStrictly) {
  FakeHost host;
  // The hook hands back the servers in use before the change, and apply turns them into the
  // rollback record. Ethernet's empty list must survive as [] rather than being dropped.
  host.on_set_public_dns = [] {
    return HostResult<std::vector<DnsSetting>>({{"Wi-Fi", {*Ipv4::parse("192.168.1.1")}}, {"Ethernet", {}}});
  };
  // Collects each list that undo sends, so the two successful undos below can be compared by
  // position.
  std::vector<std::vector<DnsSetting>> restored;
  host.on_set_dns_servers = [&](const std::vector<DnsSetting>& s) -> HostResult<void> {
    restored.push_back(s);
    return {};
  };
  bool resolves = false;
  // Answers true just for lookups with direct == false, so verify can pass only by making a
  // non-direct lookup.
  host.on_resolves = [&](const std::string&, bool direct) -> HostResult<bool> { return !direct && resolves; };
  const Action& a = action("network.use_public_dns");
  auto r = a.apply(json::object(), host);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, json::parse(R"({"previous":[{"adapter":"Wi-Fi","servers":["192.168.1.1"]},
                                            {"adapter":"Ethernet","servers":[]}]})"));
  EXPECT_FALSE(a.verify(json::object(), host).value());
  resolves = true;
  EXPECT_TRUE(a.verify(json::object(), host).value());
  ASSERT_TRUE(a.undo(*r, host).has_value());
  // A record may also give an adapter as a [name, servers] pair instead of an object with named
  // fields. All five servers must reach the host.
  ASSERT_TRUE(a.undo(json::parse(R"({"previous":[["Wi-Fi",["8.8.8.8","1.1.1.1","9.9.9.9","1.0.0.1","4.4.4.4"]]]})"), host));
  ASSERT_EQ(restored.size(), 2u);
  EXPECT_EQ(restored[0][0].servers, std::vector<Ipv4>{*Ipv4::parse("192.168.1.1")});
  EXPECT_EQ(restored[1][0].servers.size(), 5u);

  // Emptying the log here lets the last check of this test cover both the empty record and the
  // malformed ones.
  host.clear_calls();
  EXPECT_TRUE(a.undo(json::parse(R"({"previous":[]})"), host).has_value());
  struct Bad {
    const char* rollback;
    // Null means the wording is not fixed and just the error kind is compared.
    const char* text;
  };
  for (const Bad& b : {Bad{R"({})", "invalid params: invalid type: null, expected a sequence"},
                       Bad{R"({"previous":[{"adapter":"Wi-Fi","servers":[],"dns":1}]})",
                           "invalid params: unknown field `dns`, expected `adapter` or `servers`"},
                       Bad{R"({"previous":[{"adapter":"Wi-Fi","servers":["1.1.1"]}]})", nullptr},
                       Bad{R"({"previous":[{"adapter":"Wi-Fi","servers":["001.001.001.001"]}]})", nullptr},
                       Bad{R"({"previous":[{"adapter":"Wi-Fi","servers":["-x"]}]})", nullptr},
                       Bad{R"({"previous":[{"adapter":"Wi-Fi"}]})", "invalid params: missing field `servers`"},
                       Bad{R"({"previous":[["Wi-Fi"]]})", nullptr}}) {
    auto e = a.undo(json::parse(b.rollback), host);
    // Asserted rather than expected, since the lines below read the error and need a failed
    // result.
    ASSERT_FALSE(e.has_value()) << b.rollback;
    EXPECT_EQ(e.error().kind(), ActionError::Kind::InvalidParams) << b.rollback;
    if (b.text) {
      EXPECT_EQ(e.error().display(), b.text);
    }
  }
  // Parsing finishes before the host is called, so a bad record cannot restore part of the
  // settings.
  EXPECT_TRUE(host.calls().empty());
}

TEST(ClearProxy, TurnsOffOnlyWhatIsOnAndBackOnlyOnTrue) {
  FakeHost host;
  NetworkStatus status;
  host.on_network_status = [&] { return HostResult<NetworkStatus>(status); };
  std::vector<bool> sets;
  // Writing the new state back into status is what lets verify see the effect of apply.
  host.on_set_proxies_enabled = [&](bool on) -> HostResult<void> {
    sets.push_back(on);
    status.proxy_on = on;
    return {};
  };
  const Action& a = action("network.clear_proxy");
  // With the proxy already off, apply succeeds without a set call and records false, so a later
  // undo will not switch it on.
  EXPECT_EQ(a.apply(json::object(), host).value(), json::parse(R"({"was_enabled":false})"));
  EXPECT_TRUE(sets.empty());
  status.proxy_on = true;
  EXPECT_FALSE(a.verify(json::object(), host).value());
  auto r = a.apply(json::object(), host);
  EXPECT_EQ(*r, json::parse(R"({"was_enabled":true})"));
  EXPECT_TRUE(a.verify(json::object(), host).value());
  // Undo acts on the boolean true alone. The number 1, a missing key, false and a null record all
  // succeed as no-ops, unlike the DNS undo, which refuses malformed records.
  for (const char* no_call : {R"({})", R"({"was_enabled":false})", R"({"was_enabled":1})", R"(null)"}) {
    EXPECT_TRUE(a.undo(json::parse(no_call), host).has_value());
  }
  // The single false comes from apply, so none of the four undos above called the host.
  EXPECT_EQ(sets, std::vector<bool>{false});
  ASSERT_TRUE(a.undo(*r, host).has_value());
  EXPECT_EQ(sets, (std::vector<bool>{false, true}));
}

TEST(EnableAdapters, DisablesExactlyWhatItEnabled) {
  FakeHost host;
  NetworkStatus status;
  host.on_network_status = [&] { return HostResult<NetworkStatus>(status); };
  // The host reports which services it switched on. Apply stores those names so that undo leaves
  // other adapters alone.
  host.on_enable_network_services = [] { return HostResult<std::vector<std::string>>({"Wi-Fi"}); };
  std::vector<std::string> disabled;
  host.on_disable_network_services = [&](const std::vector<std::string>& s) -> HostResult<void> {
    disabled = s;
    return {};
  };
  const Action& a = action("network.enable_adapters");
  auto r = a.apply(json::object(), host);
  EXPECT_EQ(*r, json::parse(R"({"enabled":["Wi-Fi"]})"));
  // Both actions share one verify rule: no adapters fails, while one switched-on adapter out of
  // two is enough.
  for (const char* id : {"network.enable_adapters", "network.restart_adapter"}) {
    status.adapters.clear();
    EXPECT_FALSE(action(id).verify(json::object(), host).value());
    status.adapters = {NetworkAdapter{}, NetworkAdapter{}};
    status.adapters[1].switched_on = true;
    EXPECT_TRUE(action(id).verify(json::object(), host).value());
  }
  ASSERT_TRUE(a.undo(*r, host).has_value());
  EXPECT_EQ(disabled, std::vector<std::string>{"Wi-Fi"});
  host.clear_calls();
  // An empty list means nothing was enabled, so undo succeeds without calling the host.
  EXPECT_TRUE(a.undo(json::parse(R"({"enabled":[]})"), host).has_value());
  EXPECT_EQ(a.undo(json::object(), host).error().kind(), ActionError::Kind::InvalidParams);
  // One bad item rejects the whole list. "a" is valid but must not be disabled before the 2 is
  // found, which the empty call log confirms.
  EXPECT_EQ(a.undo(json::parse(R"({"enabled":["a",2]})"), host).error().kind(), ActionError::Kind::InvalidParams);
  EXPECT_TRUE(host.calls().empty());
}

TEST(ClearPrintQueue, ReportsRemovedJobsAndChecksThePrinters) {
  FakeHost host;
  AudioPrinterStatus status;
  host.on_audio_printer_status = [&] { return HostResult<AudioPrinterStatus>(status); };
  // The count from the host becomes the "removed" value in apply's result.
  host.on_cancel_print_jobs = [] { return HostResult<std::uint32_t>(3); };
  const Action& a = action("repair.clear_print_queue");
  EXPECT_EQ(a.apply(json::object(), host).value(), json::parse(R"({"removed":3})"));
  EXPECT_TRUE(a.verify(json::object(), host).value());
  status.print_error = true;
  EXPECT_FALSE(a.verify(json::object(), host).value());
  // Cleared again so that the next check fails because of the stopped spooler alone.
  status.print_error = false;
  status.spooler_stopped = true;
  EXPECT_FALSE(a.verify(json::object(), host).value());
  // The audio action's verify reads the same status hook, so it is checked here with one more
  // field set.
  status.audio_stopped = true;
  EXPECT_FALSE(action("repair.restart_audio").verify(json::object(), host).value());
}

TEST(SoundOn, UnmutesRaisesANearSilentVolumeAndPutsBothBack) {
  struct Case {
    std::optional<bool> muted;
    std::optional<std::uint32_t> volume;
    bool planned;
    // A leading '{' marks an expected rollback record; other text is the expected error.
    const char* result;  // or the error text
    // The mute flag and volume that apply must send to the host.
    std::pair<bool, std::uint32_t> set;
  };
  // Unmuting keeps an audible volume, so 30 stays 30, while 3 is raised to 50 and 5 is left alone.
  // The third row plans nothing, yet apply still sends {false, 5}. When either reading is absent
  // apply fails, even in the fourth row, where the known mute state already yields a planned line.
  const Case cases[] = {
      {true, 30, true, R"({"muted":true,"volume":30})", {false, 30}},
      {false, 3, true, R"({"muted":false,"volume":3})", {false, 50}},
      {false, 5, false, R"({"muted":false,"volume":5})", {false, 5}},
      {true, std::nullopt, true, "not supported on this platform", {}},
      {std::nullopt, 40, false, "not supported on this platform", {}},
  };
  const Action& a = action("repair.sound_on");
  for (const auto& c : cases) {
    FakeHost host;
    AudioPrinterStatus status;
    status.muted = c.muted;
    status.volume = c.volume;
    host.on_audio_printer_status = [&] { return HostResult<AudioPrinterStatus>(status); };
    std::vector<std::pair<bool, std::uint32_t>> sets;
    host.on_set_volume = [&](bool m, std::uint32_t v) -> HostResult<void> {
      sets.emplace_back(m, v);
      status.muted = m;
      status.volume = v;
      return {};
    };
    EXPECT_EQ(a.plan(json::object(), host).value().size(), c.planned ? 1u : 0u) << c.result;
    auto r = a.apply(json::object(), host);
    if (c.result[0] != '{') {
      EXPECT_EQ(r.error().display(), c.result);
      // Apply must fail before changing anything, since a missing reading would leave undo without
      // a complete record.
      EXPECT_TRUE(sets.empty());
      continue;
    }
    EXPECT_EQ(*r, json::parse(c.result));
    EXPECT_EQ(sets, (std::vector<std::pair<bool, std::uint32_t>>{c.set}));
    EXPECT_TRUE(a.verify(json::object(), host).value());
    ASSERT_TRUE(a.undo(*r, host).has_value());
    // Undo sends the original pair, not the one apply chose: the second row goes from 50 back to
    // 3.
    EXPECT_EQ(sets.back(), std::make_pair(*c.muted, *c.volume));
  }
  // No status hook is set here, so undo has to work from its record alone.
  FakeHost host;
  std::vector<std::uint32_t> volumes;
  host.on_set_volume = [&](bool, std::uint32_t v) -> HostResult<void> {
    volumes.push_back(v);
    return {};
  };
  // A volume above the range is clamped, 150 becoming 100, whereas the negative value below is
  // refused.
  ASSERT_TRUE(a.undo(json::parse(R"({"muted":false,"volume":150})"), host).has_value());
  EXPECT_EQ(volumes, std::vector<std::uint32_t>{100});
  // Both fields are required with exact types: 0 does not count as false, and 2.5 is not a whole
  // volume.
  for (const char* bad : {R"({"muted":false})", R"({"muted":false,"volume":-1})", R"({"muted":0,"volume":3})",
                          R"({"muted":false,"volume":2.5})", R"([])"}) {
    EXPECT_EQ(a.undo(json::parse(bad), host).error().display(), "invalid params: bad sound undo data") << bad;
  }
}

TEST(SoundDevice, ChecksTheRequestedOutputAndRestoresThePreviousDefault) {
  const Action& a = action("repair.sound_device");
  struct Bad {
    json args;
    const char* text;
  };
  // The first four rows break the shape, which must be an object whose "device" is a list of one.
  // The rest have one item with unacceptable content: a leading dash, empty text, 201 characters,
  // a newline or a number.
  const Bad bad[] = {
      {json{{"device", "spk"}}, "invalid params: one sound output expected"},
      {json{{"device", {"a", "b"}}}, "invalid params: one sound output expected"},
      {json::array({json::array({"spk"})}), "invalid params: one sound output expected"},
      {json::object(), "invalid params: one sound output expected"},
      {json{{"device", {"-spk"}}}, "invalid params: bad sound output"},
      {json{{"device", {""}}}, "invalid params: bad sound output"},
      {json{{"device", {std::string(201, 'x')}}}, "invalid params: bad sound output"},
      {json{{"device", {"spk\n"}}}, "invalid params: bad sound output"},
      {json{{"device", {1}}}, "invalid params: bad sound output"},
  };
  for (const auto& b : bad) {
    FakeHost host;
    // Plan, apply and verify all check the arguments before reading the host, so each gives the
    // same error and the log stays empty.
    EXPECT_EQ(a.plan(b.args, host).error().display(), b.text) << b.args;
    EXPECT_EQ(a.apply(b.args, host).error().display(), b.text) << b.args;
    EXPECT_EQ(a.verify(b.args, host).error().display(), b.text) << b.args;
    EXPECT_TRUE(host.calls().empty());
  }

  FakeHost host;
  AudioPrinterStatus status;
  status.sound_devices = {{"BuiltIn", "Speakers", true}, {"USB-1", "Headset", false}};
  host.on_audio_printer_status = [&] { return HostResult<AudioPrinterStatus>(status); };
  host.on_set_default_output = [&](const std::string& id) -> HostResult<void> {
    // Moves the default flag to the matching device and clears it on the others.
    for (auto& d : status.sound_devices) d.is_default = d.id == id;
    return {};
  };
  // The inner braces build a one-item array, giving {"device":["USB-1"]}.
  json headset = json{{"device", {"USB-1"}}};
  // The plan line carries the device's display name, while requests and rollback records use its
  // id. Choosing the current default plans nothing.
  EXPECT_EQ(a.plan(headset, host).value(), ChangeLines{"action.repair.sound_device:Headset"});
  EXPECT_EQ(a.plan(json{{"device", {"BuiltIn"}}}, host).value(), ChangeLines{});
  // "Gone" is well formed, so it is refused only after comparison with the host's device list.
  EXPECT_EQ(a.apply(json{{"device", {"Gone"}}}, host).error().display(), "invalid params: no such sound output");
  auto r = a.apply(headset, host);
  EXPECT_EQ(*r, json::parse(R"({"before":"BuiltIn"})"));
  EXPECT_TRUE(a.verify(headset, host).value());
  // Applying again succeeds and records the headset itself, so undoing this second record would
  // keep the headset.
  EXPECT_EQ(a.apply(headset, host).value(), json::parse(R"({"before":"USB-1"})")) << "already the default";
  ASSERT_TRUE(a.undo(*r, host).has_value());
  EXPECT_FALSE(a.verify(headset, host).value());

  // With no default output there is no earlier id to save, so apply records null.
  for (auto& d : status.sound_devices) d.is_default = false;
  EXPECT_FALSE(a.verify(headset, host).value());
  EXPECT_EQ(a.apply(headset, host).value(), json::parse(R"({"before":null})"));
  host.clear_calls();
  // Undo treats a record without a usable id as nothing to restore and succeeds. "-rf" falls under
  // the leading-dash rule that also applies to requests.
  for (const char* nothing : {R"({"before":null})", R"({})", R"({"before":"-rf"})", R"({"before":7})", R"(3)"}) {
    EXPECT_TRUE(a.undo(json::parse(nothing), host).has_value()) << nothing;
  }
  EXPECT_TRUE(host.calls().empty());
}

}  // namespace
}  // namespace kolvex::actions
