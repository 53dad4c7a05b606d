// The two check commands.
#include <kolvex/core/checks.hpp>

#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer scan(CallContext& ctx) {
  auto state = ctx.state();
  if (!state) return std::unexpected(state.error());
  // Our own reference keeps the host alive for the whole check.
  auto host = (*state)->host;
  return core::scan(*host, (*state)->demo, ctx.app().events());
}

Answer topic_check(CallContext& ctx) {
  static constexpr std::string_view topics[] = {"disk", "slow", "adware", "all"};
  auto topic = ctx.choice("topic", topics);
  if (!topic) return std::unexpected(topic.error());
  auto state = ctx.state();
  if (!state) return std::unexpected(state.error());
  auto host = (*state)->host;
  return core::topic_check(*topic, *host, (*state)->demo, ctx.app().events());
}

}  // namespace kolvex::app::bodies
