// The small command bodies that live with the router itself.

#include <kolvex/platform/duplicate_progress.hpp>
#include <kolvex/platform/records.hpp>

#include "bodies.hpp"

namespace kolvex::app::bodies {

using nlohmann::ordered_json;

Answer running_browsers(CallContext& ctx) {
  auto state = ctx.state();
  if (!state) return std::unexpected(state.error());
  auto open = (*state)->host->open_browsers();
  if (!open) return std::unexpected(open.error().display());
  auto out = ordered_json::array();
  for (auto b : *open) out.push_back(std::string(platform::to_name(b)));
  return out;
}

Answer duplicates_progress(CallContext&) {
  auto& p = platform::duplicate_progress();
  return ordered_json::array({p.done.load(std::memory_order_relaxed), p.total.load(std::memory_order_relaxed)});
}

}  // namespace kolvex::app::bodies
