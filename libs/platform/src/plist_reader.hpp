#pragma once
// A thin owner of a parsed property list (XML or binary) and typed readers
// for its nodes. A node of another type than asked reads as absent, which is
// how foreign data with surprising types is left out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <plist/plist.h>

namespace kolvex::platform {

class PlistDoc {
 public:
  PlistDoc() = default;
  PlistDoc(const PlistDoc&) = delete;
  PlistDoc& operator=(const PlistDoc&) = delete;
  PlistDoc(PlistDoc&& other) noexcept : root_(other.root_) { other.root_ = nullptr; }
  PlistDoc& operator=(PlistDoc&& other) noexcept {
    std::swap(root_, other.root_);
    return *this;
  }
  ~PlistDoc() {
    if (root_ != nullptr) plist_free(root_);
  }

  // Absent when the bytes are neither form, do not parse, or fail
  // `plist_shape_ok`.
  static std::optional<PlistDoc> parse(std::string_view bytes);

  plist_t root() const { return root_; }

 private:
  plist_t root_ = nullptr;
};

// How deep arrays and dictionaries may nest in a property list from outside.
// libplist recurses once per level when it frees a tree, and when it parses
// the binary form (and the XML form in some versions); about 150 bytes of
// stack a level in all, so this cap keeps a property list within some 15 KB
// of even a 512 KB thread stack. Real property lists nest a few levels; the
// deepest tool output (system_profiler's USB tree) some twenty.
inline constexpr std::size_t max_plist_depth = 100;

// Property lists of other programs are read whole; larger files are left out
// rather than read into memory.
inline constexpr std::size_t max_plist_bytes = 32u << 20;

// How many elements (keys included) a property list from outside may make,
// counting an object a binary list shares once per use, as libplist copies
// it. The largest real one is the install history: a decade of a Mac's
// updates, some 7,000 entries in 3 MB of XML, makes about 100,000; one of
// the same shape at the full size limit about 1.06 million. libplist takes
// about 100 bytes an element, so a file at the budget costs it some 120 MB
// and a second of an idle machine, with the text below on top.
inline constexpr std::uint64_t max_plist_elements = 1'250'000;

// How many bytes of text and data the elements may hold in all, a shared
// one once per use. A list that holds each once holds no more than its own
// size, UTF-16 text aside: libplist sets aside three bytes of UTF-8 for each
// two-byte unit, so a file of over 21 MB of UTF-16 text is left out too (no
// real one comes near).
inline constexpr std::uint64_t max_plist_text_bytes = max_plist_bytes;

struct PlistLimits {
  std::size_t depth = max_plist_depth;
  std::uint64_t elements = max_plist_elements;
  std::uint64_t text_bytes = max_plist_text_bytes;
};

// Whether libplist may be given `bytes`: arrays and dictionaries nest no
// deeper than the limits allow, and the tree libplist would build (a binary
// list's shared objects copied at every use) stays within their element
// and text budgets; a binary list must not refer back into itself. Checked
// without recursion, before libplist builds anything, in time linear in the
// file's size. Bytes that are neither form pass, for libplist to refuse.
bool plist_shape_ok(std::string_view bytes, const PlistLimits& limits = {});

// The file's bytes, or absent when it cannot be opened, is not a regular
// file, cannot be read or is larger than `limit`. `error` receives the
// system's text when given.
std::optional<std::string> read_file_limited(const std::string& host_path, std::size_t limit,
                                             std::string* error = nullptr);

bool plist_is_dict(plist_t node);
bool plist_is_array(plist_t node);
// The value under `key` of a dictionary node; null for other nodes.
plist_t plist_at(plist_t dict, const char* key);
std::optional<std::string> plist_text(plist_t node);
std::optional<bool> plist_flag(plist_t node);
// A date as seconds since the Unix epoch.
std::optional<std::int64_t> plist_unix_date(plist_t node);

}  // namespace kolvex::platform
