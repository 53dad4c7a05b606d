#include "plist_reader.hpp"

#include <kolvex/base/foreign_file.hpp>

namespace kolvex::platform {

std::optional<PlistDoc> PlistDoc::parse(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > max_plist_bytes) return std::nullopt;
  // Each form by its own call: plist_from_memory takes a fourth argument
  // from libplist 2.3 on and there also accepts JSON and OpenStep text,
  // which the older one (Debian's) refuses. These two calls read alike in
  // both, and so does the result: XML or binary, nothing else.
  const auto size = static_cast<std::uint32_t>(bytes.size());
  plist_t root = nullptr;
  if (plist_is_binary(bytes.data(), size) != 0) {
    plist_from_bin(bytes.data(), size, &root);
  } else {
    plist_from_xml(bytes.data(), size, &root);
  }
  if (root == nullptr) return std::nullopt;
  PlistDoc doc;
  doc.root_ = root;
  return doc;
}

std::optional<std::string> read_file_limited(const std::string& host_path, std::size_t limit,
                                             std::string* error) {
  auto bytes = read_foreign_file(host_path, limit);
  if (!bytes) {
    if (error != nullptr) *error = bytes.error().text;
    return std::nullopt;
  }
  return std::move(*bytes);
}

bool plist_is_dict(plist_t node) { return node != nullptr && plist_get_node_type(node) == PLIST_DICT; }
bool plist_is_array(plist_t node) { return node != nullptr && plist_get_node_type(node) == PLIST_ARRAY; }

plist_t plist_at(plist_t dict, const char* key) {
  if (!plist_is_dict(dict)) return nullptr;
  return plist_dict_get_item(dict, key);
}

std::optional<std::string> plist_text(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  std::uint64_t len = 0;
  const char* p = plist_get_string_ptr(node, &len);
  if (p == nullptr) return std::string();
  return std::string(p, static_cast<std::size_t>(len));
}

std::optional<bool> plist_flag(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
  std::uint8_t v = 0;
  plist_get_bool_val(node, &v);
  return v != 0;
}

std::optional<std::int64_t> plist_unix_date(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATE) return std::nullopt;
  std::int32_t sec = 0, usec = 0;
  plist_get_date_val(node, &sec, &usec);
  // Property-list dates count from 2001-01-01.
  return static_cast<std::int64_t>(sec) + 978307200;
}

}  // namespace kolvex::platform
