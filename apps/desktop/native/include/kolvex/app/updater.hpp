#pragma once
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/app/config.hpp>
#include <kolvex/base/cpu_arch.hpp>

namespace kolvex::base {
struct CurlLibrary;
}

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

// Checks `message` against a signature given as base64 of a minisign .sig
// file: the key id must be `key`'s, the signature (over the message, or over
// its BLAKE2b-512 digest for the pre-hashed kind) and the signature of the
// trusted comment must both hold.
std::expected<void, std::string> verify_minisign(const MinisignKey& key, std::string_view message,
                                                 std::string_view signature_text);

// A program version "MAJOR.MINOR.PATCH" with an optional "-pre.release" and
// "+build" part (the build part does not count when comparing).
struct Version {
  std::vector<std::uint64_t> core;
  std::vector<std::string> pre;
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};
std::expected<Version, std::string> parse_version(std::string_view text);

// One version published in the update manifest.
struct UpdateInfo {
  std::string version;
  std::string url;        // where its package is
  std::string signature;  // base64 of the package's minisign .sig file
  std::string notes;
};

// What the update commands need of the updater.
class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // The newest published version when it is newer than this program's;
  // nothing when there is none.
  virtual std::expected<std::optional<UpdateInfo>, std::string> check() = 0;
  // The package of `update`, whole.
  virtual std::expected<std::string, std::string> download(const UpdateInfo& update) = 0;
  // Verifies the package's signature, then puts it in place of the running
  // program. Restarting is the caller's business.
  virtual std::expected<void, std::string> install(const UpdateInfo& update, std::string_view package) = 0;
};

// The manifest's platform entry for a Mac build of the given processor family.
constexpr std::string_view updater_target(CpuArch arch) {
  return arch == CpuArch::arm64 ? "darwin-aarch64" : "darwin-x86_64";
}

struct UpdaterOptions {
  // Plain http to 127.0.0.1, for a feed served by a test. The program never
  // sets it: the manifest and packages otherwise travel only over https.
  bool allow_loopback_http = false;
  // The manifest's platform entry this program installs.
  std::string target{updater_target(build_arch())};
  std::size_t max_manifest_bytes = 1u << 20;
  std::size_t max_package_bytes = std::size_t{1} << 30;
};

// The updater as registered at start: its manifest address and the key
// packages must be signed with. Registration fails, and the program does not
// start, when the configuration's updater entry is unusable.
class Updater final : public UpdateService {
 public:
  std::string endpoint;
  MinisignKey key;
  std::string current_version;
  UpdaterOptions options;

  static std::expected<Updater, std::string> from_config(const AppConfig& config, UpdaterOptions options = {});

  std::expected<std::optional<UpdateInfo>, std::string> check() override;
  std::expected<std::string, std::string> download(const UpdateInfo& update) override;
  std::expected<void, std::string> install(const UpdateInfo& update, std::string_view package) override;
};

// Reads the manifest: the update for `target` when its version is newer than
// `current`, else nothing.
std::expected<std::optional<UpdateInfo>, std::string> read_update_manifest(std::string_view text,
                                                                           std::string_view current,
                                                                           std::string_view target);

// Whether the updater may fetch `url`: https, or with the test option plain
// http to 127.0.0.1.
bool update_url_allowed(std::string_view url, const UpdaterOptions& options);

// Limits a libcurl download handle to https (with the test option also
// http) and its redirects to https: through the protocol names of libcurl
// 7.85 and later, else the older bit masks (macOS 13.0 has libcurl 7.84);
// a libcurl that takes neither gets an error, as it would follow any scheme.
std::expected<void, std::string> limit_update_protocols(const base::CurlLibrary& api, void* curl, bool allow_http);

// Puts a verified package in place of the running program (one file per
// platform; only macOS installs).
std::expected<void, std::string> install_verified_package(const UpdateInfo& update, std::string_view package);

}  // namespace kolvex::app
