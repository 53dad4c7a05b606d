// Stability analysis.
#include <kolvex/actions/runner.hpp>

#include "stability.hpp"
#include "system_frame.hpp"

namespace kolvex::app::bodies {

Answer stability(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  // No reports to read is no picture, not an error.
  auto report = analyse_stability(**host, actions::unix_now());
  if (!report) return system::ordered_json(nullptr);
  return to_json(*report);
}

}  // namespace kolvex::app::bodies
