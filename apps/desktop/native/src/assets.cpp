#include <kolvex/app/assets.hpp>

#include <brotli/decode.h>

namespace kolvex::app {
namespace {

bool plain_path(std::string_view p) {
  if (p.empty() || p.front() != '/') return false;
  for (char c : p)
    if (c == '?' || c == '#' || c == '%' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  // No empty, "." or ".." segment.
  std::size_t start = 1;
  while (start <= p.size()) {
    auto end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    auto seg = p.substr(start, end - start);
    if (seg == "." || seg == ".." || (seg.empty() && end != p.size())) return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> decompress(std::string_view data) {
  auto* dec = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!dec) return std::nullopt;
  std::string out;
  std::size_t avail_in = data.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  BrotliDecoderResult r;
  do {
    std::uint8_t buf[65536];
    std::size_t avail_out = sizeof buf;
    std::uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(dec, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(dec);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

}  // namespace

std::expected<std::string, AssetMiss> lookup_asset(std::span<const AssetRow> table, std::string_view request_path) {
  if (request_path == "/") request_path = "/index.html";
  if (!plain_path(request_path)) return std::unexpected(AssetMiss::not_found);
  for (const auto& row : table) {
    if (row.path != request_path) continue;
    auto bytes = decompress(row.brotli);
    if (!bytes) return std::unexpected(AssetMiss::corrupt);
    return std::move(*bytes);
  }
  return std::unexpected(AssetMiss::not_found);
}

std::string_view mime_type(std::string_view path) {
  auto dot = path.rfind('.');
  auto ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "ico") return "image/x-icon";
  if (ext == "wav") return "audio/wav";
  if (ext == "mp3") return "audio/mpeg";
  return "application/octet-stream";
}

}  // namespace kolvex::app
