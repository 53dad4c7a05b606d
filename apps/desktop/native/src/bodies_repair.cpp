// Repair status and the system repairs.
#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer repair_status(CallContext& ctx) { return not_built(ctx); }
Answer check_disk(CallContext& ctx) { return not_built(ctx); }
Answer print_test_page(CallContext& ctx) { return not_built(ctx); }
Answer restart_computer(CallContext& ctx) { return not_built(ctx); }
Answer open_system_page(CallContext& ctx) { return not_built(ctx); }
Answer open_website(CallContext& ctx) { return not_built(ctx); }
Answer system_repair_start(CallContext& ctx) { return not_built(ctx); }
Answer system_repair_state(CallContext& ctx) { return not_built(ctx); }

}  // namespace kolvex::app::bodies
