// System updates and app updates.
#include "system_frame.hpp"

namespace kolvex::app::bodies {

using system::ordered_json;

Answer system_updates(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_u((*host)->pending_system_updates(), ordered_json::array(),
                          [](const std::vector<std::string>& titles) { return ordered_json(titles); });
}

Answer app_updates(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_u((*host)->outdated_apps(), ordered_json::array(),
                          system::records_json<platform::OutdatedApp>);
}

}  // namespace kolvex::app::bodies
