#include <fmt/format.h>

#include <kolvex/platform/host.hpp>

#include "builtin.hpp"
#include "json_record.hpp"

namespace kolvex::actions::detail {
namespace {

using platform::StartupEntry;

std::expected<std::vector<std::string>, ActionError> read_items(const json& args) {
  auto rec = read_record(args, "P", {"items"});
  if (!rec) return std::unexpected(ActionError::invalid_params(rec.error()));
  auto items = read_string_list(*(*rec)[0]);
  if (!items) return std::unexpected(ActionError::invalid_params(items.error()));
  if (items->empty() || items->size() > 20) {
    return std::unexpected(ActionError::invalid_params("items must contain 1..=20 ids"));
  }
  return std::move(*items);
}

const StartupEntry* first_match(const std::vector<StartupEntry>& entries, const std::string& id) {
  for (const auto& e : entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

class StartupDisable final : public Action {
 public:
  std::string_view id() const override { return "startup.disable"; }
  bool can_undo() const override { return true; }
  bool checkable() const override { return true; }

  std::expected<ChangeLines, ActionError> plan(const json& args, platform::Host& host) const override {
    auto items = read_items(args);
    if (!items) return std::unexpected(items.error());
    auto entries = host.startup_items();
    if (!entries) return std::unexpected(ActionError(entries.error()));
    ChangeLines lines;
    for (const auto& item : *items) {
      if (const auto* e = first_match(*entries, item)) lines.push_back("action.startup_disable.item:" + e->name);
    }
    return lines;
  }

  // Every item is looked up before anything changes, and a failure half-way
  // turns back what this call turned off: the runner gets no step result for
  // a failed apply, so a change left behind would be recorded nowhere.
  std::expected<json, ActionError> apply(const json& args, platform::Host& host) const override {
    auto items = read_items(args);
    if (!items) return std::unexpected(items.error());
    auto entries = host.startup_items();
    if (!entries) return std::unexpected(ActionError(entries.error()));
    for (const auto& item : *items) {
      if (!first_match(*entries, item)) {
        return std::unexpected(ActionError::invalid_params(fmt::format("unknown startup item {}", item)));
      }
    }
    std::vector<std::string> reenable;
    for (const auto& item : *items) {
      if (!first_match(*entries, item)->enabled) continue;
      if (auto r = host.set_startup_item_enabled(item, false); !r) {
        for (auto it = reenable.rbegin(); it != reenable.rend(); ++it) {
          (void)host.set_startup_item_enabled(*it, true);
        }
        return std::unexpected(ActionError(r.error()));
      }
      reenable.push_back(item);
    }
    return json{{"reenable", reenable}};
  }

  std::expected<bool, ActionError> verify(const json& args, platform::Host& host) const override {
    auto items = read_items(args);
    if (!items) return std::unexpected(items.error());
    auto entries = host.startup_items();
    if (!entries) return std::unexpected(ActionError(entries.error()));
    for (const auto& item : *items) {
      bool off = false;
      for (const auto& e : *entries) off = off || (e.id == item && !e.enabled);
      if (!off) return false;
    }
    return true;
  }

  std::expected<void, ActionError> undo(const json& rollback, platform::Host& host) const override {
    json value = nullptr;
    if (rollback.is_object()) {
      if (auto it = rollback.find("reenable"); it != rollback.end()) value = *it;
    }
    auto ids = read_string_list(value);
    if (!ids) return std::unexpected(ActionError::invalid_params(ids.error()));
    for (const auto& id : *ids) {
      if (auto r = host.set_startup_item_enabled(id, true); !r) return std::unexpected(ActionError(r.error()));
    }
    return {};
  }
};

}  // namespace

const Action& startup_disable() {
  static const StartupDisable instance;
  return instance;
}

}  // namespace kolvex::actions::detail
