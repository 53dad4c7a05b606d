// Network diagnosis.
#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer network_check(CallContext& ctx) { return not_built(ctx); }

}  // namespace kolvex::app::bodies
