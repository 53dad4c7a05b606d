#include <array>

#include <kolvex/platform/host.hpp>

#include "builtin.hpp"
#include "json_record.hpp"

namespace kolvex::actions::detail {
namespace {

using platform::JunkKind;

constexpr std::array<std::string_view, 6> kAreaNames = {
    "user_temp", "browser_cache", "crash_dumps", "recycle_bin", "update_cache", "previous_windows"};

std::expected<std::vector<JunkKind>, ActionError> read_areas(const json& args) {
  auto rec = read_record(args, "P", {"areas"});
  if (!rec) return std::unexpected(ActionError::invalid_params(rec.error()));
  const json& list = *(*rec)[0];
  if (!list.is_array()) {
    return std::unexpected(ActionError::invalid_params("invalid type: " + describe(list) + ", expected a sequence"));
  }
  std::vector<JunkKind> areas;
  for (const auto& item : list) {
    auto name = read_variant(item, kAreaNames);
    if (!name) return std::unexpected(ActionError::invalid_params(name.error()));
    areas.push_back(*platform::from_name<JunkKind>(*name));
  }
  if (areas.empty() || areas.size() > 6) {
    return std::unexpected(ActionError::invalid_params("areas must not be empty"));
  }
  return areas;
}

class DiskClean final : public Action {
 public:
  std::string_view id() const override { return "disk.clean"; }
  bool can_undo() const override { return false; }
  bool checkable() const override { return true; }

  std::expected<ChangeLines, ActionError> plan(const json& args, platform::Host&) const override {
    auto areas = read_areas(args);
    if (!areas) return std::unexpected(areas.error());
    ChangeLines lines;
    for (JunkKind k : *areas) lines.push_back("action.disk_clean.area." + std::string(platform::to_name(k)));
    return lines;
  }

  // Areas are emptied one after another; a failure stops at once and the
  // areas already emptied stay emptied (what was deleted is gone).
  std::expected<json, ActionError> apply(const json& args, platform::Host& host) const override {
    auto areas = read_areas(args);
    if (!areas) return std::unexpected(areas.error());
    std::uint64_t total = 0;
    for (JunkKind k : *areas) {
      auto r = host.clean_junk(k);
      if (!r) return std::unexpected(ActionError(r.error()));
      total += r->bytes;
    }
    return json{{"freed_bytes", total}};
  }
};

}  // namespace

const Action& disk_clean() {
  static const DiskClean instance;
  return instance;
}

}  // namespace kolvex::actions::detail
