#include <kolvex/app/updater.hpp>

#include <algorithm>
#include <vector>

#include <sodium.h>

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

std::expected<Updater, std::string> Updater::from_config(const AppConfig& config) {
  auto settings = config.updater();
  if (!settings) return std::unexpected(std::string("the updater's settings need an endpoint and a public key"));
  // Packages are verified by signature, but the manifest still travels only
  // over an encrypted connection.
  if (!settings->endpoint.starts_with("https://"))
    return std::unexpected("the updater's endpoint must use https: " + settings->endpoint);
  auto key = parse_minisign_public_key(settings->pubkey);
  if (!key) return std::unexpected(key.error());
  return Updater{settings->endpoint, *key};
}

}  // namespace kolvex::app
