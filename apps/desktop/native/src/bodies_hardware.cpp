// Hardware health, boot times and the antivirus scan.
#include <kolvex/platform/records.hpp>

#include "system_frame.hpp"

namespace kolvex::app::bodies {

namespace {

using platform::BootTime;
using platform::HardwareHealth;

}  // namespace

// A failure looks like a computer with nothing to report: the page grades
// from this record and must always get all four keys.
Answer hardware(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_n((*host)->hardware_health(),
                          [](const HardwareHealth& h) { return platform::to_json(h); },
                          platform::to_json(HardwareHealth{}));
}

Answer boot_times(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_n((*host)->boot_history(),
                          system::records_json<BootTime>,
                          system::ordered_json::array());
}

// The scan runs to its end on this worker; the page waits for the verdict.
Answer defender_scan(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_e((*host)->antivirus_scan(), [](bool threats) { return threats; });
}

}  // namespace kolvex::app::bodies
