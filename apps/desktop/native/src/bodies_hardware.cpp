// Hardware health, boot times and the antivirus scan.
#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer hardware(CallContext& ctx) { return not_built(ctx); }
Answer boot_times(CallContext& ctx) { return not_built(ctx); }
Answer defender_scan(CallContext& ctx) { return not_built(ctx); }

}  // namespace kolvex::app::bodies
