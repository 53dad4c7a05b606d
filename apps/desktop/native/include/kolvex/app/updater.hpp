#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <kolvex/app/config.hpp>

namespace kolvex::app {

// A minisign public key: the key id and the Ed25519 key that signs the
// program's update packages.
struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the configuration's key text: base64 of a minisign .pub file (an
// "untrusted comment:" line, then base64 of "Ed", the id and the key).
std::expected<MinisignKey, std::string> parse_minisign_public_key(std::string_view text);

// The updater as registered at start: its manifest address and the key
// packages must be signed with. Registration fails, and the program does not
// start, when the configuration's updater entry is unusable.
struct Updater {
  std::string endpoint;
  MinisignKey key;

  static std::expected<Updater, std::string> from_config(const AppConfig& config);
};

}  // namespace kolvex::app
