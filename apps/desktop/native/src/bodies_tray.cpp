// Tray and window commands.
#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer tray_labels(CallContext& ctx) { return not_built(ctx); }
Answer tray_attention(CallContext& ctx) { return not_built(ctx); }
Answer restart_app(CallContext& ctx) { return not_built(ctx); }
Answer print_window(CallContext& ctx) { return not_built(ctx); }

}  // namespace kolvex::app::bodies
