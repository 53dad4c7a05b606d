#include <kolvex/platform/printers_sound.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <kolvex/platform/fake_audio_hardware.hpp>
#include <kolvex/platform/mac_host.hpp>
#include <kolvex/testsupport/recording_runner.hpp>

#include "file_tree.hpp"

namespace kolvex::platform {
namespace {

using testing::fixture;

using testsupport::RecordingRunner;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Printers, Listings) {
  EXPECT_EQ(disabled_printers(fixture("printers/lpstat_p.txt")),
            (std::vector<std::string>{"Office_Laser", "Second_Office"}));
  EXPECT_EQ(default_printer("system default destination: Office_Laser\n"), "Office_Laser");
  EXPECT_EQ(default_printer("no system default destination\n"), std::nullopt);
  EXPECT_EQ(default_printer("system default destination:  \r\n"), std::nullopt);
  EXPECT_TRUE(valid_printer_name(std::string(127, 'a')));
  EXPECT_FALSE(valid_printer_name(std::string(128, 'a')));
}

TEST(Sound, VolumeSettings) {
  const std::string settings = "output volume:50, input volume:75, alert volume:100, output muted:false\n";
  EXPECT_EQ(setting_value(settings, "output volume"), "50");
  EXPECT_EQ(setting_value(settings, "output muted"), "false");
  EXPECT_EQ(setting_value("output volume:missing value, output muted:missing value", "output muted"),
            "missing value");
  EXPECT_EQ(setting_value(settings, "volume"), std::nullopt);
  EXPECT_EQ(volume_script(false, 150), "set volume output volume 100\nset volume without output muted");
  EXPECT_EQ(volume_script(true, 30), "set volume output volume 30\nset volume with output muted");
}

TEST(Sound, Outputs) {
  FakeAudioHardware audio;
  audio.default_id = 2;
  audio.list = {
      {1, 8, 0x626c746e, "BuiltInSpeakerDevice", "  MacBook Pro Speakers  "},
      {2, 8, audio_transport_virtual, "Loopback-default", "Loopback (default)"},
      {3, 8, audio_transport_virtual, "Loopback-other", "Loopback"},
      {4, 0, 0x75736220, "USB-Mic", "USB Microphone"},
      {5, 8, 0x75736220, "-dash", "Dashing"},
      {6, 8, 0x75736220, "BlankName", "   "},
      {7, 8, std::nullopt, "NoTransport", "Headphones"},
      {8, 8, 0x75736220, std::nullopt, "No UID"},
  };
  auto outputs = list_sound_outputs(audio);
  EXPECT_EQ(outputs, (std::vector<AudioDevice>{{"BuiltInSpeakerDevice", "MacBook Pro Speakers", false},
                                               {"Loopback-default", "Loopback (default)", true},
                                               {"NoTransport", "Headphones", false}}));

  // Names and transport types do not matter when choosing.
  EXPECT_TRUE(choose_sound_output(audio, "BlankName"));
  EXPECT_TRUE(choose_sound_output(audio, "Loopback-other"));
  EXPECT_EQ(audio.set_calls, (std::vector<std::uint32_t>{6, 3}));
  for (const char* bad : {"-dash", "", "USB-Mic", "nobody"})
    EXPECT_EQ(choose_sound_output(audio, bad).error(), HostError::not_found(bad)) << bad;
  audio.set_status = -50;
  EXPECT_EQ(choose_sound_output(audio, "BlankName").error(), HostError::os("Core Audio set default: -50"));
  audio.devices_error = AudioHardware::DeviceError{true, 7};
  EXPECT_EQ(choose_sound_output(audio, "BlankName").error(), HostError::os("Core Audio size: 7"));

  FakeAudioHardware many;
  many.default_id = std::nullopt;
  for (std::uint32_t i = 0; i < 12; ++i)
    many.list.push_back({i, 8, 0x75736220, "out" + std::to_string(i), "Out " + std::to_string(i)});
  many.list.push_back({99, 8, audio_transport_virtual, "virtual", "Virtual"});
  auto ten = list_sound_outputs(many);
  ASSERT_EQ(ten.size(), 10u);
  for (const auto& d : ten) EXPECT_FALSE(d.is_default);
}

class PrinterHost : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
  std::shared_ptr<FakeAudioHardware> audio = std::make_shared<FakeAudioHardware>();

  MacHost host(std::string root = "/") {
    MacHostConfig config;
    config.audio = audio;
    return MacHost(runner, SystemPaths(std::move(root), "/Users/ann"), config);
  }
};

TEST_F(PrinterHost, StatusOfAHomeOffice) {
  runner->answer("/usr/bin/lpstat", {"-o"}, RecordingRunner::printed(fixture("printers/lpstat_o.txt")));
  runner->answer("/usr/bin/lpstat", {"-p"}, RecordingRunner::printed(fixture("printers/lpstat_p.txt")));
  runner->answer("/usr/bin/lpstat", {"-d"}, RecordingRunner::printed("system default destination: Office_Laser\n"));
  runner->answer("/usr/bin/osascript", {"-e", "get volume settings"},
                 RecordingRunner::printed("output volume:50, input volume:75, alert volume:100, output muted:false\n"));
  audio->default_id = 1;
  audio->list = {{1, 8, 0x626c746e, "Built-in", "Speakers"}, {2, 8, 0x75736220, "USB", "USB Audio"}};
  auto s = host().audio_printer_status();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->print_jobs, 3u);
  EXPECT_TRUE(s->print_error);
  EXPECT_EQ(s->printer_online, false);
  EXPECT_EQ(s->volume, 50u);
  EXPECT_EQ(s->muted, false);
  EXPECT_EQ(s->sound_outputs, 2u);
  EXPECT_EQ(s->available,
            (std::vector<RepairPart>{RepairPart::shell, RepairPart::dns, RepairPart::bluetooth,
                                     RepairPart::search_index, RepairPart::font_cache, RepairPart::open_with,
                                     RepairPart::disk_check, RepairPart::print_queue, RepairPart::sound_on,
                                     RepairPart::sound_device}));
  for (const auto& call : runner->calls()) {
    if (call.program == "/usr/bin/lpstat") {
      EXPECT_TRUE(call.options.c_locale);
    }
  }

  runner->answer("/usr/bin/lpstat", {"-d"}, RecordingRunner::printed("system default destination: Photo_Printer\n"));
  EXPECT_EQ(host().audio_printer_status()->printer_online, true);
}

TEST_F(PrinterHost, StatusWithNothingToRead) {
  runner->answer("/usr/bin/lpstat", {"-o"}, RecordingRunner::exited(1, "lpstat: No destinations added."));
  runner->answer("/usr/bin/lpstat", {"-d"}, RecordingRunner::printed("no system default destination\n"));
  runner->answer("/usr/bin/osascript", {"-e", "get volume settings"},
                 RecordingRunner::printed("output volume:missing value, output muted:missing value\n"));
  audio->list = {{1, 8, 0x626c746e, "Built-in", "Speakers"}};
  auto s = host().audio_printer_status();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->print_jobs, std::nullopt);
  EXPECT_FALSE(s->print_error);
  EXPECT_EQ(s->printer_online, std::nullopt);
  EXPECT_EQ(s->volume, std::nullopt);
  EXPECT_EQ(s->muted, std::nullopt);
  EXPECT_EQ(s->sound_outputs, 1u);
  EXPECT_EQ(s->available.size(), 7u);

  audio->list.clear();
  EXPECT_EQ(host().audio_printer_status()->sound_outputs, std::nullopt);
}

TEST_F(PrinterHost, ClearingTheQueue) {
  runner->answer("/usr/bin/lpstat", {"-o"}, RecordingRunner::printed("a-1 x\nb-2 x\nc-3 x\nd-4 x\ne-5 x\n"));
  runner->answer("/usr/bin/lpstat", {"-p"}, RecordingRunner::printed(fixture("printers/lpstat_p.txt")));
  runner->answer("/usr/bin/cancel", {"-a"}, RecordingRunner::printed(""));
  runner->answer_any("/usr/sbin/cupsenable", RecordingRunner::exited(1));
  // The second listing is answered the same; change it once the first ran.
  auto h = host();
  auto first = h.cancel_print_jobs();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 0u);
  const auto lines = runner->call_lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"/usr/bin/lpstat -o", "/usr/bin/lpstat -p", "/usr/bin/cancel -a",
                                             "/usr/sbin/cupsenable Office_Laser",
                                             "/usr/sbin/cupsenable Second_Office", "/usr/bin/lpstat -o"}));
  runner->answer("/usr/bin/cancel", {"-a"}, RecordingRunner::exited(1, "cancel: Unauthorized"));
  EXPECT_EQ(h.cancel_print_jobs().error().kind(), HostError::Kind::Os);
}

TEST(PrintQueue, JobsGoneCountsWhatTheSecondListingLacks) {
  testing::FileTree tree;
  const std::string state = tree.root() + "/state";
  // The first queue listing shows `before` jobs, the later ones `after`.
  auto tools = [&](int before, int after) {
    std::filesystem::remove(state);
    tree.write("/usr/bin/lpstat",
               "#!/bin/sh\n[ \"$1\" = -o ] || exit 0\n"
               "if [ -e '" + state + "' ]; then n=" + std::to_string(after) + "; else n=" + std::to_string(before) +
                   "; : >'" + state + "'; fi\n"
               "i=0; while [ $i -lt $n ]; do echo \"Office_Laser-$i ann 1024 Mon Mar  3 10:11:12 2025\"; i=$((i+1)); done\n");
    tree.write("/usr/bin/cancel", "#!/bin/sh\nexit 0\n");
    ::chmod(tree.host("/usr/bin/lpstat").c_str(), 0755);
    ::chmod(tree.host("/usr/bin/cancel").c_str(), 0755);
  };
  MacHost host(make_posix_runner(), SystemPaths(tree.root(), "/Users/ann"));
  tools(5, 1);
  EXPECT_EQ(host.cancel_print_jobs(), 4u);
  tools(1, 3);
  EXPECT_EQ(host.cancel_print_jobs(), 0u);
}

TEST_F(PrinterHost, VolumeScriptRuns) {
  runner->answer_any("/usr/bin/osascript", RecordingRunner::printed(""));
  ASSERT_TRUE(host().set_volume(false, 150));
  EXPECT_EQ(runner->calls().back().args,
            (std::vector<std::string>{"-e", "set volume output volume 100\nset volume without output muted"}));
}

TEST(PrintTestPage, ARealLpReadsThePageFromItsInput) {
  testing::FileTree tree;
  const std::string out = tree.root() + "/page";
  tree.write("/usr/bin/lp", "#!/bin/sh\ncat >'" + out + "'\necho \"$LC_ALL\" >'" + out + ".lc'\nexit ${LP_EXIT:-0}\n");
  ::chmod(tree.host("/usr/bin/lp").c_str(), 0755);
  MacHost host(std::make_shared<RecordingRunner>(), SystemPaths(tree.root(), "/Users/ann"));
  ASSERT_TRUE(host.print_test_text());
  EXPECT_EQ(slurp(out), "Kolvex test page\n\nIf you can read this, printing works.\n");
  EXPECT_EQ(slurp(out).size(), 56u);
  EXPECT_EQ(slurp(out + ".lc"), "C\n");

  tree.write("/usr/bin/lp", "#!/bin/sh\nexit 1\n");
  EXPECT_EQ(host.print_test_text().error(), HostError::os("lp: exit status: 1"));
  // An lp that goes away without reading: an error, never the end of this program.
  tree.write("/usr/bin/lp", "#!/bin/sh\nkill -9 $$\n");
  EXPECT_EQ(host.print_test_text().error().kind(), HostError::Kind::Os);
  std::filesystem::remove(tree.host("/usr/bin/lp"));
  EXPECT_EQ(host.print_test_text().error().kind(), HostError::Kind::Os);
}

// lp runs as long as the print system makes it wait; whatever of ours it
// held would stay open that long, after Kolvex itself had ended.
TEST(PrintTestPage, LpKeepsNothingOfOursButThePageAndTheNullDevice) {
  testing::FileTree tree;
  const std::string out = tree.root() + "/fds";
  // The listing is of a shell lp becomes, which has no script file open and
  // lists while ls runs.
  tree.write("/usr/bin/lp", "#!/bin/sh\ncat >/dev/null\nexec /bin/sh -c 'ls -l /proc/$$/fd' >'" + out + "'\n");
  ::chmod(tree.host("/usr/bin/lp").c_str(), 0755);
  // Opened the way careless code would: without close-on-exec.
  const int leaked = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(leaked, 3);
  MacHost host(std::make_shared<RecordingRunner>(), SystemPaths(tree.root(), "/Users/ann"));
  auto printed = host.print_test_text();
  ::close(leaked);
  ASSERT_TRUE(printed) << printed.error().display();
  // 1 is the listing's own file.
  std::istringstream lines(slurp(out));
  std::map<std::string, std::string> fds;  // "lr-x------ 1 root root 64 Dec 17 19:38 0 -> pipe:[153918]"
  for (std::string line; std::getline(lines, line);) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    fds[line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1)] = line.substr(arrow + 4);
  }
  ASSERT_EQ(fds.size(), 3u) << slurp(out);
  EXPECT_TRUE(fds["0"].starts_with("pipe:")) << slurp(out);
  EXPECT_EQ(fds["1"], out);
  EXPECT_EQ(fds["2"], "/dev/null");
}

}  // namespace
}  // namespace kolvex::platform
