// The simulated Mac's kernel facts: `sysctl -n` text turned into the bytes
// sysctlbyname gives, and MacHost reading them through the stand-in; its
// startup disk from the copy's own description of it.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <kolvex/platform/machine_facts.hpp>
#include <kolvex/platform/mac_host.hpp>
#include <kolvex/testsupport/sim_macos.hpp>

namespace kolvex::platform {
namespace {

// The bytes are copied out because a string's buffer need not be aligned for T, and reading
// through a cast pointer would break the aliasing rules. The caller must keep offset + sizeof(T)
// within raw.size().
template <class T>
T at(const std::string& raw, std::size_t offset) {
  T v{};
  std::memcpy(&v, raw.data() + offset, sizeof(T));
  return v;
}

TEST(MachineFacts, SysctlTextBecomesTheKernelBytes) {
  // 17179869184 is 16 * 2^30, too large for 32 bits, so this value takes 8 bytes. The newline that
  // ends the text is not part of the number.
  auto memsize = sysctl_raw_from_text("hw.memsize", "17179869184\n");
  ASSERT_TRUE(memsize);
  EXPECT_EQ(memsize->size(), 8u);
  EXPECT_EQ(at<std::uint64_t>(*memsize, 0), 17179869184u);

  // A core count takes 4 bytes, lowest byte first. The expected string is given its length because
  // building it from the literal alone would stop at the first zero byte and leave one byte
  // instead of four.
  auto cores = sysctl_raw_from_text("hw.physicalcpu", "6\n");
  ASSERT_TRUE(cores);
  EXPECT_EQ(*cores, std::string("\x06\0\0\0", 4));

  // The brand text is 40 characters long, and the 41st byte is the closing NUL, which takes the
  // place of the newline.
  EXPECT_EQ(sysctl_raw_from_text("machdep.cpu.brand_string", "Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz\n"),
            std::string("Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz\0", 41));

  // Seconds land at offset 0 and microseconds at offset 8, each as 64 bits. The readable date
  // after the closing brace adds nothing to the 16 bytes.
  auto boot = sysctl_raw_from_text("kern.boottime", "{ sec = 1796638396, usec = 208514 } Mon Dec  7 10:13:16 2026\n");
  ASSERT_TRUE(boot);
  ASSERT_EQ(boot->size(), 16u);
  EXPECT_EQ(at<std::int64_t>(*boot, 0), 1796638396);
  EXPECT_EQ(at<std::int64_t>(*boot, 8), 208514);

  // The loads are fixed-point numbers over the scale that follows them.
  auto load = sysctl_raw_from_text("vm.loadavg", "{ 2.41 2.17 2.05 }\n");
  ASSERT_TRUE(load);
  // Three 32-bit loads fill 12 bytes, 4 bytes of padding follow, and the 64-bit scale starts at
  // 16. With a scale of 2048 one step is about 0.0005, so 2.41 comes back as 4935/2048 or
  // 4936/2048, both within the 0.001 allowed below.
  ASSERT_EQ(load->size(), 24u);
  EXPECT_EQ(at<std::int64_t>(*load, 16), 2048);
  EXPECT_NEAR(at<std::uint32_t>(*load, 0) / 2048.0, 2.41, 0.001);

  // The text gives total, used, free, but the record holds total, free, used, so the last two
  // change places. Shifting by 20 turns M into bytes, and the quarters in 867.75 and 1180.25 are
  // exact in a double, so whole bytes can be compared.
  auto swap = sysctl_raw_from_text("vm.swapusage", "total = 2048.00M  used = 1180.25M  free = 867.75M  (encrypted)\n");
  ASSERT_TRUE(swap);
  EXPECT_EQ(at<std::uint64_t>(*swap, 0), 2048ull << 20);
  EXPECT_EQ(at<std::uint64_t>(*swap, 8), static_cast<std::uint64_t>(867.75 * 1048576));
  EXPECT_EQ(at<std::uint64_t>(*swap, 16), static_cast<std::uint64_t>(1180.25 * 1048576));
  // The word "(encrypted)" becomes the flag at offset 28.
  EXPECT_EQ(at<std::uint32_t>(*swap, 28), 1u);

  // A record in any other form is refused, never half read.
  for (auto [name, text] : {std::pair{"kern.boottime", "1796638396"}, std::pair{"kern.boottime", "{ sec = x, usec = 0 }"},
                            std::pair{"vm.loadavg", "{ 1.0 2.0 }"}, std::pair{"vm.loadavg", "{ -1 0 0 }"},
                            std::pair{"vm.swapusage", "total = 2048.00G  used = 1M  free = 1M"}})
    EXPECT_FALSE(sysctl_raw_from_text(name, text)) << name << " " << text;
}

TEST(MachineFacts, MacHostReadsTheSimulatedMacNotThisMachine) {
  testsupport::SimMac sim;
  MacHostConfig config;
  // The facts go into config before the host is built from it. The test keeps config so that it
  // can also call the same sources directly.
  use_machine_facts(config, sim.runner(), sim.paths());
  MacHost host(sim.runner(), sim.paths(), config);

  auto info = host.hardware_info();
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->cpu, "Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz");
  // The 17179869184 bytes divided by 1048576 give 16384.
  EXPECT_EQ(info->ram_mb, 16384u);
  EXPECT_EQ(info->cpu_cores, 6u);
  // This count is of logical processors, twice the 6 physical cores that hardware_info reports.
  EXPECT_EQ(config.online_processors(), 12u);
  ASSERT_TRUE(config.load_average());
  EXPECT_NEAR(*config.load_average(), 2.41, 0.001);

  auto sample = host.load_sample();
  ASSERT_TRUE(sample) << sample.error().display();
  EXPECT_FALSE(sample->memory_full);
  EXPECT_FALSE(sample->cpu_busy);
  EXPECT_FALSE(sample->swap_heavy);
  EXPECT_TRUE(host.boot_time());

  // Its sound outputs, and a new default that stays chosen.
  auto sound = host.audio_printer_status();
  ASSERT_TRUE(sound) << sound.error().display();
  EXPECT_EQ(sound->sound_outputs, 2u);
  ASSERT_TRUE(host.set_default_output("AppleUSBAudioEngine:Jabra:Jabra Speak 510 USB:1"));
  EXPECT_EQ(config.audio->default_output(), 57u);
  // An unknown device is refused, and the check after it shows that the refusal leaves the earlier
  // choice, 57, in place.
  EXPECT_FALSE(host.set_default_output("NoSuchDevice"));
  EXPECT_EQ(config.audio->default_output(), 57u);

  // Its nearly full startup disk, whatever the disk holding the copy has.
  auto drives = host.volumes();
  ASSERT_TRUE(drives) << drives.error().display();
  ASSERT_EQ(drives->size(), 1u);
  EXPECT_EQ(drives->at(0).total_bytes, 494'384'795'648u);
  EXPECT_EQ(drives->at(0).free_bytes, 18'022'400'000u);
}

TEST(MachineFacts, ABrokenDiskFileIsAnErrorNeverThisMachinesDisk) {
  testsupport::SimMac sim;
  MacHostConfig config;
  use_machine_facts(config, sim.runner(), sim.paths());
  MacHost host(sim.runner(), sim.paths(), config);
  const std::string disk = sim.file("/.sim/disk");
  // The stream closes when the lambda returns, so the whole text is on disk before the host reads
  // it. Truncating keeps nothing of the case before.
  const auto write = [&](const std::string& text) {
    std::ofstream out(disk, std::ios::binary | std::ios::trunc);
    out << text;
  };
  // In order: an empty file, a missing key, more blocks available than exist, a repeated key, a
  // zero block size, a negative count, a count whose product with 4096 overflows 64 bits, a
  // trailing space, and an unknown key in place of the wanted ones.
  for (const char* text : {"", "f_frsize 4096\nf_blocks 100\n", "f_frsize 4096\nf_blocks 100\nf_bavail 200\n",
                           "f_frsize 4096\nf_blocks 100\nf_bavail 10\nf_bavail 10\n",
                           "f_frsize 0\nf_blocks 100\nf_bavail 10\n", "f_frsize 4096\nf_blocks -5\nf_bavail 1\n",
                           "f_frsize 4096\nf_blocks 18446744073709551615\nf_bavail 1\n",
                           "f_frsize 4096\nf_blocks 100 \nf_bavail 1\n", "f_size 4096\n"}) {
    write(text);
    // The host was built while the file was still good, so an error here also shows that the file
    // is read at the time of the call.
    auto drives = host.volumes();
    ASSERT_FALSE(drives) << text;
    EXPECT_EQ(drives.error().kind(), HostError::Kind::Os) << text;
  }
  // Comments, blank lines and any order of the three keys are accepted. The expected value lists
  // total blocks, available blocks and block size, hence {2, 1, 512}.
  write("# a comment\n\nf_bavail 1\nf_blocks 2\nf_frsize 512\n");
  EXPECT_EQ(config.sys->volume_stats(sim.file("/System/Volumes/Data")), (VolumeStats{2, 1, 512}));
  // A folder outside the simulated Mac has no disk of it.
  EXPECT_FALSE(config.sys->volume_stats("/"));
  // Neither a missing file nor a directory in its place may fall back to a real disk. The file has
  // to go first so that the directory can take its name.
  std::filesystem::remove(disk);
  EXPECT_FALSE(host.volumes());
  std::filesystem::create_directory(disk);
  EXPECT_FALSE(host.volumes());
}

}  // namespace
}  // namespace kolvex::platform
