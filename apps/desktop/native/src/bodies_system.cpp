// The two simplest system commands: the computer's name and the Wi-Fi signal.
#include "system_frame.hpp"

namespace kolvex::app::bodies {

Answer computer_name(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_n((*host)->machine_name(), [](const std::string& name) { return name; });
}

Answer wifi_signal(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  // No current network and any failure are both null.
  return system::policy_n((*host)->wifi_quality(), [](const std::optional<std::uint8_t>& q) {
    return q ? system::ordered_json(*q) : system::ordered_json(nullptr);
  });
}

}  // namespace kolvex::app::bodies
