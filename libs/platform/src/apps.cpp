#include <kolvex/platform/apps.hpp>
#include <kolvex/platform/mac_host.hpp>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include <kolvex/platform/file_id.hpp>
#include <kolvex/platform/user_files.hpp>

#include "fs_util.hpp"
#include "plist_reader.hpp"

namespace kolvex::platform {

namespace {

constexpr std::size_t max_info_plist_bytes = 4u << 20;

// Bundle entry names of one Applications folder, in listing order.
std::vector<std::string> bundle_names(const std::string& host_folder) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(host_folder.c_str());
  if (dir == nullptr) return out;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name_extension(name) == "app") out.emplace_back(name);
  }
  ::closedir(dir);
  return out;
}

bool blank(std::string_view s) {
  for (unsigned char c : s)
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) return false;
  return true;
}

}  // namespace

std::optional<BundleInfo> parse_info_plist(std::string_view bytes) {
  auto doc = PlistDoc::parse(bytes);
  if (!doc || !plist_is_dict(doc->root())) return std::nullopt;
  BundleInfo info;
  auto id = plist_text(plist_at(doc->root(), "CFBundleIdentifier"));
  info.system_app = id && id->starts_with("com.apple.");
  info.name = plist_text(plist_at(doc->root(), "CFBundleDisplayName"));
  if (!info.name) info.name = plist_text(plist_at(doc->root(), "CFBundleName"));
  return info;
}

std::optional<std::uint32_t> days_since(std::optional<std::int64_t> then, std::int64_t now) {
  if (!then || *then > now) return std::nullopt;
  const std::uint64_t days = static_cast<std::uint64_t>(now - *then) / 86'400;
  if (days > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(days);
}

std::vector<std::string> application_folders(const std::string& home) {
  return {"/Applications", join_path(home, "Applications")};
}

std::vector<InstalledApp> list_installed_apps(const SystemPaths& paths, const SysInfo& sys,
                                              const std::string& home, std::int64_t now) {
  std::vector<InstalledApp> apps;
  for (const auto& folder : application_folders(home)) {
    for (const auto& entry : bundle_names(paths.host_path(folder))) {
      const std::string path = join_path(folder, entry);
      const std::string host = paths.host_path(path);
      std::optional<std::string> name;
      if (auto bytes = read_file_limited(join_path(host, "Contents/Info.plist"), max_info_plist_bytes)) {
        if (auto info = parse_info_plist(*bytes)) {
          if (info->system_app) continue;
          name = std::move(info->name);
        }
      }
      if (!name) name = to_valid_utf8(std::string_view(entry).substr(0, entry.size() - 4));
      if (name->empty() || blank(*name)) continue;
      bool seen = false;
      for (const auto& app : apps) seen = seen || app.name == *name;
      if (seen) continue;
      std::optional<std::int64_t> born;
      if (auto meta = sys.file_meta(host, true)) born = meta->birth_time;
      apps.push_back(InstalledApp{file_id(path), std::move(*name), std::nullopt, days_since(born, now)});
    }
  }
  return apps;
}

HostResult<AppMove> move_app_to_trash(const SystemPaths& paths, const std::string& id) {
  auto home = paths.home();
  if (!home) return fail(home.error());
  // A malformed id can match nothing; say so before reading any folder.
  if (!is_file_id(id)) return fail(HostError::not_found(id));
  std::optional<std::pair<std::string, std::string>> found;  // path, entry name
  for (const auto& folder : application_folders(*home)) {
    for (const auto& entry : bundle_names(paths.host_path(folder))) {
      std::string path = join_path(folder, entry);
      if (file_id(path) == id) {
        found.emplace(std::move(path), entry);
        break;
      }
    }
    if (found) break;
  }
  if (!found) return fail(HostError::not_found(id));
  const std::string trash = join_path(*home, ".Trash");
  const std::string name = to_valid_utf8(found->second);
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto target = free_name_in(paths, trash, name);
    if (!target) return fail(HostError::os(std::strerror(EEXIST)));
    int err = rename_no_replace(paths.host_path(found->first), paths.host_path(*target));
    if (err == 0) return AppMove{found->first, *target};
    if (err != EEXIST) return fail(HostError::os(std::strerror(err)));
  }
  return fail(HostError::os(std::strerror(EEXIST)));
}

HostResult<void> move_app_back(const SystemPaths& paths, const std::string& from, const std::string& to) {
  auto home = paths.home();
  if (!home) return fail(home.error());
  static constexpr const char* cant = "can't put the app back there";
  const std::string trash = join_path(*home, ".Trash");
  const std::string mine = join_path(*home, "Applications");
  const auto plain_last = [](std::string_view p) {
    auto last = last_component(p);
    return !p.empty() && p.back() != '/' && !last.empty() && last != "." && last != "..";
  };
  const std::string parent_from = parent_path(from);
  const bool ok = plain_last(to) && same_path(parent_path(to), trash) && plain_last(from) &&
                  (same_path(parent_from, "/Applications") || same_path(parent_from, mine)) &&
                  name_extension(last_component(from)) == "app";
  if (!ok || !resolves_as_written(paths, parent_from)) return fail(HostError::os(cant));
  const std::string host_from = paths.host_path(from);
  struct stat st{};
  if (::stat(host_from.c_str(), &st) == 0 || ::lstat(host_from.c_str(), &st) == 0)
    return fail(HostError::os(cant));
  int err = rename_no_replace(paths.host_path(to), host_from);
  if (err == EEXIST) return fail(HostError::os(cant));
  if (err != 0) return fail(HostError::os(std::strerror(err)));
  return {};
}

HostResult<std::vector<InstalledApp>> MacHost::installed_apps() {
  auto home = paths_.home();
  if (!home) return fail(home.error());
  // Without a clock no age can be told; every app then has none.
  return list_installed_apps(paths_, *config_.sys, *home, config_.now().value_or(-1));
}

HostResult<AppMove> MacHost::trash_app(const std::string& id) { return move_app_to_trash(paths_, id); }

HostResult<void> MacHost::restore_app(const std::string& from, const std::string& to) {
  return move_app_back(paths_, from, to);
}

}  // namespace kolvex::platform
