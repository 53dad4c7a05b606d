// Big files and duplicate files.
#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer big_files(CallContext& ctx) { return not_built(ctx); }
Answer duplicates(CallContext& ctx) { return not_built(ctx); }
Answer duplicates_stop(CallContext& ctx) { return not_built(ctx); }

}  // namespace kolvex::app::bodies
