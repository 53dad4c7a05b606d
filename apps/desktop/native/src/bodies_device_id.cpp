// The device id: a salted hash of the hardware UUID.
#include <array>
#include <string_view>

#include <sodium.h>

#include <kolvex/core/unicode.hpp>
#include <kolvex/platform/runners.hpp>

#include "system_frame.hpp"

namespace kolvex::app::bodies {

namespace {

using system::ordered_json;

// Salts the hardware UUID so the id the web API sees cannot be matched with
// the UUID itself. Changing it changes every computer's id, which the web API
// would then see as a new device: it must stay as it is.
constexpr std::string_view device_id_prefix = "kolvex-device-v1:";
static_assert(device_id_prefix.size() == 17);

// Shorter than this is not a hardware UUID; hashing it would give many
// computers one shared id.
constexpr std::size_t shortest_uuid = 32;

// The id of the computer with this hardware UUID, or nothing when the text
// is not a UUID.
std::optional<std::string> device_id_of(std::string_view hardware_uuid) {
  if (sodium_init() < 0) return std::nullopt;
  const std::string uuid = core::to_lower_full(platform::trim_unicode(hardware_uuid));
  if (core::char_count(uuid) < shortest_uuid) return std::nullopt;
  std::string text(device_id_prefix);
  text += uuid;
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

}  // namespace

// Only the hash leaves the program, never the UUID.
Answer device_id(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  auto uuid = (*host)->hardware_uuid();
  if (!uuid) return ordered_json(nullptr);
  auto id = device_id_of(*uuid);
  return id ? ordered_json(*id) : ordered_json(nullptr);
}

}  // namespace kolvex::app::bodies
