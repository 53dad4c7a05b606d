// Upgrade advice and the switch for load sampling.
#include <kolvex/actions/runner.hpp>

#include "system_frame.hpp"
#include "upgrade_advice.hpp"

namespace kolvex::app::bodies {

Answer upgrade_advice(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  auto watch = ctx.watch();
  if (!watch) return std::unexpected(watch.error());
  return to_json(advise_upgrade(**host, **watch, actions::unix_now()));
}

Answer upgrade_watch(CallContext& ctx) {
  auto on = ctx.boolean("on");
  if (!on) return std::unexpected(on.error());
  auto watch = ctx.watch();
  if (!watch) return std::unexpected(watch.error());
  set_load_watch(**watch, *on);
  return system::ordered_json(nullptr);
}

}  // namespace kolvex::app::bodies
