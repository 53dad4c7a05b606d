#include <kolvex/actions/prepare.hpp>

#include <fmt/format.h>

#include <kolvex/base/param_text.hpp>

#include "json_record.hpp"

namespace kolvex::actions {
namespace {

std::unexpected<ActionError> refuse(std::string text) {
  return std::unexpected(ActionError::invalid_params(std::move(text)));
}

std::expected<void, ActionError> check_param(const std::string& name, const ParamSpec& spec, const json& v) {
  if (std::holds_alternative<BoolParam>(spec)) {
    if (!v.is_boolean()) return refuse(fmt::format("{}: not a boolean", name));
    return {};
  }
  if (const auto* num = std::get_if<NumberParam>(&spec)) {
    if (!detail::is_unsigned_integer(v) || v.get<std::uint64_t>() > num->max) {
      return refuse(fmt::format("{}: not a number up to {}", name, num->max));
    }
    return {};
  }
  const auto& list = std::get<ListParam>(spec);
  if (!v.is_array()) return refuse(fmt::format("{}: not a list", name));
  if (v.size() < list.min || v.size() > list.max) {
    return refuse(fmt::format("{}: needs {}..={} items", name, list.min, list.max));
  }
  for (const auto& item : v) {
    if (!item.is_string()) return refuse(fmt::format("{}: items must be text", name));
    const auto& text = item.get_ref<const std::string&>();
    bool ok = false;
    if (list.of == ItemKind::enum_) {
      for (const auto& allowed : list.values) ok = ok || allowed == text;
    } else {
      ok = param_item_ok(text, list.max_len);
    }
    if (!ok) return refuse(fmt::format("{}: item not allowed", name));
  }
  return {};
}

}  // namespace

std::expected<std::vector<PreparedStep>, ActionError> prepare_fix(const std::vector<Recipe>& recipes,
                                                                  std::string_view recipe_id,
                                                                  const json& params) {
  const Recipe* recipe = nullptr;
  for (const auto& r : recipes) {
    if (r.id == recipe_id) {
      recipe = &r;
      break;
    }
  }
  if (!recipe) return refuse(fmt::format("unknown recipe {}", recipe_id));
  const Registry registry = builtin_actions();

  static const json kEmpty = json::object();
  if (!params.is_null() && !params.is_object()) return refuse("params must be an object");
  const json& given = params.is_null() ? kEmpty : params;

  for (const auto& [key, _] : given.items()) {
    if (!recipe->params.contains(key)) return refuse(fmt::format("unknown param {}", key));
  }
  for (const auto& [name, spec] : recipe->params) {
    auto it = given.find(name);
    if (it == given.end()) {
      const auto* num = std::get_if<NumberParam>(&spec);
      if (num && num->optional) continue;
      return refuse(fmt::format("missing param {}", name));
    }
    if (auto r = check_param(name, spec, *it); !r) return std::unexpected(r.error());
  }

  std::vector<PreparedStep> steps;
  for (const auto& step : recipe->steps) {
    const Action* action = find_action(registry, step.action);
    if (!action) return refuse(fmt::format("unknown action {}", step.action));
    PreparedStep prepared{action, json::object()};
    for (const auto& [key, value] : step.with.items()) {
      std::optional<std::string_view> ref;
      if (value.is_string()) ref = param_reference(value.get_ref<const std::string&>());
      if (ref) {
        auto it = given.find(std::string(*ref));
        prepared.params[key] = it == given.end() ? json(nullptr) : *it;
      } else {
        prepared.params[key] = value;
      }
    }
    steps.push_back(std::move(prepared));
  }
  return steps;
}

std::expected<std::vector<PreparedStep>, ActionError> prepare_fix(std::string_view recipe_id,
                                                                  const json& params) {
  return prepare_fix(recipe_list(), recipe_id, params);
}

std::expected<json, std::string> preview_fix(std::string_view recipe_id, const json& params,
                                             platform::Host& host) {
  auto steps = prepare_fix(recipe_id, params);
  if (!steps) return std::unexpected(steps.error().display());
  json lines = json::array();
  for (const auto& step : *steps) {
    auto planned = step.action->plan(step.params, host);
    if (!planned) return std::unexpected(planned.error().display());
    for (auto& line : *planned) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace kolvex::actions
