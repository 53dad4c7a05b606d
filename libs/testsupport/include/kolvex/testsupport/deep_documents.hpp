#pragma once
// Documents nested far deeper than any real one, made on the spot rather
// than kept as large files: property lists in both forms and JSON text.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvex::testsupport {

// `levels` arrays (or dictionaries, each holding the next under the key
// "k", the innermost empty) nested in each other, as XML property-list text
// without the document's frame.
inline std::string nested_xml_value(std::size_t levels, bool dicts = false) {
  std::string out;
  out.reserve(levels * (dicts ? 25 : 15));
  for (std::size_t i = 0; i < levels; ++i) out += !dicts ? "<array>" : i + 1 < levels ? "<dict><key>k</key>" : "<dict>";
  for (std::size_t i = 0; i < levels; ++i) out += dicts ? "</dict>" : "</array>";
  return out;
}

// A whole XML property list around `body`, the text of one value.
inline std::string xml_plist(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n" +
         std::string(body) + "\n</plist>\n";
}

// Writes the binary form object by object, with four-byte offsets and
// references of the width given (four bytes unless told) whatever the size,
// so that objects can refer to any other, themselves and later ones
// included. Writers use one-byte references where there are few objects.
class BinaryPlist {
 public:
  using Ref = std::uint32_t;

  explicit BinaryPlist(unsigned ref_size = 4) : ref_size_(ref_size) {}

  // The reference the next object made will have.
  Ref next() const { return static_cast<Ref>(offsets_.size()); }

  Ref string(std::string_view ascii) {
    begin();
    head(0x50, ascii.size());
    body_ += ascii;
    return next() - 1;
  }
  Ref utf16(std::u16string_view text) {
    begin();
    head(0x60, text.size());
    for (char16_t unit : text) put(unit, 2);
    return next() - 1;
  }
  Ref integer(std::uint8_t v) {
    begin();
    body_.push_back('\x10');
    body_.push_back(static_cast<char>(v));
    return next() - 1;
  }
  Ref boolean(bool v) {
    begin();
    body_.push_back(v ? '\x09' : '\x08');
    return next() - 1;
  }
  Ref array(const std::vector<Ref>& items) {
    begin();
    head(0xA0, items.size());
    for (Ref r : items) put(r, ref_size_);
    return next() - 1;
  }
  // An array holding `item` `times` over.
  Ref repeated(Ref item, std::size_t times) {
    begin();
    head(0xA0, times);
    for (std::size_t i = 0; i < times; ++i) put(item, ref_size_);
    return next() - 1;
  }
  Ref dict(const std::vector<std::pair<Ref, Ref>>& entries) {
    begin();
    head(0xD0, entries.size());
    for (const auto& e : entries) put(e.first, ref_size_);
    for (const auto& e : entries) put(e.second, ref_size_);
    return next() - 1;
  }

  // `levels` arrays (or dictionaries under the key "k") nested in each
  // other; the outermost one's reference.
  Ref nested(std::size_t levels, bool dicts = false) {
    const Ref key = dicts ? string("k") : 0;
    Ref inner = dicts ? dict({}) : array({});
    for (std::size_t i = 1; i < levels; ++i) inner = dicts ? dict({{key, inner}}) : array({inner});
    return inner;
  }

  std::string bytes(Ref root) const {
    std::string out = "bplist00";
    std::vector<std::uint64_t> at;
    at.reserve(offsets_.size());
    for (auto o : offsets_) at.push_back(o + out.size());
    out += body_;
    const std::uint64_t table = out.size();
    for (auto o : at) append(out, o, 4);
    out.append(6, '\0');
    out.push_back('\x04');  // offset size
    out.push_back(static_cast<char>(ref_size_));
    append(out, offsets_.size(), 8);
    append(out, root, 8);
    append(out, table, 8);
    return out;
  }

 private:
  static void append(std::string& out, std::uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void begin() { offsets_.push_back(body_.size()); }
  void put(std::uint64_t v, unsigned n) { append(body_, v, n); }
  void head(unsigned char kind, std::size_t count) {
    if (count < 15) {
      body_.push_back(static_cast<char>(kind | count));
      return;
    }
    body_.push_back(static_cast<char>(kind | 0x0F));
    body_.push_back('\x12');  // a four-byte integer follows
    put(count, 4);
  }

  unsigned ref_size_;
  std::string body_;
  std::vector<std::uint64_t> offsets_;
};

// `levels` JSON arrays (or objects under the key "k") nested in each other.
inline std::string nested_json(std::size_t levels, bool objects = false) {
  std::string out;
  out.reserve(levels * (objects ? 6 : 2) + 1);
  for (std::size_t i = 0; i < levels; ++i) out += objects ? "{\"k\":" : "[";
  out += "1";
  out.append(levels, objects ? '}' : ']');
  return out;
}

}  // namespace kolvex::testsupport
