// Putting browser extensions on the browser's administrative block list.
// Only Chrome, Edge and Brave have such a list here.
#include <algorithm>

#include <fmt/format.h>

#include <kolvex/platform/host.hpp>

#include "builtin.hpp"
#include "json_record.hpp"

namespace kolvex::actions::detail {
namespace {

using platform::Browser;

struct Item {
  Browser browser;
  std::string id;
};

bool has_policy(std::string_view name) { return name == "chrome" || name == "edge" || name == "brave"; }

// Chromium extension ids: 32 letters from "a" to "p".
bool valid_extension_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

std::expected<std::vector<Item>, ActionError> read_ext_items(const json& args) {
  auto texts = read_item_list(args);
  if (!texts) return std::unexpected(texts.error());
  if (texts->empty() || texts->size() > 20) {
    return std::unexpected(ActionError::invalid_params("items must contain 1..=20 extensions"));
  }
  std::vector<Item> out;
  for (const auto& t : *texts) {
    auto bar = t.find('|');
    if (bar == std::string::npos) return std::unexpected(ActionError::invalid_params("item must be browser|id"));
    std::string_view name = std::string_view(t).substr(0, bar);
    std::string_view id = std::string_view(t).substr(bar + 1);
    if (!has_policy(name)) return std::unexpected(ActionError::invalid_params("browser has no extension policy"));
    if (!valid_extension_id(id)) return std::unexpected(ActionError::invalid_params("bad extension id"));
    out.push_back({*platform::from_name<Browser>(name), std::string(id)});
  }
  return out;
}

// The extension's name in the first profile of its browser that lists it.
std::expected<std::optional<std::string>, ActionError> find_extension(const Item& item, platform::Host& host) {
  auto profiles = host.browser_profiles();
  if (!profiles) return std::unexpected(ActionError(profiles.error()));
  for (const auto& p : *profiles) {
    if (p.browser != item.browser) continue;
    for (const auto& e : p.extensions) {
      if (e.id == item.id) return e.name;
    }
  }
  return std::nullopt;
}

constexpr std::string_view kBrowserNames[] = {"chrome", "edge", "brave", "opera", "firefox", "safari"};

class BlockExtension final : public Action {
 public:
  std::string_view id() const override { return "browser.block_extension"; }
  bool can_undo() const override { return true; }
  bool checkable() const override { return true; }

  std::expected<ChangeLines, ActionError> plan(const json& args, platform::Host& host) const override {
    auto items = read_ext_items(args);
    if (!items) return std::unexpected(items.error());
    ChangeLines lines;
    for (const auto& item : *items) {
      auto name = find_extension(item, host);
      if (!name) return std::unexpected(name.error());
      if (*name) lines.push_back("action.block_extension.item:" + **name);
    }
    return lines;
  }

  // Every item is found before anything changes; any failure after the
  // first block turns back the blocks this call made.
  std::expected<json, ActionError> apply(const json& args, platform::Host& host) const override {
    auto items = read_ext_items(args);
    if (!items) return std::unexpected(items.error());
    for (const auto& item : *items) {
      auto name = find_extension(item, host);
      if (!name) return std::unexpected(name.error());
      if (!*name) return std::unexpected(ActionError::invalid_params("extension not installed"));
    }
    std::vector<const Item*> blocked;
    auto turn_back = [&] {
      for (const Item* b : blocked) (void)host.set_extension_blocklist(b->browser, b->id, false);
    };
    for (const auto& item : *items) {
      // A failed read turns back too: the runner keeps no step result of a
      // failed apply, so a block left in place would be recorded nowhere.
      auto on_list = host.extension_blocklist(item.browser, item.id);
      if (!on_list) {
        turn_back();
        return std::unexpected(ActionError(on_list.error()));
      }
      if (*on_list) continue;
      if (auto r = host.set_extension_blocklist(item.browser, item.id, true); !r) {
        turn_back();
        return std::unexpected(ActionError(r.error()));
      }
      blocked.push_back(&item);
    }
    json list = json::array();
    for (const Item* b : blocked) list.push_back(json{{"browser", platform::to_name(b->browser)}, {"id", b->id}});
    return json{{"blocked", std::move(list)}};
  }

  std::expected<bool, ActionError> verify(const json& args, platform::Host& host) const override {
    auto items = read_ext_items(args);
    if (!items) return std::unexpected(items.error());
    for (const auto& item : *items) {
      auto on_list = host.extension_blocklist(item.browser, item.id);
      if (!on_list) return std::unexpected(ActionError(on_list.error()));
      if (!*on_list) return false;
    }
    return true;
  }

  std::expected<void, ActionError> undo(const json& rollback, platform::Host& host) const override {
    json value = member_or_null(rollback, "blocked");
    if (!value.is_array()) {
      return std::unexpected(
          ActionError::invalid_params(fmt::format("invalid type: {}, expected a sequence", describe(value))));
    }
    // The whole list is read before anything is taken off a block list.
    std::vector<std::pair<std::string, std::string>> stored;
    for (const auto& element : value) {
      auto rec = read_record(element, "Item", {"browser", "id"});
      if (!rec) return std::unexpected(ActionError::invalid_params(rec.error()));
      auto browser = read_variant(*(*rec)[0], kBrowserNames);
      if (!browser) return std::unexpected(ActionError::invalid_params(browser.error()));
      auto id = read_string(*(*rec)[1]);
      if (!id) return std::unexpected(ActionError::invalid_params(id.error()));
      stored.emplace_back(std::move(*browser), std::move(*id));
    }
    for (const auto& [browser, id] : stored) {
      if (!has_policy(browser) || !valid_extension_id(id)) {
        return std::unexpected(ActionError::invalid_params("bad undo data"));
      }
      if (auto r = host.set_extension_blocklist(*platform::from_name<Browser>(browser), id, false); !r) {
        return std::unexpected(ActionError(r.error()));
      }
    }
    return {};
  }
};

}  // namespace

const Action& browser_block_extension() {
  static const BlockExtension instance;
  return instance;
}

}  // namespace kolvex::actions::detail
