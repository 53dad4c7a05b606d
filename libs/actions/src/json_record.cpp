#include "json_record.hpp"

#include <fmt/format.h>

#include <kolvex/actions/json_strict.hpp>
#include <kolvex/base/strict_json.hpp>

namespace kolvex::actions::detail {

std::string describe(const json& v) { return describe_json_value(v); }

std::expected<std::vector<const json*>, std::string> read_record(
    const json& v, std::string_view name, std::initializer_list<std::string_view> fields) {
  std::vector<const json*> out;
  if (v.is_array()) {
    if (v.size() != fields.size()) {
      return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                         v.size(), name, fields.size(), fields.size() == 1 ? "" : "s"));
    }
    for (const auto& item : v) out.push_back(&item);
    return out;
  }
  if (!v.is_object()) {
    return std::unexpected(fmt::format("invalid type: {}, expected struct {}", describe(v), name));
  }
  for (auto field : fields) {
    auto it = v.find(std::string(field));
    if (it == v.end()) return std::unexpected(fmt::format("missing field `{}`", field));
    out.push_back(&*it);
  }
  return out;
}

std::expected<std::string, std::string> read_string(const json& v) {
  if (!v.is_string()) return std::unexpected(fmt::format("invalid type: {}, expected a string", describe(v)));
  return v.get<std::string>();
}

std::expected<std::vector<std::string>, std::string> read_string_list(const json& v) {
  if (!v.is_array()) return std::unexpected(fmt::format("invalid type: {}, expected a sequence", describe(v)));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto s = read_string(item);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

std::expected<std::string, std::string> read_variant(const json& v,
                                                     std::span<const std::string_view> allowed) {
  auto s = read_string(v);
  if (!s) return s;
  for (auto a : allowed) {
    if (a == *s) return s;
  }
  std::string list;
  for (auto a : allowed) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", a);
  return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", *s, list));
}

bool is_unsigned_integer(const json& v) {
  if (v.is_number_unsigned()) return true;
  return v.is_number_integer() && v.get<std::int64_t>() >= 0;
}

json member_or_null(const json& rollback, std::string_view key) {
  if (!rollback.is_object()) return nullptr;
  auto it = rollback.find(std::string(key));
  return it == rollback.end() ? json(nullptr) : *it;
}

std::expected<std::vector<std::string>, ActionError> read_item_list(const json& args) {
  auto rec = read_record(args, "P", {"items"});
  if (!rec) return std::unexpected(ActionError::invalid_params(rec.error()));
  auto items = read_string_list(*(*rec)[0]);
  if (!items) return std::unexpected(ActionError::invalid_params(items.error()));
  return std::move(*items);
}

}  // namespace kolvex::actions::detail
