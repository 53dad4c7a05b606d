#include <kolvex/platform/processes.hpp>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <kolvex/platform/mac_host.hpp>
#include <kolvex/testsupport/recording_runner.hpp>

#include "file_tree.hpp"

namespace kolvex::platform {
namespace {

using testing::fixture;

using testsupport::RecordingRunner;


TEST(ProgramNames, WhichNamesMayBeListedAndQuit) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"Photo Studio", true},  {"_private", true},       {"Café 2.0", true},
      {"Фото", true},          {"写真", true},           {std::string(64, 'a'), true},
      {std::string(65, 'a'), false}, {"", false},        {" lead", false},
      {"-rf", false},          {".hidden", false},       {"say \"hi\"", false},
      {"back\\slash", false},  {"a/b", false},           {"tab\there", false},
      {"bad\xff", false},      {"a;b", false},
      // Decomposed, as HFS+ stores names: "U" + U+0308 and "e" + U+0301.
      {"U\u0308bersicht", true}, {"Cafe\u0301", true},
      // A lone combining mark composes with nothing.
      {"\u0308", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_program_name(c.name), c.valid) << c.name;
  // 22 three-byte characters are 66 bytes.
  std::string wide;
  for (int i = 0; i < 22; ++i) wide += "写";
  EXPECT_FALSE(valid_program_name(wide));
}

TEST(ProgramNames, Protected) {
  for (const char* name : {"Finder", "DOCK", "WindowServer", "kernel_task", "svchost", "Kolvex",
                           "kolvex agent", "KolvexHelper", "Memory Compression"})
    EXPECT_TRUE(is_protected_process(name)) << name;
  for (const char* name : {"kolve", "Photo Studio", "Finder2", "my kolvex"})
    EXPECT_FALSE(is_protected_process(name)) << name;
}

TEST(ProgramNames, StripExe) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"C:\\Games\\Game.EXE", "Game"}, {"tool.Exe", "tool.Exe"}, {"dir/", ""},
      {"/Applications/Mail", "Mail"},  {"  Safari  ", "Safari"}, {"a.exe.exe", "a.exe"},
      {std::string(100, 'x'), std::string(80, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_exe(c.in), c.out) << c.in;
  std::string cyr;
  for (int i = 0; i < 90; ++i) cyr += "ж";
  EXPECT_EQ(strip_exe(cyr), cyr.substr(0, 160));
}

TEST(HeavyApps, RecordedListings) {
  struct Case {
    const char* file;
    std::vector<ProcessInfo> want;
  };
  const Case cases[] = {
      {"processes/ps_heavy.txt",
       {
           {"Game", "Game", 25, 40},
           // 7.5 rounds up to 8, plus 3 and 2, plus the upper-case twin's 4.
           {"Photo Studio", "Photo Studio", 17, 1200},
           {"Tiny", "Tiny", 5, 10},
           {"Slack", "Slack", 0, 800},
       }},
      // ps in a region that writes decimals with a comma.
      {"processes/ps_comma_decimal.txt",
       {
           {"Game", "Game", 25, 40},
           {"Photo Studio", "Photo Studio", 11, 700},
           {"Slack", "Slack", 0, 800},
       }},
      // Names outside ASCII, as ps prints them under a UTF-8 character type.
      {"processes/ps_non_ascii.txt",
       {
           {"Übersicht", "Übersicht", 7, 340},
           {"家計簿", "家計簿", 3, 900},
       }},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ps(fixture(c.file), 4), c.want) << c.file;
}

TEST(HeavyApps, LimitsAndOrder) {
  std::string out;
  for (int i = 0; i < 8; ++i)
    out += " 20.0 1024 /Applications/App" + std::to_string(i) + ".app/Contents/MacOS/x\n";
  out += " 50.0 2048 /Applications/Less.app/Contents/MacOS/x\n";
  out += " 50.0 4096 /Applications/More.app/Contents/MacOS/x\n";
  out += "\n   \n20.0\n20.0 1024\n";
  auto apps = parse_ps(out, 0);  // 0 processors counts as one
  ASSERT_EQ(apps.size(), 6u);
  EXPECT_EQ(apps[0].name, "More");
  EXPECT_EQ(apps[1].name, "Less");
  EXPECT_EQ(apps[2].name, "App0");
  EXPECT_EQ(apps[5].name, "App3");
  // One application's share never passes 100, nor its memory the 32-bit top.
  auto capped = parse_ps("90.0 4398046511104000 /A.app/x\n90.0 4398046511104000 /A.app/y\n", 1);
  ASSERT_EQ(capped.size(), 1u);
  EXPECT_EQ(capped[0].cpu_pct, 100);
  EXPECT_EQ(capped[0].mem_mb, 4294967295u);
}

TEST(HeavyApps, HostRunsPsAndQuitsByArgument) {
  auto runner = std::make_shared<RecordingRunner>();
  runner->answer("/bin/ps", {"-Ao", "pcpu=,rss=,comm="},
                 RecordingRunner::exited(1, "", " 40.0 1024 /Applications/Mail.app/Contents/MacOS/Mail\n"));
  runner->answer_any("/usr/bin/osascript", RecordingRunner::printed(""));
  MacHostConfig config;
  config.online_processors = [] { return 2u; };
  MacHost host(runner, SystemPaths("/", "/Users/ann"), config);
  auto apps = host.processes();
  ASSERT_TRUE(apps);
  EXPECT_EQ(*apps, (std::vector<ProcessInfo>{{"Mail", "Mail", 20, 1}}));
  ASSERT_FALSE(runner->calls().empty());
  // UTF-8 names and C numbers, whatever the owner's own locale says.
  EXPECT_FALSE(runner->calls().front().options.c_locale);
  EXPECT_EQ(runner->calls().front().options.env,
            (std::vector<std::pair<std::string, std::string>>{{"LC_ALL", ""}, {"LC_CTYPE", "UTF-8"}, {"LC_NUMERIC", "C"}}));

  ASSERT_TRUE(host.quit_app("Photo Studio"));
  for (const char* bad : {"say \"hi\"", "-rf", ".hidden", "", "Finder", "kolvex agent"})
    EXPECT_EQ(host.quit_app(bad).error(), HostError::not_found(bad)) << bad;
  EXPECT_EQ(runner->call_lines(),
            (std::vector<std::string>{"/bin/ps -Ao pcpu=,rss=,comm=",
                                      "/usr/bin/osascript -e on run argv -e quit app (item 1 of argv) -e end run Photo Studio"}));

  runner->answer_any("/usr/bin/osascript", RecordingRunner::exited(1, "execution error"));
  EXPECT_EQ(host.quit_app("Mail").error().kind(), HostError::Kind::Os);
}

TEST(HeavyApps, PsThatCannotStart) {
  MacHost host(std::make_shared<RecordingRunner>(), SystemPaths("/", "/Users/ann"));
  EXPECT_EQ(host.processes().error(), HostError::os(RecordingRunner::unscripted));
}

}  // namespace
}  // namespace kolvex::platform
