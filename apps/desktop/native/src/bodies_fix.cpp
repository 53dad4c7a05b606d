// The fix commands: apply, preview, undo and history.
#include <kolvex/actions/history.hpp>
#include <kolvex/actions/runner.hpp>

#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer apply_fixes(CallContext& ctx) {
  auto fixes = ctx.required_value("fixes");
  if (!fixes) return std::unexpected(fixes.error());
  auto state = ctx.state();
  if (!state) return std::unexpected(state.error());
  return actions::apply_fixes(nlohmann::json{{"fixes", *fixes}}, *(*state)->host, (*state)->journal);
}

Answer preview_fix(CallContext& ctx) {
  auto recipe = ctx.text("recipeId");
  if (!recipe) return std::unexpected(recipe.error());
  auto params = ctx.required_value("params");
  if (!params) return std::unexpected(params.error());
  auto state = ctx.state();
  if (!state) return std::unexpected(state.error());
  return actions::preview_fix_command(nlohmann::json{{"recipeId", *recipe}, {"params", *params}}, *(*state)->host);
}

Answer undo_fix(CallContext& ctx) {
  auto id = ctx.integer("id");
  if (!id) return std::unexpected(id.error());
  auto state = ctx.state();
  if (!state) return std::unexpected(state.error());
  return actions::undo_fix(nlohmann::json{{"id", *id}}, *(*state)->host, (*state)->journal);
}

Answer history(CallContext& ctx) {
  auto state = ctx.state();
  if (!state) return std::unexpected(state.error());
  return actions::history((*state)->journal);
}

}  // namespace kolvex::app::bodies
