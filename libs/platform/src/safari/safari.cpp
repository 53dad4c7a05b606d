// Safari's extensions come from the system's plug-in registry; Safari's own
// data folders only tell whether we may read its data at all.
#include <algorithm>
#include <array>
#include <future>
#include <set>

#include <kolvex/platform/browsers.hpp>
#include <kolvex/platform/runners.hpp>

#include "browser_util.hpp"

namespace kolvex::platform {
namespace {

constexpr std::array<const char*, 3> kExtensionPoints = {
    "com.apple.Safari.web-extension", "com.apple.Safari.content-blocker",
    "com.apple.Safari.extension"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The file name of a path without its extension ("/Applications/Foo.app" ->
// "Foo").
std::string file_stem(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return std::string(name);
}

bool any_all_sites(const nlohmann::json& manifest, const char* key) {
  auto it = manifest.find(key);
  if (it == manifest.end() || !it->is_array()) return false;
  return std::any_of(it->begin(), it->end(), [](const nlohmann::json& v) {
    return v.is_string() && is_chromium_all_sites(v.get_ref<const std::string&>());
  });
}

}  // namespace

std::vector<PluginEntry> parse_pluginkit(std::string_view output) {
  std::vector<PluginEntry> entries;
  for (auto line : output_lines(output)) {
    auto eq = line.find(" = ");
    if (eq != std::string_view::npos) {
      if (entries.empty()) continue;
      auto key = trim_ascii(line.substr(0, eq));
      auto value = std::string(trim_ascii(line.substr(eq + 3)));
      auto& e = entries.back();
      if (key == "Path") e.path = value;
      else if (key == "Display Name") e.name = value;
      else if (key == "Short Name" && e.name.empty()) e.name = value;
      else if (key == "Parent Bundle") e.parent_bundle = value;
      continue;
    }
    auto header = line;
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) header.remove_prefix(1);
    bool disabled = false;
    if (!header.empty() && std::string_view("+-!=").find(header.front()) != std::string_view::npos) {
      disabled = header.front() == '-';
      header.remove_prefix(1);
      while (!header.empty() && is_blank(header.front())) header.remove_prefix(1);
    }
    while (!header.empty() && is_blank(header.back())) header.remove_suffix(1);
    auto id = trim_ascii(header.substr(0, header.find('(')));
    if (id.empty() || id.find(' ') != std::string_view::npos || !header.ends_with(')')) continue;
    PluginEntry entry;
    entry.id = std::string(id);
    entry.disabled = disabled;
    entries.push_back(std::move(entry));
  }
  std::erase_if(entries, [](const PluginEntry& e) { return e.path.empty(); });
  return entries;
}

bool manifest_all_sites(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return false;
  if (any_all_sites(manifest, "host_permissions") || any_all_sites(manifest, "permissions"))
    return true;
  auto scripts = manifest.find("content_scripts");
  if (scripts == manifest.end() || !scripts->is_array()) return false;
  return std::any_of(scripts->begin(), scripts->end(), [](const nlohmann::json& s) {
    return s.is_object() && any_all_sites(s, "matches");
  });
}

BrowserProfile read_safari(const CommandRunner& runner, const SystemPaths& paths,
                           const std::optional<std::string>& home) {
  // Each query takes a noticeable while on a Mac and they do not depend on
  // one another, so they run side by side; the answers are read in a fixed
  // order, so the first listing of an extension still wins.
  std::array<std::future<HostResult<RunOutput>>, kExtensionPoints.size()> runs;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i] = std::async(std::launch::async, [&runner, &paths, point = kExtensionPoints[i]] {
      return run_tool(runner, paths, "/usr/bin/pluginkit", {"-mAvvv", "-p", point});
    });
  }
  std::vector<PluginEntry> entries;
  for (auto& pending : runs) {
    auto run = pending.get();
    if (!run) continue;
    for (auto& e : parse_pluginkit(utf8_lossy(run->out))) entries.push_back(std::move(e));
  }

  BrowserProfile profile;
  profile.browser = Browser::safari;
  profile.profile = ".";
  profile.limited = true;
  if (home) {
    auto disk_home = fs::path(paths.host_path(*home));
    profile.limited = !dir_entries(disk_home / "Library" / "Safari") &&
                      !dir_entries(disk_home / "Library" / "Containers/com.apple.Safari/Data/Library");
  }

  std::set<std::string> seen;
  for (const auto& e : entries) {
    if (!seen.insert(e.id).second) continue;
    Extension ext;
    ext.id = e.id;
    ext.name = !e.name.empty() ? e.name : e.parent_bundle ? file_stem(*e.parent_bundle) : e.id;
    ext.enabled = !e.disabled;
    std::error_code ec;
    ext.from_store = e.parent_bundle && e.parent_bundle->starts_with('/') &&
                     fs::is_regular_file(fs::path(paths.host_path(*e.parent_bundle)) / "Contents" /
                                             "_MASReceipt" / "receipt",
                                         ec);
    // The manifest is foreign data like the browsers' own files and is read
    // under the same size limit.
    if (e.path.starts_with('/')) {
      auto manifest =
          read_preferences(fs::path(paths.host_path(e.path)) / "Contents/Resources/manifest.json");
      ext.all_sites = manifest && manifest_all_sites(*manifest);
    }
    ext.by_other_program = false;
    profile.extensions.push_back(std::move(ext));
  }
  return profile;
}

}  // namespace kolvex::platform
