#pragma once
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kolvex::app {

// One embedded web asset: its absolute path and its brotli-compressed bytes.
struct AssetRow {
  std::string_view path;
  std::string_view brotli;
};

// The table compiled into the program.
std::span<const AssetRow> asset_table();

// What a lookup gives: the decompressed bytes, nothing for an unknown path,
// or an error for a row that does not decompress.
enum class AssetMiss { not_found, corrupt };

// The asset for a request path as the page asks for it ("/", "/index.html",
// "/assets/x.js"). Paths with a query, a fragment, percent escapes, dot
// segments or backslashes are not found: the table only holds plain paths.
std::expected<std::string, AssetMiss> lookup_asset(std::span<const AssetRow> table, std::string_view request_path);
inline std::expected<std::string, AssetMiss> lookup_asset(std::string_view request_path) {
  return lookup_asset(asset_table(), request_path);
}

// The MIME type served for a path, by its extension.
std::string_view mime_type(std::string_view path);

}  // namespace kolvex::app
