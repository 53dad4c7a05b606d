#include "plist_reader.hpp"

#include <algorithm>
#include <vector>

#include <kolvex/base/foreign_file.hpp>

namespace kolvex::platform {

namespace {

bool starts_at(std::string_view text, std::size_t at, std::string_view word) {
  return text.substr(at, word.size()) == word;
}

// The nesting of an XML property list, with tags found as libplist's reader
// finds them: <array> and <dict> (their names ending at white space, "<",
// ">" or "/") open a level unless the tag ends in "/>", and </array> and
// </dict> close the level of their own kind. Comments, CDATA sections and
// processing instructions hold no tags. Where the two could differ, this
// errs on the deep side. A closing tag of the wrong kind, or with no level
// open, makes the list unreadable for libplist too.
bool xml_shape_ok(std::string_view text, std::size_t max_depth) {
  std::vector<bool> open_dicts;  // one per open level: true for <dict>
  std::size_t at = 0;
  const auto skip_past = [&](std::string_view end) {
    const auto found = text.find(end, at);
    at = found == std::string_view::npos ? text.size() : found + end.size();
  };
  while ((at = text.find('<', at)) != std::string_view::npos) {
    if (starts_at(text, at, "<!--")) {
      at += 4;
      skip_past("-->");
      continue;
    }
    if (starts_at(text, at, "<![CDATA[")) {
      at += 9;
      skip_past("]]>");
      continue;
    }
    if (starts_at(text, at, "<?")) {
      at += 2;
      skip_past("?>");
      continue;
    }
    ++at;
    const bool closing = at < text.size() && text[at] == '/';
    if (closing) ++at;
    const std::size_t name_end = std::min(text.find_first_of(" \t\r\n</>", at), text.size());
    const std::string_view name = text.substr(at, name_end - at);
    at = name_end;
    if (name != "array" && name != "dict") continue;
    const bool dict = name == "dict";
    if (closing) {
      if (open_dicts.empty() || open_dicts.back() != dict) return false;
      open_dicts.pop_back();
      continue;
    }
    // "<array/>" is empty; a tag that does not end before the next one is
    // counted as open, to err on the deep side.
    const std::size_t end = text.find_first_of("<>", at);
    if (end != std::string_view::npos && text[end] == '>' && text[end - 1] == '/') continue;
    if (open_dicts.size() >= max_depth) return false;
    open_dicts.push_back(dict);
  }
  return true;
}

std::uint64_t big_endian(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// A binary property list is a table of objects that refer to each other by
// index; libplist follows every reference from the root, copying an object
// reached twice and recursing once per level. This follows them the same
// way with a stack of its own, so the cost to check is the cost libplist
// would pay, cut off at the caps.
bool binary_shape_ok(std::string_view bytes, std::size_t max_depth) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  constexpr std::size_t header = 8, trailer = 32;
  if (size < header + trailer) return false;
  const unsigned char* tail = data + size - trailer;
  const std::size_t offset_size = tail[6], ref_size = tail[7];
  const std::uint64_t objects = big_endian(tail + 8, 8), root = big_endian(tail + 16, 8),
                      table = big_endian(tail + 24, 8);
  const std::size_t body_end = size - trailer;
  if (offset_size < 1 || offset_size > 8 || ref_size < 1 || ref_size > 8) return false;
  if (root >= objects || table < header || table > body_end ||
      objects > (body_end - table) / offset_size)
    return false;

  // Whether an object holds others, where its references start and how
  // many it has; false for an object that cannot be read.
  struct Refs {
    bool container = false;
    std::size_t at = 0;
    std::uint64_t count = 0;
  };
  const auto refs_of = [&](std::uint64_t object, Refs& out) -> bool {
    out = {};
    const std::uint64_t offset = big_endian(data + table + object * offset_size, offset_size);
    if (offset < header || offset >= body_end) return false;
    const unsigned marker = data[offset];
    const unsigned kind = marker >> 4;
    // 0xA array, 0xB ordered set, 0xC set, 0xD dictionary (keys, then values).
    if (kind < 0xA || kind > 0xD) return true;
    std::size_t at = offset + 1;
    std::uint64_t count = marker & 0x0F;
    if (count == 0x0F) {
      if (at >= body_end || (data[at] >> 4) != 0x1) return false;
      const std::size_t width = std::size_t{1} << (data[at] & 0x0F);
      if (width > 8 || width > body_end - at - 1) return false;
      count = big_endian(data + at + 1, width);
      at += 1 + width;
    }
    if (kind == 0xD) {
      if (count > (body_end - at) / 2) return false;
      count *= 2;
    }
    if (count > (body_end - at) / ref_size) return false;
    out = {true, at, count};
    return true;
  };

  // Each element libplist would make counts once, shared ones once per use;
  // every element of an honest file takes at least a byte of reference.
  const std::uint64_t max_elements = size;
  std::uint64_t elements = 1;
  std::vector<bool> on_path(objects);
  struct Level {
    std::uint64_t object;
    Refs refs;
    std::uint64_t next = 0;
  };
  std::vector<Level> path;
  Refs refs;
  if (!refs_of(root, refs)) return false;
  if (refs.count == 0) return true;
  on_path[root] = true;
  path.push_back({root, refs});
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == level.refs.count) {
      on_path[level.object] = false;
      path.pop_back();
      continue;
    }
    const std::uint64_t child = big_endian(data + level.refs.at + level.next * ref_size, ref_size);
    ++level.next;
    if (child >= objects || on_path[child]) return false;
    if (++elements > max_elements) return false;
    if (!refs_of(child, refs)) return false;
    if (!refs.container) continue;
    if (path.size() >= max_depth) return false;
    if (refs.count == 0) continue;
    on_path[child] = true;
    path.push_back({child, refs});
  }
  return true;
}

}  // namespace

bool plist_shape_ok(std::string_view bytes, std::size_t max_depth) {
  if (plist_is_binary(bytes.data(), static_cast<std::uint32_t>(bytes.size())) != 0)
    return binary_shape_ok(bytes, max_depth);
  return xml_shape_ok(bytes, max_depth);
}

std::optional<PlistDoc> PlistDoc::parse(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > max_plist_bytes) return std::nullopt;
  // libplist builds and frees its tree recursively: a list nested deep
  // enough runs any thread out of stack, so the nesting is checked first.
  if (!plist_shape_ok(bytes)) return std::nullopt;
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
