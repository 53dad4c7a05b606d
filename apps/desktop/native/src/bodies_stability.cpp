// Stability analysis.
#include <chrono>

#include "stability.hpp"
#include "system_frame.hpp"

namespace kolvex::app::bodies {

Answer stability(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // No reports to read is no picture, not an error.
  auto report = analyse_stability(**host, now);
  if (!report) return system::ordered_json(nullptr);
  return to_json(*report);
}

}  // namespace kolvex::app::bodies
