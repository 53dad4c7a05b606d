#include "plist_reader.hpp"

#include <algorithm>
#include <cstdint>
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
// open, makes the list unreadable for libplist too. Every element libplist
// makes has a start tag of its own (keys included), so counting start tags
// (and the <plist> frame with them) errs on the large side; the text and
// data they hold are within the file's size.
bool xml_shape_ok(std::string_view text, const PlistLimits& limits) {
  std::vector<bool> open_dicts;  // one per open level: true for <dict>
  std::uint64_t elements = 0;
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
    if (!closing && !name.starts_with('!') && ++elements > limits.elements) return false;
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
    if (open_dicts.size() >= limits.depth) return false;
    open_dicts.push_back(dict);
  }
  return true;
}

std::uint64_t big_endian(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// What an object unfolds into: elements (itself and every element below it,
// a shared one once per use), the bytes of text and data they hold, and the
// containers on its deepest path.
struct Unfolded {
  std::uint64_t elements = 0, text = 0;
  std::size_t height = 0;
};

// A binary property list is a table of objects that refer to each other by
// index. Writers share an object wherever it is used more than once (Python's
// plistlib any dictionary or array used twice, CoreFoundation equal strings
// and numbers), and libplist makes a copy at every use, so what a file costs
// is the tree it unfolds into, which may be exponentially larger than the
// file. This measures that tree without building it: one pass, with a stack
// of its own, over the objects reachable from the root, working out each
// object's size once and adding it in at every use, so the check costs a
// step per reference in the file whatever the tree would cost.
bool binary_shape_ok(std::string_view bytes, const PlistLimits& limits) {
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
  // Sizes are kept in 32 bits: they never grow past the budgets.
  const std::uint64_t max_elements = std::min<std::uint64_t>(limits.elements, UINT32_MAX),
                      max_text = std::min<std::uint64_t>(limits.text_bytes, UINT32_MAX);
  const std::size_t max_depth = std::min<std::size_t>(limits.depth, UINT8_MAX - 1);
  // Writers put in only objects that are used, so a longer table unfolds
  // past the budget; refusing it here also bounds the check's own memory.
  if (objects > max_elements) return false;

  // A container's references (where they start and how many there are), or
  // the text and data a leaf makes libplist hold.
  struct Object {
    bool container = false;
    std::size_t at = 0;
    std::uint64_t count = 0;
    std::uint64_t text = 0;
  };
  const auto read_object = [&](std::uint64_t index, Object& out) -> bool {
    out = {};
    const std::uint64_t offset = big_endian(data + table + index * offset_size, offset_size);
    if (offset < header || offset >= body_end) return false;
    const unsigned marker = data[offset];
    const unsigned kind = marker >> 4;
    // 0x4 data, 0x5 ASCII, 0x6 UTF-16 and 0x7 UTF-8 text; 0xA array, 0xB
    // ordered set, 0xC set, 0xD dictionary (keys, then values). The other
    // kinds hold a number, a date or nothing in the object itself.
    if (kind < 0x4 || kind == 0x8 || kind == 0x9 || kind > 0xD) return true;
    std::size_t at = offset + 1;
    std::uint64_t count = marker & 0x0F;
    if (count == 0x0F) {
      if (at >= body_end || (data[at] >> 4) != 0x1) return false;
      const std::size_t width = std::size_t{1} << (data[at] & 0x0F);
      if (width > 8 || width > body_end - at - 1) return false;
      count = big_endian(data + at + 1, width);
      at += 1 + width;
    }
    if (kind <= 0x7) {
      // UTF-16 takes two bytes a unit here and up to three in the UTF-8
      // that libplist makes of it.
      const bool utf16 = kind == 0x6;
      if (count > (body_end - at) / (utf16 ? 2 : 1)) return false;
      out.text = utf16 ? count * 3 : count;
      return true;
    }
    if (kind == 0xD) {
      if (count > (body_end - at) / 2) return false;
      count *= 2;
    }
    if (count > (body_end - at) / ref_size) return false;
    out = {true, at, count, 0};
    return true;
  };

  // Per object: unseen, on the path being followed (met again there, it
  // holds itself), or measured, with what it unfolds into.
  enum : std::uint8_t { unseen, on_path, measured };
  struct Memo {
    std::uint32_t elements = 0, text = 0;
    std::uint8_t height = 0, state = unseen;
  };
  std::vector<Memo> memo(objects);
  struct Level {
    std::uint64_t index;
    Object object;
    std::uint64_t next = 0;
    Unfolded size{1, 0, 1};
  };
  std::vector<Level> path;
  Unfolded whole;
  // One more use of a measured object, inside the innermost level followed
  // (the root's use when there is none); false once past a budget. The
  // sums cannot overflow: each term is within a 32-bit budget.
  const auto add_use = [&](const Unfolded& used) {
    Unfolded& into = path.empty() ? whole : path.back().size;
    into.elements += used.elements;
    into.text += used.text;
    into.height = std::max(into.height, used.height + (path.empty() ? 0 : 1));
    return into.elements <= max_elements && into.text <= max_text && path.size() + used.height <= max_depth;
  };
  const auto visit = [&](std::uint64_t index) -> bool {
    if (index >= objects || memo[index].state == on_path) return false;
    if (memo[index].state == measured)
      return add_use({memo[index].elements, memo[index].text, memo[index].height});
    Object object;
    if (!read_object(index, object)) return false;
    if (!object.container || object.count == 0) {
      const Unfolded leaf{1, object.text, object.container ? 1u : 0u};
      if (leaf.text > max_text) return false;
      memo[index] = {1, static_cast<std::uint32_t>(leaf.text), static_cast<std::uint8_t>(leaf.height), measured};
      return add_use(leaf);
    }
    if (path.size() >= max_depth) return false;
    memo[index].state = on_path;
    path.push_back({index, object});
    return true;
  };

  if (!visit(root)) return false;
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next < level.object.count) {
      const std::uint64_t child = big_endian(data + level.object.at + level.next * ref_size, ref_size);
      ++level.next;
      if (!visit(child)) return false;
      continue;
    }
    const std::uint64_t index = level.index;
    const Unfolded done = level.size;
    path.pop_back();
    memo[index] = {static_cast<std::uint32_t>(done.elements), static_cast<std::uint32_t>(done.text),
                   static_cast<std::uint8_t>(done.height), measured};
    if (!add_use(done)) return false;
  }
  return true;
}

}  // namespace

bool plist_shape_ok(std::string_view bytes, const PlistLimits& limits) {
  if (plist_is_binary(bytes.data(), static_cast<std::uint32_t>(bytes.size())) != 0)
    return binary_shape_ok(bytes, limits);
  return xml_shape_ok(bytes, limits);
}

std::optional<PlistDoc> PlistDoc::parse(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > max_plist_bytes) return std::nullopt;
  // libplist builds and frees its tree recursively, and copies a shared
  // object at every use: a list nested deep enough runs any thread out of
  // stack, and one that unfolds far enough out of time and memory, so the
  // shape is checked first.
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
