// What real Macs print and write, through kolvex-invoke against a copy of the
// simulated Mac that holds each case: the answer the owner's screen gets.
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <kolvex/platform/host_error.hpp>
#include <kolvex/testsupport/deep_documents.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class RealMacs : public ::testing::Test {
 protected:
  // Runs one command; its answer line, "ok JSON" or "error TEXT".
  std::string answer(const std::string& name, const std::string& args = "{}",
                     std::vector<std::pair<std::string, std::string>> env = {}) {
    kolvex::platform::RunOptions options;
    options.env = std::move(env);
    const std::string data = sim.root() + "/.kolvex-data";
    fs::create_directories(data);
    std::vector<std::string> argv{name, args, "--root", sim.root(), "--data", data};
    if (!stack.empty()) argv.insert(argv.end(), {"--stack", stack});
    auto run = sim.runner()->run(KOLVEX_INVOKE, argv, options);
    if (!run) {
      ADD_FAILURE() << "kolvex-invoke did not start: " << run.error();
      return "";
    }
    std::string_view out = run->out;
    for (std::size_t start = 0; start < out.size();) {
      std::size_t end = out.find('\n', start);
      if (end == std::string_view::npos) end = out.size();
      std::string_view line = out.substr(start, end - start);
      if (line.starts_with("ok ") || line.starts_with("error ")) return std::string(line);
      start = end + 1;
    }
    ADD_FAILURE() << name << " gave no answer:\n" << run->out << run->err;
    return "";
  }

  // Runs one command; the answer's JSON, or a failure naming what came back.
  json invoke(const std::string& name, const std::string& args = "{}",
              std::vector<std::pair<std::string, std::string>> env = {}) {
    const std::string line = answer(name, args, std::move(env));
    if (line.starts_with("ok ")) return json::parse(line.substr(3));
    ADD_FAILURE() << name << " failed: " << line;
    return nullptr;
  }

  std::string home(std::string_view rest) const { return sim.file("/Users/ann/" + std::string(rest)); }

  // Wi-Fi on en0 switched off, as networksetup and ifconfig then print it:
  // no link, no router, no default route.
  void switch_wifi_off() {
    sim.record("/usr/sbin/networksetup", {"-getairportpower", "en0"}, "Wi-Fi Power (en0): Off\n");
    sim.record("/sbin/ifconfig", {"en0"},
               "en0: flags=8822<BROADCAST,SMART,SIMPLEX,MULTICAST> mtu 1500\n"
               "\toptions=6460<TSO4,TSO6,CHANNEL_IO,PARTIAL_CSUM,ZEROINVERT_CSUM>\n"
               "\tether a4:83:e7:12:34:56\n\tnd6 options=201<PERFORMNUD,DAD>\n"
               "\tmedia: autoselect (<unknown type>)\n\tstatus: inactive\n");
    sim.record("/usr/sbin/ipconfig", {"getoption", "en0", "router"}, "", 1);
    sim.record("/sbin/route", {"-n", "get", "default"}, "route: writing to routing socket: not in table\n", 1);
  }

  kolvex::testsupport::SimMac sim;
  // The stack size of the threads commands run on; the system's default
  // when empty.
  std::string stack;
};

// A wired USB adapter whose port is named after its chip, with Wi-Fi off.
TEST_F(RealMacs, AChipNamedUsbAdapterIsTheConnection) {
  sim.record("/usr/sbin/networksetup", {"-listnetworkserviceorder"},
             "An asterisk (*) denotes that a network service is disabled.\n"
             "(1) AX88179A\n(Hardware Port: AX88179A, Device: en9)\n\n"
             "(2) Thunderbolt Bridge\n(Hardware Port: Thunderbolt Bridge, Device: bridge0)\n\n"
             "(3) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n\n");
  switch_wifi_off();
  // The adapter is plugged in but its address is self-assigned, so the
  // diagnosis stops before anything would leave this machine.
  sim.record("/sbin/ifconfig", {"en9"},
             "en9: flags=8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> mtu 1500\n"
             "\toptions=404<VLAN_MTU,CHANNEL_IO>\n\tether 00:0e:c6:aa:bb:cc\n"
             "\tinet 169.254.12.7 netmask 0xffff0000 broadcast 169.254.255.255\n"
             "\tmedia: autoselect (1000baseT <full-duplex>)\n\tstatus: active\n");
  sim.record("/usr/sbin/ipconfig", {"getoption", "en9", "router"}, "", 1);

  json answer = invoke("network_check");
  EXPECT_EQ(answer.value("problem", json()), "no_address") << answer.dump();
  EXPECT_EQ(answer.value("wifi", json()), false) << answer.dump();
}

// The simulated Mac with its Wi-Fi switched off: its USB LAN port, which has
// no power reading and no cable, still counts as on. The owner is told the
// Wi-Fi is off, not that it is on and unconnected.
TEST_F(RealMacs, WifiSwitchedOffBesideAnIdleWiredPortIsOff) {
  switch_wifi_off();

  EXPECT_EQ(answer("network_check"),
            R"(ok {"steps":[["adapter","failed"],["connection","skipped"],["address","skipped"],)"
            R"(["router","skipped"],["names","skipped"],["internet","skipped"]],"problem":"adapter_off",)"
            R"("wifi":true,"vpn_active":false,"admin_helper":true,"demo":false})");

  // Switched back on but not joined to a network, it stays unconnected.
  sim.record("/usr/sbin/networksetup", {"-getairportpower", "en0"}, "Wi-Fi Power (en0): On\n");
  json on = invoke("network_check");
  EXPECT_EQ(on.value("problem", json()), "not_connected") << on.dump();
  EXPECT_EQ(on.value("wifi", json()), true) << on.dump();
}

TEST_F(RealMacs, OlderHomebrewStillShowsAppUpdates) {
  sim.record("/opt/homebrew/bin/brew", {"outdated", "--cask", "--json=v2"},
             "{\n  \"formulae\": [],\n  \"casks\": [\n    {\n      \"name\": \"firefox\",\n"
             "      \"installed_versions\": \"120.0\",\n      \"current_version\": \"121.0\"\n    }\n  ]\n}\n");
  json answer = invoke("app_updates");
  EXPECT_NE(answer.dump().find("\"120.0\""), std::string::npos) << answer.dump();
  EXPECT_NE(answer.dump().find("\"121.0\""), std::string::npos) << answer.dump();
}

TEST_F(RealMacs, CrashesAndHangsOfAnOlderMacAreCounted) {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::string folder = home("Library/Logs/DiagnosticReports/");
  long hours = 0;
  for (const char* name : {"Photo Studio_2021-06-01-101112_Anns-MacBook-Pro.crash",
                           "Photo Studio_2021-06-02-101112_Anns-MacBook-Pro.crash",
                           "Mail_2021-06-03-080000_Anns-MacBook-Pro.hang"}) {
    write(folder + name, "Process: x\n");
    ++hours;
    struct utimbuf times{now - hours * 3600, now - hours * 3600};
    ASSERT_EQ(::utime((folder + name).c_str(), &times), 0);
  }
  json answer = invoke("stability");
  const json& last30 = answer["last30"];
  ASSERT_TRUE(last30.is_object()) << answer.dump();
  // The simulated Mac holds one crash and one hang of its own already.
  EXPECT_EQ(last30.value("app_crashes", -1), 3) << answer.dump();
  EXPECT_EQ(last30.value("app_hangs", -1), 2) << answer.dump();
}

TEST_F(RealMacs, HeavyAppsUnderAGermanRegionKeepTheirNames) {
  // ps as a Mac in such a region runs it: each category from LC_ALL when that
  // is set and not empty, else from its own variable, else from LANG. Numbers
  // take a comma outside the C locale; names outside ASCII come out escaped
  // unless the character type is UTF-8.
  const std::string ps = sim.root() + "/bin/ps";
  write(ps,
        "#!/bin/sh\n"
        "numeric=${LC_ALL:-${LC_NUMERIC:-$LANG}}\n"
        "ctype=${LC_ALL:-${LC_CTYPE:-$LANG}}\n"
        "case $numeric in C|POSIX) d=. ;; *) d=, ;; esac\n"
        "case $ctype in *UTF-8*) u='\xc3\x9c' k='\xe5\xae\xb6\xe8\xa8\x88\xe7\xb0\xbf' ;;\n"
        "  *) u='\\303\\234' k='\\345\\256\\266\\350\\250\\210\\347\\260\\277' ;; esac\n"
        "printf '  0%s1  12672 /sbin/launchd\\n' \"$d\"\n"
        "printf ' 90%s0 512000 /Applications/Photo Studio.app/Contents/MacOS/Photo Studio\\n' \"$d\"\n"
        "printf ' 80%s0 307200 /Applications/%sbersicht.app/Contents/MacOS/%sbersicht\\n' \"$d\" \"$u\" \"$u\"\n"
        "printf '  1%s5 921600 /Applications/%s.app/Contents/MacOS/%s\\n' \"$d\" \"$k\" \"$k\"\n");
  fs::permissions(ps, fs::perms::owner_all);
  json apps = invoke("heavy_apps", "{}", {{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "de_DE.UTF-8"}});
  std::vector<std::string> names;
  for (const auto& app : apps.is_array() ? apps : json::array()) names.push_back(app.value("name", ""));
  EXPECT_EQ(names, (std::vector<std::string>{"Photo Studio", "\xc3\x9c" "bersicht", "\xe5\xae\xb6\xe8\xa8\x88\xe7\xb0\xbf"}))
      << apps.dump();
}

// diskutil could not run its check at all (a live volume it cannot freeze):
// it fails with "error:" lines, yet nothing was checked, and the check with
// administrator rights fares no better. The owner is not told to repair.
TEST_F(RealMacs, ADiskCheckThatCouldNotRunGivesNoVerdict) {
  sim.record("/usr/sbin/diskutil", {"verifyVolume", "/"},
             "Started file system verification on disk3s5 (Macintosh HD - Data)\n"
             "Verifying file system\nUsing live mode\nPerforming fsck_apfs -n -x -l /dev/rdisk3s5\n"
             "Checking the container superblock\n"
             "error: container /dev/rdisk3 is mounted with write access; please re-run with -l.\n"
             "File system check exit code is 65\nRestoring the original state found as mounted\n"
             "Error: -69845: File system verify or repair failed\nUnderlying error: 65\n",
             1);
  EXPECT_EQ(answer("check_disk"), "error " + kolvex::platform::HostError::os("disk check").display());
  int runs = 0;
  for (const auto& call : sim.calls()) runs += call.front() == "/usr/sbin/diskutil";
  EXPECT_EQ(runs, 2);
}

TEST_F(RealMacs, ADamagedDiskStillNeedsRepair) {
  sim.record("/usr/sbin/diskutil", {"verifyVolume", "/"},
             "Started file system verification on disk3s5 (Macintosh HD - Data)\n"
             "Verifying file system\nVolume was successfully snapshotted\n"
             "Performing fsck_apfs -n -l -x -s /dev/rdisk3s5\nChecking the fsroot tree\n"
             "error: inode_val: object (oid 0x3c7a1): invalid flags (0x8000)\n"
             "The volume /dev/rdisk3s5 was found to be corrupt and needs to be repaired\n"
             "File system check exit code is 8.\n"
             "Error: -69845: File system verify or repair failed\nUnderlying error: 8: Exec format error\n",
             1);
  EXPECT_EQ(answer("check_disk"), "ok false");
}

// The same for a check of the whole APFS container, which reports its code as
// "Storage system check exit code is N".
TEST_F(RealMacs, AContainerCheckThatCouldNotRunGivesNoVerdict) {
  sim.record("/usr/sbin/diskutil", {"verifyVolume", "/"},
             "Started file system verification on disk0s2\n"
             "Verifying storage system\nUsing live mode\nPerforming fsck_apfs -n -x -l /dev/disk0s2\n"
             "Checking the container superblock\n"
             "error: could not freeze volume: Illegal byte sequence\n"
             "Storage system check exit code is 71\n"
             "Error: -69716: Storage system verify or repair failed\nUnderlying error: 71\n",
             1);
  EXPECT_EQ(answer("check_disk"), "error " + kolvex::platform::HostError::os("disk check").display());
  int runs = 0;
  for (const auto& call : sim.calls()) runs += call.front() == "/usr/sbin/diskutil";
  EXPECT_EQ(runs, 2);
}

TEST_F(RealMacs, ADamagedContainerStillNeedsRepair) {
  sim.record("/usr/sbin/diskutil", {"verifyVolume", "/"},
             "Started file system verification on disk0s2\n"
             "Verifying storage system\nUsing live mode\nPerforming fsck_apfs -n -x -l /dev/disk0s2\n"
             "Checking volume /dev/rdisk3s5\nChecking the fsroot tree\n"
             "error: doc-id tree: record exists for doc-id 64, file-id 9665861 but no inode references this doc-id\n"
             "The volume /dev/rdisk3s5 was found to be corrupt and needs to be repaired\n"
             "Verifying allocated space\n"
             "The container /dev/disk0s2 could not be verified completely\n"
             "Storage system check exit code is 8\n"
             "Error: -69716: Storage system verify or repair failed\n",
             1);
  EXPECT_EQ(answer("check_disk"), "ok false");
}

// The findings of one topic's check with the given id.
std::vector<json> findings(const json& answer, std::string_view id) {
  std::vector<json> out;
  for (const auto& f : answer.value("findings", json::array()))
    if (f.value("id", "") == id) out.push_back(f);
  return out;
}

// The simulated Mac's last macOS update is from September; only XProtect and
// Gatekeeper data came since, which say nothing of the system's own age.
TEST_F(RealMacs, BackgroundSecurityDataIsNoSystemUpdate) {
  const json answer = invoke("topic_check", R"({"topic":"slow"})");
  const auto old = findings(answer, "updates_old");
  ASSERT_EQ(old.size(), 1u) << answer.dump();
  EXPECT_EQ(old[0].value("severity", ""), "security") << old[0].dump();
  EXPECT_GT(old[0]["args"].value("days", 0), 90) << old[0].dump();
}

// Reports from before macOS 12 on a Mac whose name holds a year.
TEST_F(RealMacs, OldCrashReportsOfAHostNamedWithAYear) {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::string folder = home("Library/Logs/DiagnosticReports/");
  long hours = 0;
  for (const char* name : {"Safari_2021-06-01-101112_Studio-2021-Mac.crash",
                           "Safari_2021-06-02-101112_Studio-2021-Mac.crash"}) {
    write(folder + name, "Process: Safari\n");
    ++hours;
    struct utimbuf times{now - hours * 3600, now - hours * 3600};
    ASSERT_EQ(::utime((folder + name).c_str(), &times), 0);
  }
  const json answer = invoke("stability");
  int safari = 0;
  for (const auto& event : answer.value("timeline", json::array())) {
    const json app = event.value("app", json());
    if (!app.is_string()) continue;
    EXPECT_EQ(app.get<std::string>().find("Studio-2021"), std::string::npos) << event.dump();
    safari += app == "Safari";
  }
  // The simulated Mac holds one Safari crash of its own.
  EXPECT_EQ(safari, 3) << answer.dump();
}

// The adware check names the extensions that can read every site and did not
// come from a store.
std::string unknown_extensions(const json& answer) {
  const auto found = findings(answer, "browser_extensions");
  return found.empty() ? "" : found.front().dump();
}

TEST_F(RealMacs, StoreAddOnsAndUnpackedExtensionsAreToldApart) {
  // Firefox: uBlock Origin installed from Mozilla's site, its download address
  // on Mozilla's own download server.
  write(home("Library/Application Support/Firefox/Profiles/k3v9x2aa.default-release/extensions.json"),
        R"({"schemaVersion":35,"addons":[{"id":"uBlock0@raymondhill.net","syncGUID":"{5f3d}",)"
        R"("version":"1.16.14","type":"extension","loader":null,"defaultLocale":{"name":"uBlock Origin"},)"
        R"("visible":true,"active":true,"userDisabled":false,"appDisabled":false,"foreignInstall":false,)"
        R"("sourceURI":"https://addons.cdn.mozilla.net/user-media/addons/607454/ublock_origin-1.16.14-an+fx.xpi",)"
        R"("userPermissions":{"permissions":["storage","webRequest"],"origins":["<all_urls>"]},)"
        R"("installTelemetryInfo":null,"location":"app-profile"}]})");
  // Chrome: an extension loaded unpacked, known only from Secure Preferences,
  // its manifest holding comments.
  const std::string id(32, 'h');
  write(home("Library/Application Support/Google/Chrome/Default/Secure Preferences"),
        R"({"extensions":{"settings":{")" + id +
            R"(":{"creation_flags":38,"from_webstore":false,"location":4,)"
            R"("path":"/Users/ann/Downloads/coupon-finder","was_installed_by_default":false,)"
            R"("was_installed_by_oem":false}}},"protection":{"macs":{}}})");
  write(home("Downloads/coupon-finder/manifest.json"),
        "{\n  // side-loaded build\n  \"manifest_version\": 3,\n  \"name\": \"Coupon Finder\",\n"
        "  \"version\": \"4.1\",\n  /* every shop */\n  \"host_permissions\": [\"<all_urls>\"]\n}\n");

  const std::string found = unknown_extensions(invoke("topic_check", R"({"topic":"adware"})"));
  EXPECT_NE(found.find("Coupon Finder"), std::string::npos) << found;
  EXPECT_EQ(found.find("uBlock Origin"), std::string::npos) << found;
}

// Files nested tens of thousands of levels deep where the check reads other
// programs' files, with commands on threads of the Mac's 512 KB worker
// stacks: each is left out as unreadable, and every answer is the one given
// with the file absent (the agent) or unreadable (the app's Info.plist, the
// browser's preferences).
TEST_F(RealMacs, FilesNestedTooDeepAreLeftOutOfTheCheck) {
  using kolvex::testsupport::nested_xml_value;
  stack = "524288";
  const auto answers = [&] {
    return std::vector<std::string>{answer("scan"), answer("topic_check", R"({"topic":"slow"})"),
                                    answer("topic_check", R"({"topic":"adware"})")};
  };
  const std::string app = "/Applications/Sneaky.app/Contents/";
  const std::string preferences = "Library/Application Support/Google/Chrome/Default/Preferences";
  write(sim.file(app + "MacOS/Sneaky"), "");
  write(sim.file(app + "Info.plist"), "<plist><dict><key>CFBundleName</key>");
  write(home(preferences), "{\"extensions\":");
  const auto without = answers();
  for (const auto& a : without) ASSERT_TRUE(a.starts_with("ok ")) << a;
  // What is left out is not everything: the agent beside the deep one, the
  // app under its folder's name.
  EXPECT_NE(without[1].find("LA:com.example.sync"), std::string::npos) << without[1];
  EXPECT_NE(without[2].find("Sneaky"), std::string::npos) << without[2];

  kolvex::testsupport::BinaryPlist binary;
  const auto deep = binary.nested(60'000);
  const std::string binary_agent =
      binary.bytes(binary.dict({{binary.string("Label"), binary.string("com.deep.binary")},
                                {binary.string("RunAtLoad"), binary.boolean(true)},
                                {binary.string("Deep"), deep}}));
  const std::string xml_agent = kolvex::testsupport::xml_plist(
      "<dict><key>Label</key><string>com.deep</string><key>RunAtLoad</key><true/><key>Deep</key>" +
      nested_xml_value(60'000) + "</dict>");
  write(home("Library/LaunchAgents/com.deep.plist"), xml_agent);
  write(home("Library/LaunchAgents/com.deep.binary.plist"), binary_agent);
  write(sim.file(app + "Info.plist"),
        kolvex::testsupport::xml_plist("<dict><key>CFBundleName</key><string>Renamed</string><key>Deep</key>" +
                                       nested_xml_value(60'000) + "</dict>"));
  write(home(preferences), "{\"extensions\":" + kolvex::testsupport::nested_json(400'000) + "}");
  EXPECT_EQ(answers(), without);
  write(sim.file(app + "Info.plist"), binary_agent);
  EXPECT_EQ(answer("topic_check", R"({"topic":"adware"})"), without[2]);
}

// Property lists that share objects, as Python's plistlib writes any
// dictionary used twice, read as macOS reads them: an agent whose calendar
// repeats one time of day 5,000 times is among the start-up items, an app
// whose document types share one dictionary is named from its Info.plist,
// and Apple's own such app is not counted as the owner's. An Info.plist of
// 4 MB whose references to one value unfold into millions of elements is
// left out as one that cannot be parsed is, its app named from its folder.
TEST_F(RealMacs, FilesSharingObjectsAreReadAsMacOsReadsThem) {
  using kolvex::testsupport::BinaryPlist;
  stack = "524288";
  const auto answers = [&] {
    return std::vector<std::string>{answer("topic_check", R"({"topic":"slow"})"),
                                    answer("topic_check", R"({"topic":"adware"})")};
  };
  BinaryPlist agent(1);
  const auto when = agent.dict({{agent.string("Hour"), agent.integer(9)}, {agent.string("Minute"), agent.integer(0)}});
  const auto program = agent.array({agent.string("/Applications/Backup Helper.app/Contents/MacOS/backupd"),
                                    agent.string("--quiet")});
  write(home("Library/LaunchAgents/com.example.backup.plist"),
        agent.bytes(agent.dict({{agent.string("Label"), agent.string("com.example.backup")},
                                {agent.string("ProgramArguments"), program},
                                {agent.string("RunAtLoad"), agent.boolean(true)},
                                {agent.string("StartCalendarInterval"), agent.repeated(when, 5000)}})));
  const auto shared_types = [](const std::string& id, const std::string& name) {
    BinaryPlist b(1);
    std::vector<BinaryPlist::Ref> types;
    for (int i = 0; i < 20; ++i) types.push_back(b.string("com.example.type" + std::to_string(i)));
    const auto type = b.dict({{b.string("CFBundleTypeRole"), b.string("Editor")},
                              {b.string("LSHandlerRank"), b.string("Alternate")},
                              {b.string("LSItemContentTypes"), b.array(types)}});
    return b.bytes(b.dict({{b.string("CFBundleIdentifier"), b.string(id)},
                           {b.string("CFBundleName"), b.string(name)},
                           {b.string("CFBundleDocumentTypes"), b.repeated(type, 40)}}));
  };
  const std::string apps = "/Applications/";
  write(sim.file(apps + "Editor Folder.app/Contents/Info.plist"), shared_types("com.example.editor", "Text Editor"));
  write(sim.file(apps + "Editor Folder.app/Contents/MacOS/editor"), "");
  write(sim.file(apps + "TextEdit.app/Contents/Info.plist"), shared_types("com.apple.TextEdit", "TextEdit"));
  write(sim.file(apps + "TextEdit.app/Contents/MacOS/TextEdit"), "");
  write(sim.file(apps + "Fanned.app/Contents/Info.plist"), "<plist><dict><key>CFBundleName</key>");
  write(sim.file(apps + "Fanned.app/Contents/MacOS/fanned"), "");
  const auto unreadable = answers();
  for (const auto& a : unreadable) ASSERT_TRUE(a.starts_with("ok ")) << a;
  EXPECT_NE(unreadable[0].find("LA:com.example.backup"), std::string::npos) << unreadable[0];
  EXPECT_NE(unreadable[0].find("Backup Helper"), std::string::npos) << unreadable[0];
  EXPECT_NE(unreadable[1].find("Text Editor"), std::string::npos) << unreadable[1];
  EXPECT_EQ(unreadable[1].find("Editor Folder"), std::string::npos) << unreadable[1];
  EXPECT_EQ(unreadable[1].find("TextEdit"), std::string::npos) << unreadable[1];
  EXPECT_NE(unreadable[1].find("Fanned"), std::string::npos) << unreadable[1];

  BinaryPlist fanned(1);
  const auto yes = fanned.boolean(true);
  write(sim.file(apps + "Fanned.app/Contents/Info.plist"),
        fanned.bytes(fanned.dict({{fanned.string("CFBundleName"), fanned.string("Renamed")},
                                  {fanned.string("Flags"), fanned.repeated(yes, 4'190'000)}})));
  EXPECT_EQ(answers(), unreadable);
}

}  // namespace
