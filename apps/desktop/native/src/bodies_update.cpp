// Program updates.
#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer update_check(CallContext& ctx) { return not_built(ctx); }
Answer update_install(CallContext& ctx) { return not_built(ctx); }

}  // namespace kolvex::app::bodies
