#include <kolvex/platform/browsers.hpp>
#include <kolvex/platform/mac_host.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include <kolvex/base/state_file.hpp>
#include <kolvex/base/strict_json.hpp>
#include <kolvex/platform/runners.hpp>

#include "browser_util.hpp"

namespace kolvex::platform {
namespace {

using nlohmann::json;

// Chrome Web Store and Microsoft Edge add-ons update services (host and path).
constexpr std::string_view kChromeStoreUpdate = "clients2.google.com/service/update2/crx";
constexpr std::string_view kEdgeStoreUpdate = "edge.microsoft.com/extensionwebstorebase";
constexpr std::string_view kMozillaAddons = "https://addons.mozilla.org/";
// Where Mozilla's add-on site serves its downloads; add-ons installed from
// the site record this address as their source.
constexpr std::string_view kMozillaAddonsDownloads = "https://addons.cdn.mozilla.net/";

constexpr std::array<std::string_view, 4> kFirefoxAllSites = {"*://*/*", "<all_urls>",
                                                               "http://*/*", "https://*/*"};

bool is_true(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// A signed 64-bit integer member; nothing for floats, other types and
// integers beyond that range.
std::optional<std::int64_t> int_member(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  return json_i64(*it);
}

const std::string* string_member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

const json* at_pointer(const json& doc, const char* pointer) {
  const json* cur = &doc;
  std::string_view rest(pointer);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the '/'
    auto slash = rest.find('/');
    std::string key(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(key);
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// `folder` is where the extension's files are: its newest version folder, or
// the folder it was loaded from unpacked.
std::string localised_name(const std::optional<fs::path>& folder, std::string_view id,
                           const json& manifest, const std::string& name) {
  if (name.size() < 8 || !name.starts_with("__MSG_") || !name.ends_with("__")) return name;
  std::string_view key = std::string_view(name).substr(6, name.size() - 8);
  if (!folder) return std::string(id);
  const std::string* locale = string_member(manifest, "default_locale");
  const std::string locale_name = locale ? *locale : std::string("en");
  // The locale names one folder inside the extension's own; a manifest must
  // not send the reader anywhere else.
  if (locale_name.empty() || locale_name == "." || locale_name == ".." ||
      locale_name.find('/') != std::string::npos || has_control_char(locale_name))
    return std::string(id);
  auto messages = read_extension_json(*folder / "_locales" / locale_name / "messages.json");
  if (!messages || !messages->is_object() || messages->empty()) return std::string(id);
  for (const auto& [k, v] : messages->items()) {
    if (!ascii_iequal(k, key)) continue;
    const std::string* message = string_member(v, "message");
    return message ? *message : std::string(id);
  }
  return std::string(id);
}

void gather_strings(const json& obj, const char* key, std::vector<std::string_view>& out) {
  if (!obj.is_object()) return;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get_ref<const std::string&>());
}

std::vector<std::string_view> manifest_patterns(const json& manifest) {
  std::vector<std::string_view> all;
  gather_strings(manifest, "permissions", all);
  gather_strings(manifest, "host_permissions", all);
  auto scripts = manifest.find("content_scripts");
  if (scripts != manifest.end() && scripts->is_array())
    for (const auto& script : *scripts) gather_strings(script, "matches", all);
  return all;
}

// The folder of an extension loaded unpacked: Chromium records it as an
// absolute "path" (a packed one has "<id>/<version>" below Extensions). The
// owner or another program chose that folder, so the text is taken only as a
// plain absolute path and is looked up under the system root.
std::optional<fs::path> unpacked_folder(const json& settings, const SystemPaths* paths) {
  const std::string* path = string_member(settings, "path");
  if (!paths || !path || path->size() > 1024 || !path->starts_with("/") || has_control_char(*path))
    return std::nullopt;
  for (const auto& part : fs::path(*path))
    if (part == "." || part == "..") return std::nullopt;
  fs::path folder = paths->host_path(*path);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

}  // namespace

// ---------------------------------------------------------------- shared

bool valid_site(std::string_view site) {
  return site.size() <= 300 && site.find("://") != std::string_view::npos &&
         !has_control_char(site);
}

std::optional<nlohmann::json> read_preferences(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  if (static_cast<std::uintmax_t>(st.st_size) > kForeignFileLimit) return std::nullopt;
  return parse_foreign_json(file, kForeignFileLimit);
}

std::optional<nlohmann::json> read_extension_json(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  if (static_cast<std::uintmax_t>(st.st_size) > kForeignFileLimit) return std::nullopt;
  return parse_foreign_json(file, kForeignFileLimit, /*comments=*/true);
}

// ---------------------------------------------------------------- Chromium family

std::vector<std::pair<Browser, fs::path>> chromium_user_data_dirs(const fs::path& home) {
  auto support = home / "Library" / "Application Support";
  return {
      {Browser::chrome, support / "Google" / "Chrome"},
      {Browser::edge, support / "Microsoft Edge"},
      {Browser::brave, support / "BraveSoftware" / "Brave-Browser"},
      {Browser::opera, support / "com.operasoftware.Opera"},
  };
}

bool chromium_profile_name(std::string_view name) {
  if (name == "Default") return true;
  if (name.size() <= 8 || !name.starts_with("Profile ")) return false;
  return std::all_of(name.begin() + 8, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<fs::path> chromium_profile_dir(
    const std::vector<std::pair<Browser, fs::path>>& data_dirs, Browser browser,
    std::string_view name) {
  if (name != "." && !chromium_profile_name(name)) return std::nullopt;
  for (const auto& [b, dir] : data_dirs) {
    if (b != browser) continue;
    fs::path folder = name == "." ? dir : dir / std::string(name);
    if (is_regular(folder / "Preferences")) return folder;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<fs::path> extension_version_dir(const fs::path& profile_dir, std::string_view id) {
  auto entries = dir_entries(profile_dir / "Extensions" / std::string(id));
  if (!entries) return std::nullopt;
  std::optional<fs::path> best;
  for (const auto& e : *entries) {
    std::error_code ec;
    if (!fs::is_directory(e, ec)) continue;
    if (!best || e.native() > best->native()) best = e;
  }
  return best;
}

std::optional<Extension> chromium_extension(const fs::path& profile_dir, std::string_view id,
                                            const nlohmann::json& settings, const SystemPaths* paths) {
  if (id.size() != 32 || !std::all_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'p'; }))
    return std::nullopt;
  if (!settings.is_object()) return std::nullopt;
  std::int64_t location = int_member(settings, "location").value_or(1);
  if (is_true(settings, "was_installed_by_default") || is_true(settings, "was_installed_by_oem"))
    return std::nullopt;
  if (location == 5 || location == 7 || location == 9 || location == 10) return std::nullopt;

  // An unpacked extension (loaded from a folder, typically the developer
  // mode's "Load unpacked") never came from a store, whatever its manifest
  // says: a copy of a store extension keeps the store's update address.
  std::optional<fs::path> folder = unpacked_folder(settings, paths);
  const bool unpacked = folder.has_value();
  if (!unpacked) folder = extension_version_dir(profile_dir, id);

  json manifest;
  auto m = settings.find("manifest");
  if (m != settings.end() && m->is_object()) {
    manifest = *m;
  } else {
    if (!folder) return std::nullopt;
    auto doc = read_extension_json(*folder / "manifest.json");
    if (!doc) return std::nullopt;
    manifest = std::move(*doc);
  }

  Extension ext;
  ext.id = std::string(id);

  auto reasons = settings.find("disable_reasons");
  auto state = int_member(settings, "state");
  if (auto r = int_member(settings, "disable_reasons"); r && *r != 0) ext.enabled = false;
  else if (reasons != settings.end() && reasons->is_array() && !reasons->empty()) ext.enabled = false;
  else if (state) ext.enabled = *state != 0;
  else ext.enabled = true;

  const std::string* name = string_member(manifest, "name");
  ext.name = name ? localised_name(folder, id, manifest, *name) : std::string(id);

  if (unpacked) {
    ext.from_store = false;
  } else if (is_true(settings, "from_webstore")) {
    ext.from_store = true;
  } else if (const std::string* url = string_member(manifest, "update_url")) {
    ext.from_store = url->find(kChromeStoreUpdate) != std::string::npos ||
                     url->find(kEdgeStoreUpdate) != std::string::npos;
  }

  for (auto p : manifest_patterns(manifest))
    if (is_chromium_all_sites(p)) ext.all_sites = true;

  ext.by_other_program = location == 2 || location == 3 || location == 6;
  return ext;
}

std::optional<std::string> chromium_search_host(const nlohmann::json& preferences) {
  const json* url = at_pointer(preferences, "/default_search_provider_data/template_url_data/url");
  if (!url || !url->is_string()) return std::nullopt;
  std::string_view text = url->get_ref<const std::string&>();
  auto scheme = text.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  text.remove_prefix(scheme + 3);
  text = text.substr(0, text.find("://"));
  text = text.substr(0, text.find_first_of(":/?"));
  if (text.empty()) return std::nullopt;
  std::string host(text);
  for (auto& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return host;
}

std::vector<std::string> chromium_notify_sites(const nlohmann::json& preferences) {
  std::vector<std::string> sites;
  const json* exceptions = at_pointer(preferences, "/profile/content_settings/exceptions/notifications");
  if (!exceptions || !exceptions->is_object()) return sites;
  for (const auto& [key, value] : exceptions->items()) {
    // Only the integer 1 means allow; 1.0 is not what the browser writes.
    if (valid_site(key) && value.is_object() && int_member(value, "setting") == 1) sites.push_back(key);
  }
  std::sort(sites.begin(), sites.end());
  return sites;
}

std::optional<BrowserProfile> read_chromium_profile(Browser browser, const fs::path& dir,
                                                    std::string name, const SystemPaths* paths) {
  auto prefs = read_preferences(dir / "Preferences");
  if (!prefs) return std::nullopt;
  auto secure = read_preferences(dir / "Secure Preferences");

  // Secure Preferences, where the browser keeps protected settings, wins
  // over Preferences for the same extension.
  json merged = json::object();
  for (const json* doc : {&*prefs, secure ? &*secure : nullptr}) {
    if (!doc) continue;
    const json* settings = at_pointer(*doc, "/extensions/settings");
    if (!settings || !settings->is_object()) continue;
    for (const auto& [id, value] : settings->items()) merged[id] = value;
  }

  BrowserProfile profile;
  profile.browser = browser;
  for (const auto& [id, value] : merged.items())
    if (auto ext = chromium_extension(dir, id, value, paths)) profile.extensions.push_back(std::move(*ext));
  profile.search_host = chromium_search_host(*prefs);
  profile.profile = std::move(name);
  profile.notify_sites = chromium_notify_sites(*prefs);
  profile.limited = false;
  return profile;
}

std::vector<BrowserProfile> read_chromium_profiles(const fs::path& home, const SystemPaths* paths) {
  std::vector<BrowserProfile> out;
  for (const auto& [browser, dir] : chromium_user_data_dirs(home)) {
    if (is_regular(dir / "Preferences"))
      if (auto p = read_chromium_profile(browser, dir, ".", paths)) out.push_back(std::move(*p));
    auto entries = dir_entries(dir);
    if (!entries) continue;
    for (const auto& e : *entries) {
      auto name = utf8_lossy(e.filename().native());
      if (!chromium_profile_name(name)) continue;
      if (auto p = read_chromium_profile(browser, e, name, paths)) out.push_back(std::move(*p));
    }
  }
  return out;
}

// ---------------------------------------------------------------- Firefox

fs::path firefox_profiles_dir(const fs::path& home) {
  return home / "Library" / "Application Support" / "Firefox" / "Profiles";
}

bool valid_firefox_profile_name(std::string_view name) {
  if (name.empty() || name.size() > 100 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == ' ' || c == '-' || c == '.' || c == '_';
  });
}

HostResult<fs::path> firefox_profile_dir(const fs::path& profiles_dir, std::string_view name) {
  if (valid_firefox_profile_name(name)) {
    fs::path dir = profiles_dir / std::string(name);
    if (is_regular(dir / "permissions.sqlite")) return dir;
  }
  return fail(HostError::not_found(std::string(name)));
}

std::optional<Extension> firefox_addon(const nlohmann::json& addon) {
  if (!addon.is_object()) return std::nullopt;
  const std::string* type = string_member(addon, "type");
  const std::string* location = string_member(addon, "location");
  const std::string* id = string_member(addon, "id");
  if (!type || *type != "extension" || !location || *location != "app-profile") return std::nullopt;
  if (!id || id->empty() || id->size() > 200) return std::nullopt;

  Extension ext;
  ext.id = *id;
  const json* name = at_pointer(addon, "/defaultLocale/name");
  ext.name = name && name->is_string() ? name->get<std::string>() : *id;
  ext.enabled = is_true(addon, "active") && !is_true(addon, "userDisabled");
  const json* source = at_pointer(addon, "/installTelemetryInfo/source");
  const std::string* uri = string_member(addon, "sourceURI");
  ext.from_store = (source && source->is_string() && source->get_ref<const std::string&>() == "amo") ||
                   (uri && (uri->starts_with(kMozillaAddons) || uri->starts_with(kMozillaAddonsDownloads)));
  if (const json* origins = at_pointer(addon, "/userPermissions/origins"); origins && origins->is_array())
    for (const auto& o : *origins)
      if (o.is_string() && std::find(kFirefoxAllSites.begin(), kFirefoxAllSites.end(),
                                     o.get_ref<const std::string&>()) != kFirefoxAllSites.end())
        ext.all_sites = true;
  ext.by_other_program = is_true(addon, "foreignInstall");
  return ext;
}

std::vector<Extension> firefox_extensions(const fs::path& file) {
  std::vector<Extension> out;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return out;
  // Strictly below the limit: unlike the Chromium documents, a file of
  // exactly the limit is not read.
  if (static_cast<std::uintmax_t>(st.st_size) >= kForeignFileLimit) return out;
  auto doc = parse_foreign_json(file, kForeignFileLimit - 1);
  if (!doc || !doc->is_object()) return out;
  auto addons = doc->find("addons");
  if (addons == doc->end() || !addons->is_array()) return out;
  for (const auto& a : *addons)
    if (auto ext = firefox_addon(a)) out.push_back(std::move(*ext));
  return out;
}

std::vector<BrowserProfile> read_firefox_profiles(const fs::path& home) {
  std::vector<BrowserProfile> out;
  auto entries = dir_entries(firefox_profiles_dir(home));
  if (!entries) return out;
  for (const auto& e : *entries) {
    std::error_code ec;
    if (!fs::is_directory(e, ec)) continue;
    auto name = utf8_lossy(e.filename().native());
    if (!valid_firefox_profile_name(name)) continue;
    bool has_extensions = is_regular(e / "extensions.json");
    bool has_permissions = is_regular(e / "permissions.sqlite");
    if (!has_extensions && !has_permissions) continue;
    BrowserProfile p;
    p.browser = Browser::firefox;
    p.extensions = firefox_extensions(e / "extensions.json");
    p.profile = name;
    p.notify_sites = firefox_notify_sites(e);
    out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end(),
            [](const BrowserProfile& a, const BrowserProfile& b) { return a.profile < b.profile; });
  return out;
}

// ---------------------------------------------------------------- all browsers

HostResult<std::vector<BrowserProfile>> read_browser_profiles(const CommandRunner& runner,
                                                              const SystemPaths& paths) {
  auto home = paths.home();
  if (!home) return fail(home.error());
  fs::path disk_home = paths.host_path(*home);
  try {
    auto out = read_chromium_profiles(disk_home, &paths);
    for (auto& p : read_firefox_profiles(disk_home)) out.push_back(std::move(p));
    out.push_back(read_safari(runner, paths, *home));
    return out;
  } catch (const std::exception&) {
    // The readers check every type before use, so only a failed allocation
    // gets here; it must not cross the interface.
    return fail(HostError::os("out of memory while reading browser profiles"));
  }
}

std::vector<Browser> read_open_browsers(const CommandRunner& runner, const SystemPaths& paths) {
  constexpr std::array<std::pair<Browser, const char*>, 6> kProcesses = {{
      {Browser::chrome, "Google Chrome"},
      {Browser::edge, "Microsoft Edge"},
      {Browser::brave, "Brave Browser"},
      {Browser::opera, "Opera"},
      {Browser::firefox, "firefox"},
      {Browser::safari, "Safari"},
  }};
  std::vector<Browser> out;
  for (const auto& [browser, process] : kProcesses) {
    auto run = run_tool(runner, paths, "/usr/bin/pgrep", {"-x", process});
    if (run && run->status.success()) out.push_back(browser);
  }
  return out;
}

}  // namespace kolvex::platform

// ---------------------------------------------------------------- MacHost

namespace kolvex::platform {

HostResult<std::vector<BrowserProfile>> MacHost::browser_profiles() {
  return read_browser_profiles(runner(), paths());
}

HostResult<std::vector<Browser>> MacHost::open_browsers() { return read_open_browsers(runner(), paths()); }

}  // namespace kolvex::platform
