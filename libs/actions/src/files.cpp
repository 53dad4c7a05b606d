// Moving the owner's own files to the Trash and putting them back. The
// actions take file ids only: a file can be touched only when the program's
// own lists still name it.
#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include <kolvex/platform/host.hpp>

#include "builtin.hpp"
#include "json_record.hpp"

namespace kolvex::actions::detail {

bool valid_file_id(std::string_view text) {
  return text.size() == 16 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::expected<std::vector<std::string>, ActionError> read_file_ids(const json& args, std::size_t limit) {
  auto ids = read_item_list(args);
  if (!ids) return ids;
  if (ids->empty() || ids->size() > limit) {
    return std::unexpected(ActionError::invalid_params(fmt::format("items must contain 1..={} ids", limit)));
  }
  for (const auto& id : *ids) {
    if (!valid_file_id(id)) return std::unexpected(ActionError::invalid_params(fmt::format("bad file id {}", id)));
  }
  return ids;
}

std::expected<std::vector<CopySelection>, ActionError> select_copies(const std::vector<std::string>& ids,
                                                                     const std::vector<platform::DuplicateGroup>& groups) {
  auto asked = [&](const platform::FileEntry& f) { return std::find(ids.begin(), ids.end(), f.id) != ids.end(); };
  std::vector<CopySelection> out;
  for (const auto& g : groups) {
    CopySelection sel;
    const platform::FileEntry* keeper = nullptr;
    for (const auto& f : g.files) {
      if (asked(f)) {
        sel.copies.push_back(f);
      } else if (keeper == nullptr) {
        keeper = &f;
      }
    }
    if (sel.copies.empty()) continue;
    if (keeper == nullptr) return std::unexpected(ActionError::invalid_params("every group must keep one copy"));
    sel.keeper = *keeper;
    out.push_back(std::move(sel));
  }
  return out;
}

namespace {

constexpr std::string_view kLine = "action.recycle_files.item:";

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

struct Mover {
  json moved = json::array();
  std::optional<platform::HostError> last_failure;

  void move(const platform::FileEntry& f, platform::Host& host) {
    auto to = host.trash_file(f);
    if (!to) {
      last_failure = to.error();
      return;
    }
    moved.push_back(json{{"from", f.path}, {"trashed", *to}});
  }

  std::expected<json, ActionError> result() && {
    if (!moved.empty()) return json{{"moved", std::move(moved)}};
    if (last_failure) return std::unexpected(ActionError(std::move(*last_failure)));
    return std::unexpected(ActionError::invalid_params("nothing to move"));
  }
};

struct Moved {
  std::string from;
  std::optional<std::string> trashed;
};

std::expected<std::vector<Moved>, std::string> read_moved(const json& value) {
  if (!value.is_array()) return std::unexpected(fmt::format("invalid type: {}, expected a sequence", describe(value)));
  std::vector<Moved> out;
  for (const auto& item : value) {
    Moved m;
    const json* from = nullptr;
    const json* trashed = nullptr;
    if (item.is_array()) {
      if (item.size() != 2) {
        return std::unexpected(fmt::format("invalid length {}, expected struct Moved with 2 elements", item.size()));
      }
      from = &item[0];
      trashed = &item[1];
    } else if (item.is_object()) {
      auto f = item.find("from");
      if (f == item.end()) return std::unexpected("missing field `from`");
      from = &*f;
      if (auto t = item.find("trashed"); t != item.end()) trashed = &*t;
    } else {
      return std::unexpected(fmt::format("invalid type: {}, expected struct Moved", describe(item)));
    }
    auto f = read_string(*from);
    if (!f) return std::unexpected(f.error());
    m.from = std::move(*f);
    if (trashed != nullptr && !trashed->is_null()) {
      auto t = read_string(*trashed);
      if (!t) return std::unexpected(t.error());
      m.trashed = std::move(*t);
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Every record is tried, last moved first, so one file whose old place is
// taken keeps no other file in the Trash; the error reported is that of the
// failing record nearest the start of the list.
std::expected<void, ActionError> put_back(const json& rollback, platform::Host& host) {
  auto records = read_moved(member_or_null(rollback, "moved"));
  if (!records) return std::unexpected(ActionError::invalid_params(records.error()));
  std::optional<platform::HostError> last_failure;
  for (auto it = records->rbegin(); it != records->rend(); ++it) {
    if (auto r = host.put_back_file(it->from, it->trashed); !r) last_failure = r.error();
  }
  if (last_failure) return std::unexpected(ActionError(std::move(*last_failure)));
  return {};
}

class Recycle final : public Action {
 public:
  std::string_view id() const override { return "files.recycle"; }
  bool can_undo() const override { return true; }
  bool checkable() const override { return true; }

  std::expected<ChangeLines, ActionError> plan(const json& args, platform::Host& host) const override {
    auto ids = read_file_ids(args, 30);
    if (!ids) return std::unexpected(ids.error());
    auto files = host.large_files();
    if (!files) return std::unexpected(ActionError(files.error()));
    ChangeLines lines;
    for (const auto& f : *files) {
      if (contains(*ids, f.id)) lines.push_back(std::string(kLine) + f.name);
    }
    return lines;
  }

  std::expected<json, ActionError> apply(const json& args, platform::Host& host) const override {
    auto ids = read_file_ids(args, 30);
    if (!ids) return std::unexpected(ids.error());
    auto files = host.large_files();
    if (!files) return std::unexpected(ActionError(files.error()));
    Mover mover;
    for (const auto& f : *files) {
      if (contains(*ids, f.id)) mover.move(f, host);
    }
    return std::move(mover).result();
  }

  std::expected<void, ActionError> undo(const json& rollback, platform::Host& host) const override {
    return put_back(rollback, host);
  }
};

class RecycleCopies final : public Action {
 public:
  std::string_view id() const override { return "files.recycle_copies"; }
  bool can_undo() const override { return true; }
  bool checkable() const override { return true; }

  std::expected<ChangeLines, ActionError> plan(const json& args, platform::Host& host) const override {
    auto selection = select(args, host);
    if (!selection) return std::unexpected(selection.error());
    ChangeLines lines;
    for (const auto& s : *selection) {
      for (const auto& c : s.copies) lines.push_back(std::string(kLine) + c.name);
    }
    return lines;
  }

  // A copy goes only when, at this moment, it still holds exactly the content
  // of a file of its group that stays.
  std::expected<json, ActionError> apply(const json& args, platform::Host& host) const override {
    auto selection = select(args, host);
    if (!selection) return std::unexpected(selection.error());
    Mover mover;
    for (const auto& s : *selection) {
      for (const auto& c : s.copies) {
        auto same = host.same_content(s.keeper, c);
        if (!same) {
          mover.last_failure = same.error();
        } else if (*same) {
          mover.move(c, host);
        }
      }
    }
    return std::move(mover).result();
  }

  std::expected<void, ActionError> undo(const json& rollback, platform::Host& host) const override {
    return put_back(rollback, host);
  }

 private:
  static std::expected<std::vector<CopySelection>, ActionError> select(const json& args, platform::Host& host) {
    auto ids = read_file_ids(args, 200);
    if (!ids) return std::unexpected(ids.error());
    auto groups = host.last_duplicates();
    if (!groups) return std::unexpected(ActionError(groups.error()));
    return select_copies(*ids, *groups);
  }
};

}  // namespace

const Action& files_recycle() {
  static const Recycle instance;
  return instance;
}

const Action& files_recycle_copies() {
  static const RecycleCopies instance;
  return instance;
}

}  // namespace kolvex::actions::detail
