// The simplest system commands: the computer's and the home folder's names
// and the Wi-Fi signal.
#include <string>
#include <string_view>

#include "system_frame.hpp"

namespace kolvex::app::bodies {

Answer computer_name(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_n((*host)->machine_name(), [](const std::string& name) { return name; });
}

// The last part of the home folder's path: the page keeps it out of what the
// owner writes to the assistant, as it usually holds the owner's name.
Answer home_name(CallContext& ctx) {
  auto state = ctx.state();
  if (!state) return std::unexpected(state.error());
  const auto& home = (*state)->home;
  if (!home) return system::ordered_json(nullptr);
  std::string_view path = *home;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0: no slash at all
  if (name.empty()) return system::ordered_json(nullptr);
  return system::ordered_json(std::string(name));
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
