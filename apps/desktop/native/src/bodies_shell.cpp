// The small command bodies that live with the router itself.

#include <kolvex/platform/duplicate_progress.hpp>
#include <kolvex/platform/records.hpp>

#include "system_frame.hpp"

namespace kolvex::app::bodies {

using nlohmann::ordered_json;

Answer running_browsers(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_e((*host)->open_browsers(), [](const std::vector<platform::Browser>& open) {
    return system::json_list(open, [](platform::Browser b) { return std::string(platform::to_name(b)); });
  });
}

Answer duplicates_progress(CallContext&) {
  auto& p = platform::duplicate_progress();
  return ordered_json::array({p.done.load(std::memory_order_relaxed), p.total.load(std::memory_order_relaxed)});
}

}  // namespace kolvex::app::bodies
