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

  // Absent when the bytes are neither form or do not parse.
  static std::optional<PlistDoc> parse(std::string_view bytes);

  plist_t root() const { return root_; }

 private:
  plist_t root_ = nullptr;
};

// Property lists of other programs are read whole; larger files are left out
// rather than read into memory.
inline constexpr std::size_t max_plist_bytes = 32u << 20;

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
