// The sign-in callback listener.
#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer signin_listen(CallContext& ctx) { return not_built(ctx); }
Answer signin_code(CallContext& ctx) { return not_built(ctx); }

}  // namespace kolvex::app::bodies
