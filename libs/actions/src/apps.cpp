// The owner's programs: moving one to the Trash and back, asking heavy ones
// to quit, and upgrading outdated packages. Items are ids from lists the
// Host made; they are checked here before anything is asked of it.
#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include <kolvex/platform/host.hpp>
#include <kolvex/platform/processes.hpp>

#include "builtin.hpp"
#include "json_record.hpp"

namespace kolvex::actions::detail {
namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::expected<std::string, ActionError> read_program_id(const json& args) {
  auto items = read_item_list(args);
  if (!items) return std::unexpected(items.error());
  if (items->size() != 1 || (*items)[0].size() != 16 ||
      !std::all_of((*items)[0].begin(), (*items)[0].end(), is_lower_hex)) {
    return std::unexpected(ActionError::invalid_params("items must be one program id"));
  }
  return (*items)[0];
}

std::expected<std::vector<std::string>, ActionError> read_counted(const json& args, std::size_t limit) {
  auto items = read_item_list(args);
  if (!items) return items;
  if (items->empty() || items->size() > limit) {
    return std::unexpected(ActionError::invalid_params(fmt::format("items must contain 1..={} ids", limit)));
  }
  return items;
}

std::expected<std::vector<std::string>, ActionError> read_process_ids(const json& args) {
  auto items = read_counted(args, 6);
  if (!items) return items;
  for (const auto& item : *items) {
    if (!platform::valid_program_name(item)) {
      return std::unexpected(ActionError::invalid_params(fmt::format("bad program id {}", item)));
    }
  }
  return items;
}

// A package id never reaches a command line as an option: it may not start
// with "-", and holds only the characters of a package token.
bool valid_package_id(std::string_view id) {
  if (id.size() < 3 || id.size() > 128 || id.find('.') == std::string_view::npos) return false;
  if (id.front() == '-' || id.front() == '.') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.' || c == '_';
  });
}

std::expected<std::vector<std::string>, ActionError> read_package_ids(const json& args) {
  auto items = read_counted(args, 50);
  if (!items) return items;
  for (const auto& item : *items) {
    if (!valid_package_id(item)) {
      return std::unexpected(ActionError::invalid_params(fmt::format("bad package id {}", item)));
    }
  }
  return items;
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

class Uninstall final : public Action {
 public:
  std::string_view id() const override { return "apps.uninstall"; }
  bool can_undo() const override { return true; }
  bool checkable() const override { return true; }

  std::expected<ChangeLines, ActionError> plan(const json& args, platform::Host& host) const override {
    auto item = read_program_id(args);
    if (!item) return std::unexpected(item.error());
    auto apps = host.installed_apps();
    if (!apps) return std::unexpected(ActionError(apps.error()));
    ChangeLines lines;
    for (const auto& a : *apps) {
      if (a.id == *item) lines.push_back("action.apps_uninstall.item:" + a.name);
    }
    return lines;
  }

  std::expected<json, ActionError> apply(const json& args, platform::Host& host) const override {
    auto item = read_program_id(args);
    if (!item) return std::unexpected(item.error());
    auto apps = host.installed_apps();
    if (!apps) return std::unexpected(ActionError(apps.error()));
    if (std::none_of(apps->begin(), apps->end(), [&](const auto& a) { return a.id == *item; })) {
      return std::unexpected(ActionError::invalid_params("not an installed program"));
    }
    auto moved = host.trash_app(*item);
    if (!moved) return std::unexpected(ActionError(moved.error()));
    return json{{"id", *item}, {"moved", json{{"from", moved->from}, {"to", moved->to}}}};
  }

  std::expected<bool, ActionError> verify(const json& args, platform::Host& host) const override {
    auto item = read_program_id(args);
    if (!item) return std::unexpected(item.error());
    auto apps = host.installed_apps();
    if (!apps) return std::unexpected(ActionError(apps.error()));
    return std::none_of(apps->begin(), apps->end(), [&](const auto& a) { return a.id == *item; });
  }

  // Only the two stored paths travel to the Host, which refuses any that
  // leave the Trash or the Applications folders.
  std::expected<void, ActionError> undo(const json& rollback, platform::Host& host) const override {
    json moved = member_or_null(rollback, "moved");
    if (!moved.is_object()) return std::unexpected(ActionError::cant_undo());
    auto from = moved.find("from");
    auto to = moved.find("to");
    if (from == moved.end() || to == moved.end() || !from->is_string() || !to->is_string()) {
      return std::unexpected(ActionError::cant_undo());
    }
    if (auto r = host.restore_app(from->get<std::string>(), to->get<std::string>()); !r) {
      return std::unexpected(ActionError(r.error()));
    }
    return {};
  }
};

class Close final : public Action {
 public:
  std::string_view id() const override { return "apps.close"; }
  bool can_undo() const override { return false; }
  bool checkable() const override { return true; }

  std::expected<ChangeLines, ActionError> plan(const json& args, platform::Host& host) const override {
    auto items = read_process_ids(args);
    if (!items) return std::unexpected(items.error());
    auto procs = host.processes();
    if (!procs) return std::unexpected(ActionError(procs.error()));
    ChangeLines lines;
    for (const auto& p : *procs) {
      if (contains(*items, p.id)) lines.push_back("action.apps_close.item:" + p.name);
    }
    return lines;
  }

  std::expected<json, ActionError> apply(const json& args, platform::Host& host) const override {
    auto items = read_process_ids(args);
    if (!items) return std::unexpected(items.error());
    auto procs = host.processes();
    if (!procs) return std::unexpected(ActionError(procs.error()));
    std::vector<std::string> closed;
    std::optional<platform::HostError> last_failure;
    for (const auto& p : *procs) {
      if (!contains(*items, p.id)) continue;
      if (auto r = host.quit_app(p.id); r) {
        closed.push_back(p.id);
      } else {
        last_failure = r.error();
      }
    }
    if (!closed.empty()) return json{{"closed", closed}};
    if (last_failure) return std::unexpected(ActionError(std::move(*last_failure)));
    return std::unexpected(ActionError::invalid_params("nothing to close"));
  }
};

class Update final : public Action {
 public:
  std::string_view id() const override { return "apps.update"; }
  bool can_undo() const override { return false; }
  bool checkable() const override { return true; }

  std::expected<ChangeLines, ActionError> plan(const json& args, platform::Host& host) const override {
    auto items = read_package_ids(args);
    if (!items) return std::unexpected(items.error());
    auto outdated = host.outdated_apps();
    if (!outdated) return std::unexpected(ActionError(outdated.error()));
    ChangeLines lines;
    for (const auto& item : *items) {
      if (const auto* rec = find(*outdated, item)) lines.push_back(line(*rec));
    }
    return lines;
  }

  std::expected<json, ActionError> apply(const json& args, platform::Host& host) const override {
    auto items = read_package_ids(args);
    if (!items) return std::unexpected(items.error());
    auto first = host.outdated_apps();
    if (!first) return std::unexpected(ActionError(first.error()));
    std::vector<std::string> done, not_done, updated;
    std::optional<platform::HostError> last_failure;
    for (const auto& item : *items) {
      const auto* rec = find(*first, item);
      if (rec == nullptr) continue;
      if (auto r = host.upgrade_apps(*rec); r) {
        updated.push_back(rec->id);
        done.push_back(line(*rec));
      } else {
        not_done.push_back(line(*rec));
        last_failure = r.error();
      }
    }
    // A package manager can report success and still offer the same
    // version: such a package did not change and is not counted as done.
    if (!updated.empty()) {
      if (auto again = host.outdated_apps(); again) {
        for (const auto& rec : *first) {
          if (!contains(updated, rec.id)) continue;
          bool still = std::any_of(again->begin(), again->end(), [&](const platform::OutdatedApp& a) {
            return a.id == rec.id && a.available == rec.available;
          });
          if (!still) continue;
          std::erase(updated, rec.id);
          std::erase(done, line(rec));
          not_done.push_back(line(rec));
          last_failure = platform::HostError::os(fmt::format("{} still outdated", rec.id));
        }
      }
    }
    if (!updated.empty()) return json{{"done", done}, {"not_done", not_done}, {"updated", updated}};
    if (last_failure) return std::unexpected(ActionError(std::move(*last_failure)));
    return std::unexpected(ActionError::invalid_params("nothing to update"));
  }

 private:
  static const platform::OutdatedApp* find(const std::vector<platform::OutdatedApp>& list, const std::string& id) {
    for (const auto& a : list) {
      if (a.id == id) return &a;
    }
    return nullptr;
  }
  static std::string line(const platform::OutdatedApp& a) { return "action.apps_update.item:" + a.name; }
};

}  // namespace

const Action& apps_uninstall() {
  static const Uninstall instance;
  return instance;
}

const Action& apps_close() {
  static const Close instance;
  return instance;
}

const Action& apps_update() {
  static const Update instance;
  return instance;
}

}  // namespace kolvex::actions::detail
