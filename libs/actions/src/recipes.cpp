#include <kolvex/actions/recipe.hpp>

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include <kolvex/embedded.hpp>

#include "yaml_tree.hpp"

namespace kolvex::actions {
std::span<const kolvex::EmbeddedFile> embedded_recipes();

namespace {

using yaml::Node;
using Expected = std::expected<void, std::string>;

std::unexpected<std::string> fail_at(const Node& n, std::string_view what) {
  return std::unexpected(fmt::format("{} {}", what, yaml::where(n.mark)));
}

// Every key of `map` must be one of `allowed`; repeated keys never reach
// here, the tree reader refuses them.
Expected only_keys(const Node& map, std::initializer_list<std::string_view> allowed,
                   std::string_view what) {
  for (const auto& [k, v] : map.entries) {
    bool known = false;
    for (auto a : allowed) known = known || a == k;
    if (!known) return fail_at(v, fmt::format("unknown key {} in {}", k, what));
  }
  return {};
}

std::expected<const Node*, std::string> required(const Node& map, std::string_view key,
                                                 std::string_view what) {
  const Node* n = map.find(key);
  if (!n) return fail_at(map, fmt::format("missing key {} in {}", key, what));
  return n;
}

std::expected<std::string, std::string> text_of(const Node& n, std::string_view key) {
  if (n.kind != Node::Kind::Scalar || yaml::scalar_type(n) != yaml::ScalarType::String) {
    return fail_at(n, fmt::format("{} must be a text", key));
  }
  return n.text;
}

std::expected<bool, std::string> bool_of(const Node& n, std::string_view key) {
  if (n.kind == Node::Kind::Scalar && yaml::scalar_type(n) == yaml::ScalarType::Bool) {
    auto v = yaml::to_json(n);
    if (v && v->is_boolean()) return v->get<bool>();
  }
  return fail_at(n, fmt::format("{} must be a boolean", key));
}

std::expected<std::uint64_t, std::string> count_of(const Node& n, std::string_view key) {
  if (n.kind == Node::Kind::Scalar && yaml::scalar_type(n) == yaml::ScalarType::Int) {
    auto v = yaml::to_json(n);
    if (!v) return std::unexpected(v.error());
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    return fail_at(n, fmt::format("{} must not be negative", key));
  }
  return fail_at(n, fmt::format("{} must be an integer", key));
}

bool is_null(const Node& n) {
  return n.kind == Node::Kind::Scalar && yaml::scalar_type(n) == yaml::ScalarType::Null;
}

std::expected<ParamSpec, std::string> read_param(const std::string& name, const Node& n) {
  if (n.kind != Node::Kind::Mapping) return fail_at(n, fmt::format("param {} must be a mapping", name));
  auto type_node = required(n, "type", "param " + name);
  if (!type_node) return std::unexpected(type_node.error());
  auto type = text_of(**type_node, "type");
  if (!type) return std::unexpected(type.error());

  if (*type == "bool") return BoolParam{};

  if (*type == "number") {
    if (auto r = only_keys(n, {"type", "max", "optional"}, "param " + name); !r) return std::unexpected(r.error());
    NumberParam p;
    auto max = required(n, "max", "param " + name);
    if (!max) return std::unexpected(max.error());
    auto m = count_of(**max, "max");
    if (!m) return std::unexpected(m.error());
    p.max = *m;
    if (const Node* opt = n.find("optional")) {
      auto o = bool_of(*opt, "optional");
      if (!o) return std::unexpected(o.error());
      p.optional = *o;
    }
    return p;
  }

  if (*type == "list") {
    if (auto r = only_keys(n, {"type", "of", "values", "min", "max", "max_len"}, "param " + name); !r) {
      return std::unexpected(r.error());
    }
    ListParam p;
    auto of = required(n, "of", "param " + name);
    if (!of) return std::unexpected(of.error());
    auto of_text = text_of(**of, "of");
    if (!of_text) return std::unexpected(of_text.error());
    if (*of_text == "string") p.of = ItemKind::string;
    else if (*of_text == "enum") p.of = ItemKind::enum_;
    else return fail_at(**of, fmt::format("unknown list kind {}", *of_text));
    if (const Node* values = n.find("values")) {
      if (values->kind != Node::Kind::Sequence) return fail_at(*values, "values must be a sequence of texts");
      for (const auto& v : values->items) {
        auto t = text_of(v, "a value");
        if (!t) return std::unexpected(t.error());
        p.values.push_back(std::move(*t));
      }
    }
    for (auto [key, field] : {std::pair{"min", &p.min}, std::pair{"max", &p.max}}) {
      auto node = required(n, key, "param " + name);
      if (!node) return std::unexpected(node.error());
      auto c = count_of(**node, key);
      if (!c) return std::unexpected(c.error());
      *field = *c;
    }
    if (const Node* ml = n.find("max_len")) {
      auto c = count_of(*ml, "max_len");
      if (!c) return std::unexpected(c.error());
      p.max_len = *c;
    }
    return p;
  }
  return fail_at(**type_node, fmt::format("unknown param type {}", *type));
}

std::expected<Step, std::string> read_step(const Node& n) {
  if (n.kind != Node::Kind::Mapping) return fail_at(n, "a step must be a mapping");
  if (auto r = only_keys(n, {"action", "with"}, "a step"); !r) return std::unexpected(r.error());
  Step step;
  auto action = required(n, "action", "a step");
  if (!action) return std::unexpected(action.error());
  auto a = text_of(**action, "action");
  if (!a) return std::unexpected(a.error());
  step.action = std::move(*a);
  if (const Node* with = n.find("with"); with && !is_null(*with)) {
    if (with->kind != Node::Kind::Mapping) return fail_at(*with, "with must be a mapping");
    auto w = yaml::to_json(*with);
    if (!w) return std::unexpected(w.error());
    step.with = std::move(*w);
  }
  return step;
}

}  // namespace

std::optional<std::string_view> param_reference(std::string_view text) {
  if (text.size() >= 11 && text.starts_with("{{params.") && text.ends_with("}}")) {
    return text.substr(9, text.size() - 11);
  }
  return std::nullopt;
}

std::expected<Recipe, std::string> read_recipe_document(std::string_view text) {
  auto root = yaml::parse_document(text);
  if (!root) return std::unexpected(root.error());
  if (root->kind != Node::Kind::Mapping) return fail_at(*root, "the document must be a mapping");
  if (auto r = only_keys(*root, {"id", "title_key", "risk", "requires_admin", "params", "steps"}, "the recipe");
      !r) {
    return std::unexpected(r.error());
  }
  Recipe recipe;
  for (auto key : {"id", "title_key", "risk", "requires_admin", "params", "steps"}) {
    if (auto n = required(*root, key, "the recipe"); !n) return std::unexpected(n.error());
  }
  auto id = text_of(*root->find("id"), "id");
  if (!id) return std::unexpected(id.error());
  recipe.id = std::move(*id);
  auto title = text_of(*root->find("title_key"), "title_key");
  if (!title) return std::unexpected(title.error());
  recipe.title_key = std::move(*title);

  const Node& risk = *root->find("risk");
  auto risk_text = text_of(risk, "risk");
  if (!risk_text) return std::unexpected(risk_text.error());
  if (*risk_text == "low") recipe.risk = Risk::low;
  else if (*risk_text == "medium") recipe.risk = Risk::medium;
  else return fail_at(risk, fmt::format("unknown risk {}", *risk_text));

  auto admin = bool_of(*root->find("requires_admin"), "requires_admin");
  if (!admin) return std::unexpected(admin.error());
  recipe.requires_admin = *admin;

  const Node& params = *root->find("params");
  if (!is_null(params)) {
    if (params.kind != Node::Kind::Mapping) return fail_at(params, "params must be a mapping");
    for (const auto& [name, spec] : params.entries) {
      auto p = read_param(name, spec);
      if (!p) return std::unexpected(p.error());
      recipe.params.emplace(name, std::move(*p));
    }
  }

  const Node& steps = *root->find("steps");
  if (!is_null(steps)) {
    if (steps.kind != Node::Kind::Sequence) return fail_at(steps, "steps must be a sequence");
    for (const auto& s : steps.items) {
      auto step = read_step(s);
      if (!step) return std::unexpected(step.error());
      recipe.steps.push_back(std::move(*step));
    }
  }
  return recipe;
}

namespace {

// The checks after reading; the message's first value is the recipe's own id.
std::optional<std::string> check_recipe(const Recipe& r, const Registry& registry) {
  if (r.steps.empty()) return fmt::format("{}: no steps", r.id);
  for (const auto& step : r.steps) {
    if (!find_action(registry, step.action)) return fmt::format("{}: unknown action {}", r.id, step.action);
    for (const auto& [key, value] : step.with.items()) {
      if (!value.is_string()) continue;
      const auto& text = value.get_ref<const std::string&>();
      if (auto name = param_reference(text)) {
        if (!r.params.contains(std::string(*name))) return fmt::format("{}: undeclared param {}", r.id, *name);
      } else if (text.find("{{") != std::string::npos) {
        return fmt::format("{}: only whole-param references are allowed", r.id);
      }
    }
  }
  for (const auto& [name, spec] : r.params) {
    const auto* list = std::get_if<ListParam>(&spec);
    if (list && list->of == ItemKind::enum_ && list->values.empty()) {
      return fmt::format("{}: enum list without values", r.id);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Recipe> load_recipe(std::string_view row_id, std::string_view text, const Registry& registry,
                                  std::FILE* errors) {
  auto recipe = read_recipe_document(text);
  std::optional<std::string> line;
  if (!recipe) {
    line = fmt::format("recipe file {}.yaml: {}", row_id, recipe.error());
  } else if (auto msg = check_recipe(*recipe, registry)) {
    line = fmt::format("recipe file {}.yaml: {}", row_id, *msg);
  } else if (recipe->id != row_id) {
    line = fmt::format("recipe file {}.yaml has id {}", row_id, recipe->id);
  }
  if (line) {
    if (errors) fmt::print(errors, "{}\n", *line);
    return std::nullopt;
  }
  return std::move(*recipe);
}

std::vector<Recipe> build_recipe_list(std::span<const RecipeSource> rows, std::FILE* errors) {
  const Registry registry = builtin_actions();
  std::vector<Recipe> list;
  for (const auto& row : rows) {
    if (auto r = load_recipe(row.id, row.text, registry, errors)) list.push_back(std::move(*r));
  }
  return list;
}

std::vector<RecipeSource> embedded_recipe_sources() {
  std::vector<RecipeSource> rows;
  for (const auto& f : embedded_recipes()) {
    std::string_view name = f.name;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.ends_with(".yaml")) name.remove_suffix(5);
    rows.push_back({name, f.bytes});
  }
  return rows;
}

const std::vector<Recipe>& recipe_list() {
  // A function-local static gives the one-time build with waiting callers.
  static const std::vector<Recipe> list = [] {
    auto rows = embedded_recipe_sources();
    return build_recipe_list(rows, stderr);
  }();
  return list;
}

}  // namespace kolvex::actions
