#include <kolvex/voice/models.hpp>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <openssl/evp.h>

#include <kolvex/base/foreign_file.hpp>

namespace kolvex::voice {

namespace fs = std::filesystem;

std::string_view kind_name(ModelKind k) { return k == ModelKind::Turbo ? "turbo" : "small"; }
std::string_view kind_log_name(ModelKind k) { return k == ModelKind::Turbo ? "Turbo" : "Small"; }

std::optional<ModelKind> parse_kind(std::string_view name) {
  if (name == "turbo") return ModelKind::Turbo;
  if (name == "small") return ModelKind::Small;
  return std::nullopt;
}

ModelTable default_model_table(std::string_view repository) {
  std::string base(repository);
  if (!base.empty() && base.back() != '/') base.push_back('/');
  base += "resolve/main/";
  // The repository's published digests for these exact files. Should the
  // repository replace a file, the new one fails the check and is refused.
  return {{
      {"ggml-large-v3-turbo-q5_0.bin", base + "ggml-large-v3-turbo-q5_0.bin", 574'041'195,
       "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2"},
      {"ggml-small-q5_1.bin", base + "ggml-small-q5_1.bin", 190'085'487,
       "ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb"},
  }};
}

fs::path voice_dir(const fs::path& data_dir) { return data_dir / "voice"; }

fs::path model_path(const ModelTable& t, ModelKind k, const fs::path& data_dir) {
  return voice_dir(data_dir) / row(t, k).file;
}

fs::path part_path(const ModelTable& t, ModelKind k, const fs::path& data_dir) {
  return voice_dir(data_dir) / (row(t, k).file + ".part");
}

fs::path slow_marker(const fs::path& data_dir) { return voice_dir(data_dir) / "slow"; }

std::optional<ModelKind> installed_model(const ModelTable& t, const fs::path& data_dir) {
  for (ModelKind k : {ModelKind::Turbo, ModelKind::Small}) {
    std::error_code ec;
    const auto p = model_path(t, k, data_dir);
    if (fs::is_regular_file(p, ec) && fs::file_size(p, ec) == row(t, k).size && !ec) return k;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> sha256_file(const fs::path& path) {
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(opened.error().text);
  const int fd = *opened;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // OpenSSL rather than libsodium here: it uses the processor's SHA
  // instructions, which makes checking a 574 MB model several times quicker.
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(std::string("the digest is not available"));
  }
  std::vector<char> block(1 << 20);
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::string("read error"));
    if (got == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(got));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &n) != 1) return std::unexpected(std::string("the digest failed"));
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

bool verify_model_file(const fs::path& path, const ModelFile& expected) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // The size is checked first, so a short file is never read through.
  if (ec || size != expected.size) return false;
  auto digest = sha256_file(path);
  return digest && *digest == expected.sha256;
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace kolvex::voice
