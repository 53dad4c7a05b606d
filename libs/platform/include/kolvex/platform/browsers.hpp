#pragma once
// Reading the web browsers' own files: Chromium-family profiles (Chrome,
// Edge, Brave, Opera), Firefox profiles and Safari's extensions. Foreign data
// never makes a reader fail: what is missing, too large or malformed is left
// out.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/platform/command_runner.hpp>
#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>
#include <kolvex/platform/system_paths.hpp>

struct sqlite3;

namespace kolvex::platform {

namespace fs = std::filesystem;

// Foreign JSON documents are read up to this size.
inline constexpr std::uintmax_t kForeignFileLimit = 0x2000000;

// A JSON document of at most kForeignFileLimit bytes of valid UTF-8; nothing
// for a missing, oversized, undecodable or malformed file.
std::optional<nlohmann::json> read_preferences(const fs::path& file);

// As read_preferences, for an extension's own manifest.json and
// messages.json, which Chromium reads with // and /* */ comments allowed.
std::optional<nlohmann::json> read_extension_json(const fs::path& file);

// ---------------------------------------------------------------- Chromium family

// The data folders of Chrome, Edge, Brave and Opera under `home` (a folder
// as the file system sees it), in that order.
std::vector<std::pair<Browser, fs::path>> chromium_user_data_dirs(const fs::path& home);

// "Default" or "Profile " followed by one or more ASCII digits.
bool chromium_profile_name(std::string_view name);

// The folder of a Chromium profile ("." for the data folder itself) when it
// holds a regular file "Preferences".
std::optional<fs::path> chromium_profile_dir(
    const std::vector<std::pair<Browser, fs::path>>& data_dirs, Browser browser,
    std::string_view name);

// The newest-named version folder of an installed extension (byte order of
// the names, not version order).
std::optional<fs::path> extension_version_dir(const fs::path& profile_dir, std::string_view id);

// One extension from its identifier and settings; nothing when it is not
// listed (built in, put there by policy, malformed). `paths` maps the folder
// of an extension loaded unpacked; without it such an extension is read only
// from a manifest kept in its settings.
std::optional<Extension> chromium_extension(const fs::path& profile_dir, std::string_view id,
                                            const nlohmann::json& settings,
                                            const SystemPaths* paths = nullptr);

// The lower-case host of the default search address, if any.
std::optional<std::string> chromium_search_host(const nlohmann::json& preferences);

// The allowed notification exception keys, ascending.
std::vector<std::string> chromium_notify_sites(const nlohmann::json& preferences);

std::optional<BrowserProfile> read_chromium_profile(Browser browser, const fs::path& dir,
                                                    std::string name, const SystemPaths* paths = nullptr);

std::vector<BrowserProfile> read_chromium_profiles(const fs::path& home, const SystemPaths* paths = nullptr);

// ---------------------------------------------------------------- Firefox

fs::path firefox_profiles_dir(const fs::path& home);

// 1 to 100 bytes of ASCII letters, digits, blank, '-', '.', '_', not
// beginning with '.'.
bool valid_firefox_profile_name(std::string_view name);

// The profile folder when the name is valid and it holds "permissions.sqlite";
// NotFound with the name otherwise.
HostResult<fs::path> firefox_profile_dir(const fs::path& profiles_dir, std::string_view name);

// An open permissions.sqlite; closes on destruction.
class PermissionsDb {
 public:
  PermissionsDb() = default;
  explicit PermissionsDb(sqlite3* db) : db_(db) {}
  PermissionsDb(PermissionsDb&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  PermissionsDb& operator=(PermissionsDb&& o) noexcept;
  PermissionsDb(const PermissionsDb&) = delete;
  PermissionsDb& operator=(const PermissionsDb&) = delete;
  ~PermissionsDb();
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Opens profile/permissions.sqlite (never creating it) with a 2,000 ms busy
// timeout; the database's error text on failure.
std::expected<PermissionsDb, std::string> open_permissions_db(const fs::path& profile_dir,
                                                              bool writable);

// The allowed notification origins of a profile, ascending; empty on any
// failure.
std::vector<std::string> firefox_notify_sites(const fs::path& profile_dir);

// One add-on of extensions.json's "addons"; nothing when it is not an
// extension the owner's profile installed.
std::optional<Extension> firefox_addon(const nlohmann::json& addon);

// The add-ons of an extensions.json file (read below kForeignFileLimit).
std::vector<Extension> firefox_extensions(const fs::path& file);

std::vector<BrowserProfile> read_firefox_profiles(const fs::path& home);

// ---------------------------------------------------------------- Safari

// One extension as the plug-in registry lists it.
struct PluginEntry {
  std::string id;
  std::string path;
  std::string name;
  std::optional<std::string> parent_bundle;
  bool disabled = false;
  bool operator==(const PluginEntry&) const = default;
};

// The output of `pluginkit -mAvvv -p <point>`: entries in listed order, those
// without a path left out.
std::vector<PluginEntry> parse_pluginkit(std::string_view output);

// True when a manifest grants access to all sites (Chromium/Safari patterns).
bool manifest_all_sites(const nlohmann::json& manifest);

// The single Safari entry. `home` is the logical home folder, absent when it
// cannot be found (the entry is then limited).
BrowserProfile read_safari(const CommandRunner& runner, const SystemPaths& paths,
                           const std::optional<std::string>& home);

// ---------------------------------------------------------------- all browsers

// Every profile: Chromium family, Firefox (by folder name), then Safari.
HostResult<std::vector<BrowserProfile>> read_browser_profiles(const CommandRunner& runner,
                                                              const SystemPaths& paths);

// The browsers whose process runs, in Browser order.
std::vector<Browser> read_open_browsers(const CommandRunner& runner, const SystemPaths& paths);

// A stored notification site we accept: at most 300 bytes, holds "://", no
// control character.
bool valid_site(std::string_view site);

}  // namespace kolvex::platform
