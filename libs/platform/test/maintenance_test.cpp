/*
 * Checks how maintenance work turns the output of macOS programs into verdicts, names and errors.
 * Parsers and classifiers are called directly on fixture text or short literals. Operations that
 * start programs get a ScriptedRunner, which is told beforehand what to answer for a program and
 * its arguments and afterwards shows which calls were made. A disk check first runs diskutil
 * plainly and goes through osascript for administrator rights only when that output settles
 * nothing, so its tests script both steps.
 */
#include <kolvex/platform/maintenance.hpp>

#include <gtest/gtest.h>

#include <kolvex/platform/admin.hpp>
#include <kolvex/platform/fake_sysinfo.hpp>

#include "file_tree.hpp"
#include "scripted_runner.hpp"

namespace kolvex::platform {
namespace {

using testing::fixture;
using testing::ScriptedRunner;

// The rows fix an order of precedence: a readable exit code line comes first, then the phrases
// together with the program's own result. Case does not matter, and text that proves neither
// health nor damage is unknown, so a check that failed to run is not reported as a damaged disk.
TEST(VerifyOutput, Classification) {
  struct Case {
    std::string text;
    // Whether diskutil itself succeeded. It can change the verdict: "was found to be corrupt" is a
    // problem after a failed run but unknown after a successful one, where text and result
    // contradict each other.
    bool exit_ok;
    DiskCheck want;
  } cases[] = {
      {"The volume APPEARS TO BE OK", true, DiskCheck::ok},
      {"File system check exit code is 0", true, DiskCheck::ok},
      {"was found to be corrupt", true, DiskCheck::unknown},
      {"was found to be corrupt", false, DiskCheck::problem},
      {"Error: -69842: Couldn't open device; permission denied", false, DiskCheck::unknown},
      {"error: must be run as root", false, DiskCheck::unknown},
      {"", false, DiskCheck::unknown},
      {"", true, DiskCheck::unknown},
      {fixture("diskutil_verify_ok.txt"), true, DiskCheck::ok},
      {fixture("diskutil_verify_corrupt.txt"), false, DiskCheck::problem},
      {fixture("diskutil_verify_permission.txt"), false, DiskCheck::unknown},
      // fsck's own exit code outweighs the phrases: 8 is damage, any other
      // non-zero code a check that never ran to the end.
      {fixture("diskutil_verify_not_run.txt"), false, DiskCheck::unknown},
      {fixture("diskutil_verify_hfs_corrupt.txt"), false, DiskCheck::problem},
      {"error: keybag: Operation not permitted\nFile system check exit code is 8.\n", false, DiskCheck::problem},
      {"FILE SYSTEM CHECK EXIT CODE IS 8", true, DiskCheck::problem},
      {"error: unable to freeze\nfile system check exit code is 1.\n", false, DiskCheck::unknown},
      {"The volume appears to be OK\nFile system check exit code is 3\n", true, DiskCheck::unknown},
      {"error: x\nFile system check exit code is 0\nError: -69845: File system verify or repair failed\n", false,
       DiskCheck::unknown},
      // A check of a whole APFS container says "Storage system" instead.
      {fixture("diskutil_verify_container_not_run.txt"), false, DiskCheck::unknown},
      {fixture("diskutil_verify_container_corrupt.txt"), false, DiskCheck::problem},
      {"The container /dev/disk0s2 appears to be OK\nStorage system check exit code is 0\n", true, DiskCheck::ok},
      {"The container /dev/disk0s2 appears to be OK\nStorage system check exit code is 8\n", true,
       DiskCheck::problem},
      {"The container /dev/disk0s2 appears to be OK\nStorage system check exit code is 3\n", true,
       DiskCheck::unknown},
      {"error: x\nStorage system check exit code is 0\nError: -69716: Storage system verify or repair failed\n",
       false, DiskCheck::unknown},
      // Damage in either line outweighs a check of the other that could not run.
      {"File system check exit code is 65\nStorage system check exit code is 8\n", false, DiskCheck::problem},
      // Not the exit code line: the phrases decide.
      {"error: x\nFile system check exit code is 80s\n", false, DiskCheck::problem},
      {"error: x\nStorage system check exit code is 71 (EX_OSERR)\n", false, DiskCheck::problem},
      {"error: x\nFile system check exit code is \n", false, DiskCheck::problem},
  };
  // The text is printed on a mismatch because the rows have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(classify_verify_output(c.text, c.exit_ok), c.want) << c.text;
}

struct DiskCheckRun : ::testing::Test {
  ScriptedRunner runner;
  SystemPaths paths{"/", "/Users/ann"};
  // Built from the two members above, so it has to stay declared after them.
  MaintenanceContext c{runner, paths};
};

TEST_F(DiskCheckRun, APlainVerdictNeedsNoPrompt) {
  // The first output text is empty and the report is in the last argument, so the verdict has to
  // take that second text into account too.
  runner.on("/usr/sbin/diskutil", {"verifyVolume", "/"}, "", 1, fixture("diskutil_verify_corrupt.txt"));
  EXPECT_EQ(verify_disk(c), DiskCheck::problem);
  // One call means that a clear verdict, even a bad one, does not bother the user with a password
  // prompt.
  ASSERT_EQ(runner.calls().size(), 1u);
  // The C locale keeps the program's messages in English, which the phrase matching depends on.
  EXPECT_EQ(runner.calls()[0].options.env, (std::vector<std::pair<std::string, std::string>>{{"LC_ALL", "C"}}));
}

TEST_F(DiskCheckRun, AnUnclearCheckIsRepeatedWithAdministratorRights) {
  runner.on("/usr/sbin/diskutil", {"verifyVolume", "/"}, fixture("diskutil_verify_permission.txt"), 1);
  // osascript treats a failing shell command as an error of its own. Ending with echo lets the
  // command succeed, so the report, with stderr folded in, and diskutil's exit code arrive
  // together as ordinary output.
  const std::string script = admin_script("/usr/sbin/diskutil verifyVolume / 2>&1; echo exit=$?");
  runner.on("/usr/bin/osascript", {"-e", script}, fixture("diskutil_verify_ok.txt") + "exit=0\n");
  EXPECT_EQ(verify_disk(c), DiskCheck::ok);
  // A new answer for the same program and arguments takes over from the earlier one, while the
  // plain diskutil answer stays in force for every check in this test.
  runner.on("/usr/bin/osascript", {"-e", script}, fixture("diskutil_verify_corrupt.txt") + "exit=8\n");
  EXPECT_EQ(verify_disk(c), DiskCheck::problem);
  // The -128 in the message is how AppleScript reports that the user cancelled. It becomes
  // needs_admin, so callers can tell a refusal from a failed check.
  runner.on("/usr/bin/osascript", {"-e", script}, "", 1, "0:120: execution error: User canceled. (-128)\n");
  EXPECT_EQ(verify_disk(c), fail(HostError::needs_admin()));
  // A zero exit code with no report proves nothing. After the second attempt an unclear outcome is
  // returned as an error, not as DiskCheck::unknown.
  runner.on("/usr/bin/osascript", {"-e", script}, "exit=0\n");
  EXPECT_EQ(verify_disk(c), fail(HostError::os("disk check")));
  // fsck could not run even with the rights: nothing is known.
  runner.on("/usr/bin/osascript", {"-e", script}, fixture("diskutil_verify_not_run.txt") + "exit=1\n");
  EXPECT_EQ(verify_disk(c), fail(HostError::os("disk check")));
}

TEST_F(DiskCheckRun, ACheckThatCouldNotRunIsAskedAgain) {
  const std::string script = admin_script("/usr/sbin/diskutil verifyVolume / 2>&1; echo exit=$?");
  runner.on("/usr/bin/osascript", {"-e", script}, fixture("diskutil_verify_ok.txt") + "exit=0\n");
  std::size_t calls = 0;
  for (const char* not_run : {"diskutil_verify_not_run.txt", "diskutil_verify_container_not_run.txt"}) {
    runner.on("/usr/sbin/diskutil", {"verifyVolume", "/"}, fixture(not_run), 1);
    EXPECT_EQ(verify_disk(c), DiskCheck::ok) << not_run;
    // Each round adds two calls, the plain one and the one with administrator rights, so the total
    // goes from 2 to 4.
    EXPECT_EQ(runner.calls().size(), calls += 2) << not_run;
  }
}

TEST(SettingsPages, MacTargets) {
  using Args = std::vector<std::string>;
  // Some pages share one target, so these compare the two results with each other and leave the
  // address itself open.
  EXPECT_EQ(settings_page_args(SystemPage::proxy_settings), settings_page_args(SystemPage::network_settings));
  EXPECT_EQ(settings_page_args(SystemPage::power), settings_page_args(SystemPage::battery));
  EXPECT_EQ(settings_page_args(SystemPage::full_disk_access),
            (Args{"x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"}));
  EXPECT_EQ(settings_page_args(SystemPage::chrome_reset),
            (Args{"-b", "com.google.Chrome", "chrome://settings/resetProfileSettings"}));
  EXPECT_EQ(settings_page_args(SystemPage::safari_extensions), (Args{"-b", "com.apple.Safari"}));
  EXPECT_EQ(settings_page_args(SystemPage::wifi_sign_in)->at(0).size(), 24u);
  // No value means that macOS has no page to open for this entry, which open_page reports as
  // unsupported.
  EXPECT_EQ(settings_page_args(SystemPage::troubleshoot), std::nullopt);
  EXPECT_EQ(settings_page_args(SystemPage::recovery), std::nullopt);
  // The loop runs from 0 up to speedtest, so it covers the whole enum only while speedtest stays
  // its last value.
  for (int s = 0; s <= static_cast<int>(Website::speedtest); ++s)
    EXPECT_TRUE(program_site_url(static_cast<Website>(s)).starts_with("https://"));
}

TEST(SettingsPages, PagesWithoutATargetRunNothing) {
  ScriptedRunner runner;
  SystemPaths paths("/", "/Users/ann");
  EXPECT_EQ(open_page({runner, paths}, SystemPage::troubleshoot), fail(HostError::unsupported()));
  // The missing target is noticed before any program is started.
  EXPECT_TRUE(runner.calls().empty());
  // This answer matches any arguments, so the test depends only on the failing exit status and on
  // the error text naming the program.
  runner.on_any("/usr/bin/open", "", 1);
  EXPECT_EQ(open_page({runner, paths}, SystemPage::wifi), fail(HostError::os("/usr/bin/open: exit status: 1")));
}

TEST(Identity, HardwareUuid) {
  EXPECT_EQ(parse_ioreg_uuid(fixture("ioreg_platform_expert.txt")), "8A3B1C2D-4E5F-6071-8293-A4B5C6D7E8F9");
  // The value has 31 hex digits and no hyphens. It is refused outright, since a damaged identifier
  // must not pass for a real one.
  EXPECT_EQ(parse_ioreg_uuid("  \"IOPlatformUUID\" = \"8A3B1C2D4E5F60718293A4B5C6D7E8F\"\n"), std::nullopt);
  EXPECT_EQ(parse_ioreg_uuid("  \"IOPlatformUUID\" = \n"), std::nullopt);
  EXPECT_EQ(parse_ioreg_uuid(""), std::nullopt);
}

// Only the first line counts. Angle brackets and control characters are dropped without leaving a
// space, so a tab between two words joins them. The name is cut to 40 characters and then trimmed:
// 39 letters, two spaces and "tail" are cut just after the first space, which leaves 39. U+0085 is
// removed as a control character although it takes two bytes in UTF-8, while the two bytes of é
// stay. If nothing remains, there is no name.
TEST(Identity, ComputerName) {
  struct Case {
    std::string out;
    std::optional<std::string> want;
  } cases[] = {
      {fixture("scutil_computer_name.txt"), "Ann's MacBook Pro"},
      {"  <Ann\x01's>\tMac  \nsecond line\n", "Ann'sMac"},
      {std::string(50, 'n') + "\n", std::string(40, 'n')},
      {std::string(39, 'n') + "  tail\n", std::string(39, 'n')},
      {"Caf\xC3\xA9 \xC2\x85Mac\n", "Caf\xC3\xA9 Mac"},
      {"<>\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_computer_name(c.out), c.want) << c.out;
}

TEST(Identity, Uptime) {
  FakeSysInfo sys;
  // With no boot time set, the uptime is an error. A boot time of 0, set next, is treated the same
  // way, or the uptime would count from 1970.
  EXPECT_EQ(uptime_from(sys, 1000).error().kind(), HostError::Kind::Os);
  sys.set_boottime(0);
  EXPECT_EQ(uptime_from(sys, 1000).error().kind(), HostError::Kind::Os);
  sys.set_boottime(1'700'000'000, 250'000);
  // 1'700'003'600 - 1'700'000'000 is 3600 whole seconds; the 250'000 microseconds of the boot time
  // do not lower it to 3599.
  EXPECT_EQ(uptime_from(sys, 1'700'003'600), 3600u);
  // A clock set to before the boot gives 0, not an unsigned difference that wraps round to a huge
  // number.
  EXPECT_EQ(uptime_from(sys, 1'600'000'000), 0u);
  EXPECT_EQ(uptime_from(sys, std::nullopt), fail(HostError::os("second time provided was later than self")));
}

TEST(Repairs, RegistryFallsBackAndShellStopsAtTheDock) {
  const std::string lsregister =
      "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister";
  SystemPaths paths("/", "/Users/ann");
  {
    ScriptedRunner runner;
    // Just one of the three calls counted below has an answer. The other two fail, and the rebuild
    // still counts as done.
    runner.on(lsregister, {"-r", "-domain", "local", "-domain", "system", "-domain", "user"}, "");
    EXPECT_TRUE(rebuild_registry({runner, paths}));  // Finder's restart may fail
    EXPECT_EQ(runner.calls().size(), 3u);
  }
  {
    // With no answers at all, every program looks absent, and that error reaches the caller.
    ScriptedRunner runner;
    EXPECT_EQ(rebuild_registry({runner, paths}), fail(HostError::os("No such file or directory")));
  }
  {
    ScriptedRunner runner;
    runner.on("/usr/bin/killall", {"Dock"}, "", 1);
    // Finder would succeed if asked, so the single recorded call proves that the failure at the
    // Dock ended the sequence.
    runner.on("/usr/bin/killall", {"Finder"}, "");
    EXPECT_EQ(relaunch_shell({runner, paths}), fail(HostError::os("/usr/bin/killall: exit status: 1")));
    EXPECT_EQ(runner.calls().size(), 1u);
  }
  {
    ScriptedRunner runner;
    runner.on("/usr/bin/osascript", {"-e", std::string(restart_script)}, "");
    EXPECT_TRUE(restart_now({runner, paths}));
    // The answer above is keyed by the same constant, so an edited script would still match it.
    // The fixed length catches most such edits.
    EXPECT_EQ(restart_script.size(), 52u);
  }
}

}  // namespace
}  // namespace kolvex::platform
