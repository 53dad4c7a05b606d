// The text the system's tools print; the first byte picks the reader, so
// the fuzzer can keep one reader's inputs apart from another's.
#include <kolvex/platform/browsers.hpp>
#include <kolvex/platform/disks.hpp>
#include <kolvex/platform/hardware.hpp>
#include <kolvex/platform/homebrew.hpp>
#include <kolvex/platform/maintenance.hpp>
#include <kolvex/platform/network_repairs.hpp>
#include <kolvex/platform/network_status.hpp>
#include <kolvex/platform/processes.hpp>
#include <kolvex/platform/reachability.hpp>
#include <kolvex/platform/proxies.hpp>
#include <kolvex/platform/runners.hpp>
#include <kolvex/platform/startup_items.hpp>
#include <kolvex/platform/updates_security.hpp>

#include "fuzz_util.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kolvex::platform;
  if (size == 0) return 0;
  auto out = kolvex::fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 27) {
    case 0: (void)parse_launchctl_disabled(out); break;
    case 1: (void)parse_battery_registry(out); break;
    case 2: (void)parse_thermal(out); break;
    case 3: (void)parse_backup_destinations(out); break;
    case 4: (void)parse_brew_outdated(out); break;
    case 5: (void)parse_ioreg_uuid(out); break;
    case 6: (void)parse_computer_name(out); break;
    case 7: (void)parse_dns_servers(out); break;
    case 8: (void)parse_dhcp_configured(out); break;
    case 9: (void)parse_default_route(out); break;
    case 10: (void)parse_ifconfig(out); break;
    case 11: (void)parse_airport_power(out); break;
    case 12: (void)parse_router_option(out); break;
    case 13: (void)parse_proxy_on(out); break;
    case 14: (void)parse_vpn_connected(out); break;
    case 15: (void)parse_wifi_quality(out); break;
    case 16: (void)parse_ps(out, 8); break;
    case 17: (void)parse_proxy_enabled(out); break;
    case 18: (void)parse_proxy_off(out); break;
    case 19: (void)parse_service_order(out); break;
    case 20: (void)parse_softwareupdate_list(out); break;
    case 21: (void)parse_spctl_status(out); break;
    case 22: (void)parse_pluginkit(out); break;
    case 23:
      (void)classify_verify_output(out, true);
      (void)classify_verify_output(out, false);
      break;
    case 24: (void)line_value(out, "Router: "); break;
    case 25: (void)count_lines(out); break;
    case 26: (void)classify_connect_test(out); break;
  }
  return 0;
}
