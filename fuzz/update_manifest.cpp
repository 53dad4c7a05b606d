// What the update server sends: the manifest, and a package's signature
// checked against a fixed key (parts: manifest, signature, package).
#include <kolvex/app/updater.hpp>

#include "fuzz_util.hpp"

namespace {

// Key id 01..08; the key bytes are 00..1f, a key nothing is signed with.
constexpr std::string_view kKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDEwMjAzMDQwNTA2MDcwOApSV1FCQWdNRUJRWUhDQUFCQWdNRUJRWUhD"
    "QWtLQ3d3TkRnOFFFUklURkJVV0Z4Z1pHaHNjSFI0Zgo=";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kolvex::app;
  namespace fz = kolvex::fuzz;
  auto parts = fz::split_parts(fz::as_text(data, size), 3);
  (void)read_update_manifest(parts[0], "1.2.3", "darwin-x86_64");
  (void)parse_version(parts[0]);
  (void)parse_minisign_public_key(parts[0]);
  static const auto key = parse_minisign_public_key(kKey);
  if (key && parts.size() > 1) (void)verify_minisign(*key, parts.size() > 2 ? parts[2] : "", parts[1]);
  return 0;
}
