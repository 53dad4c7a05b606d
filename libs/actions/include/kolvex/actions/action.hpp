#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/actions/errors.hpp>

namespace kolvex::platform {
class Host;
}

namespace kolvex::actions {

using json = nlohmann::json;
using ChangeLines = std::vector<std::string>;

// A built-in action. Actions hold no state: one shared instance of each
// serves every caller on every thread. Everything `undo` needs travels in
// the step result that `apply` returned.
class Action {
 public:
  virtual ~Action() = default;
  virtual std::string_view id() const = 0;
  virtual bool can_undo() const = 0;
  virtual bool checkable() const = 0;
  virtual std::expected<ChangeLines, ActionError> plan(const json& args, platform::Host& host) const = 0;
  // The step result: the step's report and its undo data at once.
  virtual std::expected<json, ActionError> apply(const json& args, platform::Host& host) const = 0;
  virtual std::expected<bool, ActionError> verify(const json& args, platform::Host& host) const;
  virtual std::expected<void, ActionError> undo(const json& rollback, platform::Host& host) const;
};

// The 27 built-in actions in registry order (shared instances).
using Registry = std::vector<const Action*>;
Registry builtin_actions();

// The first action in registry order whose id equals `id` byte for byte.
const Action* find_action(const Registry& registry, std::string_view id);

}  // namespace kolvex::actions
