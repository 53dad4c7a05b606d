// Upgrade advice and the switch for load sampling.
#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer upgrade_advice(CallContext& ctx) { return not_built(ctx); }
Answer upgrade_watch(CallContext& ctx) { return not_built(ctx); }

}  // namespace kolvex::app::bodies
