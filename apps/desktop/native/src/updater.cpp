#include <kolvex/app/updater.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <sodium.h>

#include <kolvex/base/curl_library.hpp>
#include <kolvex/base/lines.hpp>
#include <kolvex/base/strict_json.hpp>

namespace kolvex::app {
namespace {

std::expected<std::string, std::string> from_base64(std::string_view text) {
  if (sodium_init() < 0) return std::unexpected(std::string("the cryptography library could not start"));
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(std::string("not base64"));
  out.resize(len);
  return out;
}

// Splits a minisign file into its lines; a final line break and carriage
// returns at the line ends do not count.
std::vector<std::string_view> lines_of(std::string_view text) {
  auto out = text_lines(text);
  if (!out.empty() && out.back().ends_with('\r')) out.back().remove_suffix(1);
  return out;
}

const auto* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_public_key(std::string_view text) {
  auto fail = [](std::string why) {
    return std::unexpected("the updater's public key is not a minisign public key: " + why);
  };
  auto file = from_base64(text);
  if (!file) return fail(file.error());
  // Line one is the comment, line two the key; a final newline is optional.
  std::string_view f = *file;
  auto nl = f.find('\n');
  if (nl == std::string_view::npos || !f.starts_with("untrusted comment:")) return fail("no comment line");
  auto line = f.substr(nl + 1);
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto raw = from_base64(line);
  if (!raw) return fail("the key line is " + raw.error());
  if (raw->size() != 42 || !raw->starts_with("Ed")) return fail("the key line is not an Ed25519 key");
  MinisignKey key;
  std::copy_n(raw->begin() + 2, 8, key.id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<void, std::string> verify_minisign(const MinisignKey& key, std::string_view message,
                                                 std::string_view signature_text) {
  auto fail = [](std::string_view why) {
    return std::unexpected(fmt::format("the update package's signature is not valid: {}", why));
  };
  auto file = from_base64(signature_text);
  if (!file) return fail("the signature is not base64");
  auto lines = lines_of(*file);
  constexpr std::string_view trusted = "trusted comment: ";
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(trusted))
    return fail("the signature is not a minisign signature");
  auto sig = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return fail("the signature is not a minisign signature");
  bool prehashed = sig->starts_with("ED");
  if (!prehashed && !sig->starts_with("Ed")) return fail("unknown signature algorithm");
  if (!std::equal(key.id.begin(), key.id.end(), bytes_of(*sig) + 2))
    return fail("it was made with another key than the program's");

  const unsigned char* signature = bytes_of(*sig) + 10;
  int ok;
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), bytes_of(message), message.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.key.data());
  } else {
    ok = crypto_sign_verify_detached(signature, bytes_of(message), message.size(), key.key.data());
  }
  if (ok != 0) return fail("the package does not match its signature");

  // The trusted comment is signed together with the signature, so neither
  // can be swapped for another file's.
  std::string signed_comment(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  signed_comment += lines[2].substr(trusted.size());
  if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(signed_comment), signed_comment.size(),
                                  key.key.data()) != 0)
    return fail("the trusted comment does not match its signature");
  return {};
}

// ---- versions ----

std::strong_ordering Version::operator<=>(const Version& other) const {
  auto n = std::max(core.size(), other.core.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto a = i < core.size() ? core[i] : 0;
    auto b = i < other.core.size() ? other.core[i] : 0;
    if (a != b) return a <=> b;
  }
  // A pre-release comes before its release.
  if (pre.empty() && other.pre.empty()) return std::strong_ordering::equal;
  if (pre.empty()) return std::strong_ordering::greater;
  if (other.pre.empty()) return std::strong_ordering::less;
  auto numeric = [](const std::string& t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  for (std::size_t i = 0; i < std::min(pre.size(), other.pre.size()); ++i) {
    const auto& a = pre[i];
    const auto& b = other.pre[i];
    bool na = numeric(a), nb = numeric(b);
    if (na && nb) {
      if (a.size() != b.size()) return a.size() <=> b.size();
      if (auto c = a.compare(b); c != 0) return c <=> 0;
    } else if (na != nb) {
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a.compare(b); c != 0) {
      return c <=> 0;
    }
  }
  return pre.size() <=> other.pre.size();
}

std::expected<Version, std::string> parse_version(std::string_view text) {
  auto bad = [&] { return std::unexpected(fmt::format("not a version: \"{}\"", text)); };
  std::string_view s = text;
  if (s.starts_with('v')) s.remove_prefix(1);
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  std::string_view pre;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    pre = s.substr(dash + 1);
    s = s.substr(0, dash);
    if (pre.empty()) return bad();
  }
  Version v;
  while (true) {
    auto dot = s.find('.');
    auto part = s.substr(0, dot);
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (part.empty() || ec != std::errc() || p != part.data() + part.size()) return bad();
    v.core.push_back(n);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  if (v.core.size() > 4) return bad();
  while (!pre.empty()) {
    auto dot = pre.find('.');
    auto part = pre.substr(0, dot);
    if (part.empty()) return bad();
    v.pre.emplace_back(part);
    if (dot == std::string_view::npos) break;
    pre.remove_prefix(dot + 1);
  }
  return v;
}

// ---- manifest ----

std::expected<std::optional<UpdateInfo>, std::string> read_update_manifest(std::string_view text,
                                                                           std::string_view current,
                                                                           std::string_view target) {
  auto bad = [](std::string_view why) {
    return std::unexpected(fmt::format("the update manifest is not valid: {}", why));
  };
  auto doc = parse_strict(text);
  if (!doc) return bad(doc.error());
  if (!doc->is_object()) return bad("it is not an object");
  auto version = doc->find("version");
  if (version == doc->end() || !version->is_string()) return bad("it names no version");
  auto published = parse_version(version->get_ref<const std::string&>());
  if (!published) return bad(published.error());
  auto mine = parse_version(current);
  if (!mine) return std::unexpected(mine.error());
  if (*published <= *mine) return std::nullopt;

  UpdateInfo info;
  info.version = version->get<std::string>();
  if (auto notes = doc->find("notes"); notes != doc->end() && notes->is_string()) info.notes = notes->get<std::string>();
  auto platforms = doc->find("platforms");
  if (platforms == doc->end() || !platforms->is_object()) return bad("it lists no platforms");
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object())
    return std::unexpected(fmt::format("version {} has no package for this computer ({})", info.version, target));
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string())
    return bad(fmt::format("the {} entry needs a url and a signature", target));
  info.url = url->get<std::string>();
  info.signature = signature->get<std::string>();
  return info;
}

// ---- transfer ----

namespace {

struct CurlUrl {
  const base::CurlLibrary& api;
  CURLU* h = api.url();
  ~CurlUrl() { api.url_cleanup(h); }
  std::optional<std::string> part(CURLUPart which) const {
    char* out = nullptr;
    if (api.url_get(h, which, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    api.free(out);
    return s;
  }
};

// Plain https addresses such as the built-in endpoint: scheme, a host of
// letters, digits, dots and hyphens, an optional port, then a path of
// printable characters. They are read without libcurl, so checking the
// endpoint at start does not load it; anything else goes to its parser.
bool plain_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme)) return false;
  auto rest = url.substr(scheme.size());
  auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  auto colon = authority.find(':');
  auto host = authority.substr(0, colon);
  auto is_host = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; };
  if (host.empty() || host.front() == '.' || host.front() == '-' || !std::ranges::all_of(host, is_host)) return false;
  if (colon != std::string_view::npos) {
    auto port = authority.substr(colon + 1);
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (port.empty() || port.size() > 5 || !std::ranges::all_of(port, is_digit)) return false;
  }
  if (end == std::string_view::npos) return true;
  constexpr std::string_view unsafe = " \\\"<>^`{|}";
  return std::ranges::all_of(rest.substr(end), [&](char c) {
    return c > 0x20 && c < 0x7f && unsafe.find(c) == std::string_view::npos;
  });
}

struct Sink {
  std::string data;
  std::size_t limit = 0;
  bool too_big = false;
};

std::size_t on_data(char* ptr, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  auto len = size * n;
  if (sink->data.size() + len > sink->limit) {
    sink->too_big = true;
    return 0;  // ends the transfer
  }
  try {
    sink->data.append(ptr, len);
  } catch (...) {
    return 0;
  }
  return len;
}

std::expected<std::string, std::string> fetch(const std::string& url, std::size_t limit,
                                              const UpdaterOptions& options, std::string_view agent,
                                              std::string_view what) {
  if (!update_url_allowed(url, options))
    return std::unexpected(fmt::format("the {} address is not a secure (https) address: {}", what, url));
  auto lib = base::curl_library();
  if (!lib) return std::unexpected(fmt::format("could not download the {}: {}", what, lib.error()));
  const auto& api = **lib;
  std::unique_ptr<CURL, decltype(api.easy_cleanup)> curl(api.easy_init(), api.easy_cleanup);
  if (!curl) return std::unexpected(std::string("could not start a download"));
  Sink sink;
  sink.limit = limit;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  std::string agent_text(agent);
  api.easy_setopt(c, CURLOPT_URL, url.c_str());
  if (auto limited = limit_update_protocols(api, c, options.allow_loopback_http); !limited)
    return std::unexpected(fmt::format("could not download the {}: {}", what, limited.error()));
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer ends after a minute without progress.
  api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  api.easy_setopt(c, CURLOPT_USERAGENT, agent_text.c_str());
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  auto rc = api.easy_perform(c);
  if (sink.too_big) return std::unexpected(fmt::format("the {} is larger than {} bytes", what, limit));
  if (rc != CURLE_OK)
    return std::unexpected(fmt::format("could not download the {}: {}", what, *error ? error : api.easy_strerror(rc)));
  long status = 0;
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return std::unexpected(fmt::format("the update server answered HTTP {} for the {}", status, what));
  return std::move(sink.data);
}

}  // namespace

std::expected<void, std::string> limit_update_protocols(const base::CurlLibrary& api, void* curl, bool allow_http) {
  CURL* c = curl;
  if (api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, allow_http ? "http,https" : "https") == CURLE_OK &&
      api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK)
    return {};
  // The names' predecessors, deprecated since but still taken.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const long allowed = allow_http ? (CURLPROTO_HTTP | CURLPROTO_HTTPS) : CURLPROTO_HTTPS;
  if (api.easy_setopt(c, CURLOPT_PROTOCOLS, allowed) == CURLE_OK &&
      api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS)) == CURLE_OK)
    return {};
#pragma GCC diagnostic pop
  return std::unexpected(std::string("this system's libcurl cannot be limited to secure (https) downloads"));
}

bool update_url_allowed(std::string_view url, const UpdaterOptions& options) {
  if (plain_https_url(url)) return true;
  auto lib = base::curl_library();
  if (!lib) return false;
  CurlUrl u{**lib};
  std::string text(url);
  if (!u.h || u.api.url_set(u.h, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  auto scheme = u.part(CURLUPART_SCHEME);
  auto host = u.part(CURLUPART_HOST);
  if (!scheme || !host || host->empty() || u.part(CURLUPART_USER)) return false;
  if (*scheme == "https") return true;
  return options.allow_loopback_http && *scheme == "http" && *host == "127.0.0.1";
}

std::expected<Updater, std::string> Updater::from_config(const AppConfig& config, UpdaterOptions options) {
  auto settings = config.updater();
  if (!settings) return std::unexpected(std::string("the updater's settings need an endpoint and a public key"));
  // Packages are verified by signature, but the manifest still travels only
  // over an encrypted connection.
  if (!update_url_allowed(settings->endpoint, options))
    return std::unexpected("the updater's endpoint must use https: " + settings->endpoint);
  auto key = parse_minisign_public_key(settings->pubkey);
  if (!key) return std::unexpected(key.error());
  if (auto v = parse_version(config.version); !v) return std::unexpected("the program's " + v.error());
  Updater u;
  u.endpoint = settings->endpoint;
  u.key = *key;
  u.current_version = config.version;
  u.options = std::move(options);
  return u;
}

std::expected<std::optional<UpdateInfo>, std::string> Updater::check() {
  auto text = fetch(endpoint, options.max_manifest_bytes, options, "Kolvex/" + current_version, "update manifest");
  if (!text) return std::unexpected(text.error());
  return read_update_manifest(*text, current_version, options.target);
}

std::expected<std::string, std::string> Updater::download(const UpdateInfo& update) {
  return fetch(update.url, options.max_package_bytes, options, "Kolvex/" + current_version, "update package");
}

std::expected<void, std::string> Updater::install(const UpdateInfo& update, std::string_view package) {
  if (auto ok = verify_minisign(key, package, update.signature); !ok) return ok;
  return install_verified_package(update, package);
}

}  // namespace kolvex::app
