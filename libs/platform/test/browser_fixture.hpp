#pragma once
// A copy of the fixture home with browser profiles under a temporary system
// root, and a permissions.sqlite made on the spot.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kolvex/platform/system_paths.hpp>

#include "temp_folder.hpp"

namespace kolvex::testfs {

inline const std::string kFirefoxDefault =
    "Users/ann/Library/Application Support/Firefox/Profiles/x7k2m9qa.default-release";
inline const std::string kChromeDefault = "Users/ann/Library/Application Support/Google/Chrome/Default";

struct PermRow {
  std::string origin;
  std::string type;
  int permission;
};

inline void sql(sqlite3* db, const std::string& text) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

// Creates permissions.sqlite with Firefox's table and the given rows.
inline void make_permissions_db(const std::filesystem::path& profile, const std::vector<PermRow>& rows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((profile / "permissions.sqlite").c_str(), &db), SQLITE_OK);
  sql(db,
      "CREATE TABLE moz_perms (id INTEGER PRIMARY KEY, origin TEXT, type TEXT, permission INTEGER, "
      "expireType INTEGER, expireTime INTEGER, modificationTime INTEGER)");
  for (const auto& r : rows) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO moz_perms (origin, type, permission, expireType, expireTime, modificationTime) VALUES (?1, ?2, ?3, 0, 0, 1700000000000)", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, r.origin.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, r.type.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, r.permission);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

// origin -> permission of the desktop-notification rows.
inline std::vector<std::pair<std::string, int>> notification_rows(const std::filesystem::path& profile) {
  std::vector<std::pair<std::string, int>> out;
  sqlite3* db = nullptr;
  sqlite3_open((profile / "permissions.sqlite").c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT origin, permission FROM moz_perms WHERE type = 'desktop-notification' ORDER BY origin", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_int(st, 1));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

class BrowserHome {
 public:
  BrowserHome() {
    std::filesystem::copy(std::string(KOLVEX_FIXTURES) + "/browsers", root_.path(),
                          std::filesystem::copy_options::recursive);
  }
  std::filesystem::path at(const std::string& relative) const { return root_.path() / relative; }
  std::string root() const { return root_.path().string(); }
  platform::SystemPaths paths() const { return {root(), "/Users/ann"}; }

 private:
  TempFolder root_;
};

}  // namespace kolvex::testfs
