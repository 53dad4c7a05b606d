// Updates, heavy apps, backup and the device id.
#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer app_updates(CallContext& ctx) { return not_built(ctx); }
Answer system_updates(CallContext& ctx) { return not_built(ctx); }
Answer heavy_apps(CallContext& ctx) { return not_built(ctx); }
Answer backup(CallContext& ctx) { return not_built(ctx); }
Answer device_id(CallContext& ctx) { return not_built(ctx); }

}  // namespace kolvex::app::bodies
