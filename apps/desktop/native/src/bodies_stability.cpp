// Stability analysis.
#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer stability(CallContext& ctx) { return not_built(ctx); }

}  // namespace kolvex::app::bodies
