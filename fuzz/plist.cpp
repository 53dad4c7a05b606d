// Property lists other programs write: launch agents, application
// Info.plist files, the install history and diskutil's answer.
#include <kolvex/platform/apps.hpp>
#include <kolvex/platform/disks.hpp>
#include <kolvex/platform/startup_items.hpp>
#include <kolvex/platform/updates_security.hpp>

#include "fuzz_util.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kolvex::platform;
  auto bytes = kolvex::fuzz::as_text(data, size);
  (void)parse_launch_agent(bytes);
  (void)parse_info_plist(bytes);
  (void)parse_install_history(bytes, 1'700'000'000);
  (void)parse_diskutil_info(bytes);
  return 0;
}
