// Heavy apps and the backup state.
#include "system_frame.hpp"

namespace kolvex::app::bodies {

using system::ordered_json;

Answer heavy_apps(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_u((*host)->processes(), ordered_json::array(), system::records_json<platform::ProcessInfo>);
}

Answer backup(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_n((*host)->backup_status(),
                          [](const platform::BackupStatus& s) { return platform::to_json(s); });
}

}  // namespace kolvex::app::bodies
