#include <kolvex/platform/startup_items.hpp>

#include <algorithm>
#include <gtest/gtest.h>

#include <kolvex/testsupport/deep_documents.hpp>
#include <kolvex/testsupport/thread_stack.hpp>

#include "file_tree.hpp"
#include "scripted_runner.hpp"

namespace kolvex::platform {
namespace {

using testing::FileTree;
using testing::fixture;
using testing::ScriptedRunner;

std::string agent_xml(const std::string& label, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>Label</key>\n\t<string>" + label + "</string>\n" + body + "</dict>\n</plist>\n";
}
const std::string run_at_load = "\t<key>RunAtLoad</key>\n\t<true/>\n";

TEST(StartupLabels, Rule) {
  struct Case {
    std::string label;
    bool valid;
  } cases[] = {
      {"com.example.sync", true},
      {"A_b-9", true},
      {std::string(200, 'a'), true},
      {std::string(201, 'a'), false},
      {"", false},
      {".hidden", false},
      {"-flag", false},
      {"with blank", false},
      {"a/b", false},
      {"a:b", false},
      {"caf\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_label(c.label), c.valid) << c.label;
  for (auto id : {"LA:", "la:x", "LA:.x", "x"}) EXPECT_FALSE(valid_startup_id(id)) << id;
  EXPECT_FALSE(valid_startup_id("LA:" + std::string(201, 'a')));
  EXPECT_TRUE(valid_startup_id("LA:" + std::string(200, 'a')));
}

TEST(StartupLabels, LaunchctlOverrides) {
  auto labels = parse_launchctl_disabled(fixture("launchctl_print_disabled.txt"));
  EXPECT_EQ(labels, (std::vector<std::string>{"com.apple.ScriptMenuApp", "com.example.sync", "com.legacy.helper"}));
  EXPECT_EQ(parse_launchctl_disabled("  \"a.b\"=>disabled  \n\"\" => true\n\"x\" => disabled extra\n"),
            (std::vector<std::string>{"a.b", ""}));
}

TEST(StartupAgents, WhichFilesAreStartupItems) {
  struct Case {
    const char* what;
    std::string body;
    bool listed;
  } cases[] = {
      {"run at load", run_at_load, true},
      {"run at load false, no keep alive", "\t<key>RunAtLoad</key>\n\t<false/>\n", false},
      {"keep alive empty dictionary", "\t<key>RunAtLoad</key>\n\t<false/>\n\t<key>KeepAlive</key>\n\t<dict/>\n", true},
      {"keep alive true", "\t<key>KeepAlive</key>\n\t<true/>\n", true},
      {"keep alive false", "\t<key>KeepAlive</key>\n\t<false/>\n", false},
      {"run at load as a string", "\t<key>RunAtLoad</key>\n\t<string>true</string>\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_launch_agent(agent_xml("com.x.y", c.body)).has_value(), c.listed) << c.what;
  EXPECT_FALSE(parse_launch_agent(agent_xml(std::string(201, 'a'), run_at_load)));
  EXPECT_FALSE(parse_launch_agent("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"));
  EXPECT_FALSE(parse_launch_agent("not a property list"));
}

TEST(StartupAgents, BothFormsGiveTheSameAgent) {
  for (auto file : {"agent_run_at_load.plist", "agent_run_at_load.bplist"}) {
    auto agent = parse_launch_agent(fixture(file));
    ASSERT_TRUE(agent) << file;
    EXPECT_EQ(*agent, (LaunchAgent{"com.example.sync", "/Applications/Photo Studio.app/Contents/MacOS/agent", false}));
    EXPECT_EQ(startup_name(agent->program, agent->label), "Photo Studio");
  }
}

TEST(StartupAgents, ProgramAndDisabledKeys) {
  auto a = parse_launch_agent(agent_xml("l", run_at_load +
                                             "\t<key>Program</key>\n\t<string>/usr/local/bin/syncd</string>\n"
                                             "\t<key>ProgramArguments</key>\n\t<array><string>/other</string></array>\n"
                                             "\t<key>Disabled</key>\n\t<true/>\n"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->program, "/usr/local/bin/syncd");
  EXPECT_TRUE(a->disabled);
  auto b = parse_launch_agent(agent_xml("l", run_at_load + "\t<key>ProgramArguments</key>\n\t<array><integer>1</integer></array>\n"
                                             "\t<key>Disabled</key>\n\t<string>yes</string>\n"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->program, std::nullopt);
  EXPECT_FALSE(b->disabled);
}

TEST(StartupAgents, NameRule) {
  struct Case {
    std::optional<std::string> program;
    const char* name;
  } cases[] = {
      {"/Applications/Photo Studio.app/Contents/MacOS/agent", "Photo Studio"},
      {"/usr/local/bin/syncd", "syncd"},
      {"/opt/.app/tool", "tool"},
      {"/Apps/A.app/Contents/B.app/x", "A"},
      {"/opt/tools/", "label"},
      {"", "label"},
      {std::nullopt, "label"},
      {"relative.APP/x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(startup_name(c.program, "label"), c.name) << c.program.value_or("-");
}

struct StartupFolders : ::testing::Test {
  FileTree tree;
  SystemPaths paths{tree.root(), "/Users/ann"};
  ScriptedRunner runner;
  const unsigned uid = 501;
  const std::string mine = "/Users/ann/Library/LaunchAgents/";
  const std::string shared = "/Library/LaunchAgents/";

  void SetUp() override {
    tree.write(mine + "com.example.sync.plist", agent_xml("com.example.sync", run_at_load));
    tree.write(mine + "both.plist", agent_xml("com.both.agent", run_at_load));
    tree.write(mine + "com.off.plist", agent_xml("com.off", run_at_load + "\t<key>Disabled</key>\n\t<true/>\n"));
    tree.write(mine + "agent.plist.bak", agent_xml("com.bak", run_at_load));
    tree.write(mine + ".plist", agent_xml("com.dot", run_at_load));
    tree.write(mine + "Agent.PLIST", agent_xml("com.upper", run_at_load));
    tree.write(mine + "broken.plist", "<plist><dict><key>Label");
    tree.write(shared + "both.plist", agent_xml("com.both.agent", run_at_load));
    tree.write(shared + "com.vendor.helper.plist", agent_xml("com.vendor.helper", run_at_load));
    runner.on(tree.host("/bin/launchctl"), {"print-disabled", "gui/501"}, fixture("launchctl_print_disabled.txt"));
  }
};

TEST_F(StartupFolders, ListsOwnerAgentsFirstAndEachLabelOnce) {
  auto items = list_startup_items(runner, paths, uid);
  ASSERT_TRUE(items);
  auto by_id = [&](const std::string& id) {
    auto it = std::find_if(items->begin(), items->end(), [&](auto& e) { return e.id == id; });
    return it == items->end() ? std::optional<StartupEntry>() : *it;
  };
  EXPECT_EQ(items->size(), 4u);
  EXPECT_EQ(by_id("LA:com.example.sync"), (StartupEntry{"LA:com.example.sync", "com.example.sync", std::nullopt, false, false}));
  EXPECT_EQ(by_id("LA:com.both.agent"), (StartupEntry{"LA:com.both.agent", "com.both.agent", std::nullopt, false, true}));
  EXPECT_EQ(by_id("LA:com.off")->enabled, false);
  EXPECT_EQ(by_id("LA:com.vendor.helper")->needs_admin, true);
  // The owner's folder comes first.
  EXPECT_EQ(items->back().id, "LA:com.vendor.helper");
}

// An agent file nested too deep, in either form and either folder, is left
// out as unreadable on the stack of any thread the listing runs on; the
// other agents are listed as before.
TEST_F(StartupFolders, AnAgentNestedTooDeepIsLeftOut) {
  auto without = list_startup_items(runner, paths, uid);
  ASSERT_TRUE(without);
  ASSERT_EQ(without->size(), 4u);

  tree.write(mine + "com.deep.plist",
             agent_xml("com.deep", run_at_load + "\t<key>Deep</key>\n" + testsupport::nested_xml_value(60'000)));
  tree.write(shared + "com.deep.dicts.plist",
             agent_xml("com.deep.dicts", run_at_load + "\t<key>Deep</key>\n" + testsupport::nested_xml_value(40'000, true)));
  testsupport::BinaryPlist binary;
  const auto deep = binary.nested(60'000);
  tree.write(mine + "com.deep.binary.plist",
             binary.bytes(binary.dict({{binary.string("Label"), binary.string("com.deep.binary")},
                                       {binary.string("RunAtLoad"), binary.boolean(true)},
                                       {binary.string("Deep"), deep}})));
  for (std::size_t stack : {testsupport::kProbeThreadStack, testsupport::kMacThreadStack}) {
    SCOPED_TRACE(stack);
    HostResult<std::vector<StartupEntry>> with = fail(HostError::unsupported());
    testsupport::run_on_stack(stack, [&] { with = list_startup_items(runner, paths, uid); });
    ASSERT_TRUE(with);
    EXPECT_EQ(*with, *without);
  }
}

// Python's plistlib writes a dictionary used more than once a single time
// and refers to it at every use, as in a calendar repeating one time of day
// 5,000 times; macOS reads such an agent, and so it is listed. One whose
// uses unfold past what any real file holds (1,200 uses of an array of
// 1,200 uses of one value, in 2 KB) is left out, like one nested too deep.
TEST_F(StartupFolders, AnAgentSharingADictionaryIsListed) {
  auto without = list_startup_items(runner, paths, uid);
  ASSERT_TRUE(without);
  tree.write(mine + "com.example.backup.plist", fixture("agent_shared_calendar.bplist"));
  testsupport::BinaryPlist binary(1);
  const auto hour = binary.repeated(binary.boolean(true), 1200);
  tree.write(mine + "com.example.fanned.plist",
             binary.bytes(binary.dict({{binary.string("Label"), binary.string("com.example.fanned")},
                                       {binary.string("RunAtLoad"), binary.boolean(true)},
                                       {binary.string("StartCalendarInterval"), binary.repeated(hour, 1200)}})));
  auto with = list_startup_items(runner, paths, uid);
  ASSERT_TRUE(with);
  auto want = *without;
  want.insert(want.begin(), StartupEntry{"LA:com.example.backup", "Backup Helper", std::nullopt, false, true});
  std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.id < b.id; });
  std::sort(with->begin(), with->end(), [](auto& a, auto& b) { return a.id < b.id; });
  EXPECT_EQ(*with, want);
}

TEST_F(StartupFolders, WithoutTheOverrideListAgentsCountAsEnabled) {
  ScriptedRunner failing;
  auto items = list_startup_items(failing, paths, uid);
  ASSERT_TRUE(items);
  for (const auto& e : *items) EXPECT_EQ(e.enabled, e.id != "LA:com.off") << e.id;
}

TEST_F(StartupFolders, AHomeOutsideUsersIsUnsupportedEvenWithSharedAgents) {
  SystemPaths bad(tree.root(), "/var/root");
  EXPECT_EQ(list_startup_items(runner, bad, uid).error(), HostError::unsupported());
  EXPECT_EQ(switch_startup_item(runner, bad, uid, "LA:com.vendor.helper", false).error(), HostError::unsupported());
}

TEST_F(StartupFolders, SwitchRunsLaunchctlForAListedId) {
  runner.on_any(tree.host("/bin/launchctl"), "");
  runner.on(tree.host("/bin/launchctl"), {"print-disabled", "gui/501"}, fixture("launchctl_print_disabled.txt"));
  ASSERT_TRUE(switch_startup_item(runner, paths, uid, "LA:com.vendor.helper", false));
  ASSERT_TRUE(switch_startup_item(runner, paths, uid, "LA:com.off", true));
  std::vector<std::vector<std::string>> changes;
  for (const auto& call : runner.calls())
    if (call.args.front() != "print-disabled") changes.push_back(call.args);
  EXPECT_EQ(changes, (std::vector<std::vector<std::string>>{{"disable", "gui/501/com.vendor.helper"},
                                                            {"enable", "gui/501/com.off"}}));
}

TEST_F(StartupFolders, SwitchRefusesIdsThatAreMalformedOrNotListed) {
  for (std::string id : std::vector<std::string>{"LA:", "la:com.off", "LA:com.unknown", "LA:" + std::string(201, 'a'), "LA:a b"}) {
    EXPECT_EQ(switch_startup_item(runner, paths, uid, id, false).error(), HostError::not_found(id)) << id;
  }
  for (const auto& call : runner.calls()) EXPECT_EQ(call.args.front(), "print-disabled");
}

TEST_F(StartupFolders, AFailingLaunchctlChangeIsAnOsError) {
  runner.on(tree.host("/bin/launchctl"), {"disable", "gui/501/com.off"}, "", 113);
  auto done = switch_startup_item(runner, paths, uid, "LA:com.off", false);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), HostError::os("/bin/launchctl: exit status: 113"));
}

}  // namespace
}  // namespace kolvex::platform
