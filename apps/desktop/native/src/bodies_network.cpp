// Network diagnosis.
#include "network_check.hpp"
#include "system_frame.hpp"

namespace kolvex::app::bodies {

Answer network_check(CallContext& ctx) {
  auto state = ctx.state();
  if (!state) return std::unexpected(state.error());
  // The job owns its Host reference and a copy of the flag, whatever happens
  // to the managed state meanwhile.
  std::shared_ptr<platform::Host> host = (*state)->host;
  bool demo = (*state)->demo;
  return network::to_json(network::diagnose_network(host, ctx.app().events(), demo));
}

}  // namespace kolvex::app::bodies
