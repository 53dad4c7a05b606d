// Turning web sites' notification permission from allow to block in one
// browser profile, and writing the remembered settings back.
#include <kolvex/platform/notify_permissions.hpp>
#include <kolvex/platform/mac_host.hpp>

#include <sqlite3.h>

#include <kolvex/base/state_file.hpp>
#include <kolvex/base/strict_json.hpp>

#include "browser_util.hpp"

namespace kolvex::platform {
namespace {

using nlohmann::json;

constexpr const char* kNotificationsPointer = "/profile/content_settings/exceptions/notifications";

HostError db_error(sqlite3* db) { return HostError::os(sqlite3_errmsg(db)); }

// Runs `body` inside one transaction; any failure rolls it back, so a call
// changes all of its rows or none.
template <class Body>
auto in_transaction(sqlite3* db, Body&& body) -> decltype(body()) {
  if (sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK) return fail(db_error(db));
  auto result = body();
  if (!result) {
    auto err = result.error();
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return fail(err);
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    auto err = db_error(db);
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return fail(err);
  }
  return result;
}

// Runs one UPDATE with an integer, a text and optionally a second integer;
// answers the rows changed.
HostResult<int> update(sqlite3* db, const char* sql, std::int64_t permission, const std::string& site,
                       std::optional<std::int64_t> only_from) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return fail(db_error(db));
  sqlite3_bind_int64(stmt, 1, permission);
  sqlite3_bind_text(stmt, 2, site.data(), static_cast<int>(site.size()), SQLITE_TRANSIENT);
  if (only_from) sqlite3_bind_int64(stmt, 3, *only_from);
  int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return fail(db_error(db));
  return sqlite3_changes(db);
}

HostResult<fs::path> firefox_dir(const fs::path& disk_home, std::string_view profile) {
  return firefox_profile_dir(firefox_profiles_dir(disk_home), profile);
}

HostResult<std::vector<NotifyBefore>> firefox_block(const fs::path& disk_home, std::string_view profile,
                                                    std::span<const std::string> sites) {
  auto dir = firefox_dir(disk_home, profile);
  if (!dir) return fail(dir.error());
  auto db = open_permissions_db(*dir, true);
  if (!db) return fail(HostError::os(db.error()));
  return in_transaction(db->get(), [&]() -> HostResult<std::vector<NotifyBefore>> {
    std::vector<NotifyBefore> changed;
    for (const auto& site : sites) {
      if (!valid_site(site)) continue;
      auto n = update(db->get(),
                      "UPDATE moz_perms SET permission = ?1 WHERE origin = ?2 AND type = "
                      "'desktop-notification' AND permission = ?3",
                      2, site, 1);
      if (!n) return fail(n.error());
      if (*n > 0) changed.push_back({site, nlohmann::ordered_json{{"permission", 1}}});
    }
    return changed;
  });
}

HostResult<void> firefox_restore(const fs::path& disk_home, std::string_view profile,
                                 std::span<const NotifyBefore> before) {
  auto dir = firefox_dir(disk_home, profile);
  if (!dir) return fail(dir.error());
  auto db = open_permissions_db(*dir, true);
  if (!db) return fail(HostError::os(db.error()));
  return in_transaction(db->get(), [&]() -> HostResult<void> {
    for (const auto& b : before) {
      if (!valid_site(b.site)) continue;
      std::int64_t permission = 1;
      if (b.entry.is_object()) {
        auto p = b.entry.find("permission");
        if (p != b.entry.end()) permission = json_i64(*p).value_or(1);
      }
      auto n = update(db->get(),
                      "UPDATE moz_perms SET permission = ?1 WHERE origin = ?2 AND type = "
                      "'desktop-notification'",
                      permission, b.site, std::nullopt);
      if (!n) return fail(n.error());
    }
    return {};
  });
}

// The Preferences document of a Chromium profile and where it lives.
struct ChromiumPrefs {
  fs::path file;
  json doc;
};

HostResult<ChromiumPrefs> chromium_prefs(const fs::path& disk_home, Browser browser,
                                         std::string_view profile) {
  auto dir = chromium_profile_dir(chromium_user_data_dirs(disk_home), browser, profile);
  if (!dir) return fail(HostError::not_found(std::string(profile)));
  auto file = *dir / "Preferences";
  auto doc = read_preferences(file);
  if (!doc) return fail(HostError::os("Preferences unreadable"));
  return ChromiumPrefs{file, std::move(*doc)};
}

json* notifications(json& doc) {
  try {
    json::json_pointer ptr(kNotificationsPointer);
    if (!doc.contains(ptr)) return nullptr;
    json& obj = doc.at(ptr);
    return obj.is_object() ? &obj : nullptr;
  } catch (const json::exception&) {
    return nullptr;
  }
}

// The document written compactly (members in key order, as nlohmann keeps
// them), replacing Preferences in one rename with its mode kept.
HostResult<void> write_prefs(const ChromiumPrefs& prefs) {
  auto text = prefs.doc.dump(-1, ' ', false, json::error_handler_t::replace);
  if (auto done = write_file_atomic(prefs.file, text, 0600); !done) return fail(HostError::os(done.error()));
  return {};
}

}  // namespace

HostResult<std::vector<NotifyBefore>> block_site_notifications(const SystemPaths& paths, Browser browser,
                                                               std::string_view profile,
                                                               std::span<const std::string> sites) {
  auto home = paths.home();
  if (!home) return fail(home.error());
  fs::path disk_home = paths.host_path(*home);
  if (browser == Browser::firefox) return firefox_block(disk_home, profile, sites);

  auto prefs = chromium_prefs(disk_home, browser, profile);
  if (!prefs) return fail(prefs.error());
  json* exceptions = notifications(prefs->doc);
  if (!exceptions) return fail(HostError::os("no notification settings"));

  std::vector<NotifyBefore> changed;
  for (const auto& site : sites) {
    auto it = exceptions->find(site);
    if (it == exceptions->end() || !it->is_object()) continue;
    auto setting = it->find("setting");
    if (setting == it->end() || json_i64(*setting) != 1) continue;
    changed.push_back({site, nlohmann::ordered_json::parse(it->dump(-1, ' ', false, json::error_handler_t::replace))});
    (*it)["setting"] = 2;
  }
  if (auto done = write_prefs(*prefs); !done) return fail(done.error());
  return changed;
}

HostResult<void> restore_site_notifications(const SystemPaths& paths, Browser browser,
                                            std::string_view profile,
                                            std::span<const NotifyBefore> before) {
  auto home = paths.home();
  if (!home) return fail(home.error());
  fs::path disk_home = paths.host_path(*home);
  if (browser == Browser::firefox) return firefox_restore(disk_home, profile, before);

  auto prefs = chromium_prefs(disk_home, browser, profile);
  if (!prefs) return fail(prefs.error());
  json* exceptions = notifications(prefs->doc);
  if (!exceptions) return fail(HostError::os("no notification settings"));
  for (const auto& b : before) {
    if (!valid_site(b.site)) continue;
    (*exceptions)[b.site] = json::parse(b.entry.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  return write_prefs(*prefs);
}

}  // namespace kolvex::platform

// ---------------------------------------------------------------- MacHost

namespace kolvex::platform {

HostResult<std::vector<NotifyBefore>> MacHost::block_site_notifications(
    Browser browser, const std::string& profile, const std::vector<std::string>& sites) {
  return platform::block_site_notifications(paths(), browser, profile, sites);
}

HostResult<void> MacHost::restore_site_notifications(Browser browser, const std::string& profile,
                                                     const std::vector<NotifyBefore>& before) {
  return platform::restore_site_notifications(paths(), browser, profile, before);
}

}  // namespace kolvex::platform
