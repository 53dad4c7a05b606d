#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/actions/action.hpp>
#include <kolvex/actions/recipe.hpp>

namespace kolvex::actions {

struct PreparedStep {
  const Action* action = nullptr;
  json params = json::object();  // the step's arguments, references replaced
};

// Finds the recipe, checks the request's parameters against its declarations
// and makes its steps ready. The only gate through which request data reaches
// an action; it changes nothing on the computer.
std::expected<std::vector<PreparedStep>, ActionError> prepare_fix(std::string_view recipe_id,
                                                                  const json& params);
// The same against a given recipe list (tests, tools).
std::expected<std::vector<PreparedStep>, ActionError> prepare_fix(const std::vector<Recipe>& recipes,
                                                                  std::string_view recipe_id,
                                                                  const json& params);

// Body of the preview command: the change lines of every step as a JSON
// array of texts, or the error's display text.
std::expected<json, std::string> preview_fix(std::string_view recipe_id, const json& params,
                                             platform::Host& host);

}  // namespace kolvex::actions
