// Notifications.
#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer mac_notify(CallContext& ctx) { return not_built(ctx); }
Answer mac_notify_status(CallContext& ctx) { return not_built(ctx); }
Answer mac_notify_settings(CallContext& ctx) { return not_built(ctx); }

}  // namespace kolvex::app::bodies
