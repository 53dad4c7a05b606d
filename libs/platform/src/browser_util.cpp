#include "browser_util.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <sqlite3.h>

#include <kolvex/base/foreign_file.hpp>
#include <kolvex/base/strict_json.hpp>
#include <kolvex/platform/browsers.hpp>

namespace kolvex::platform {

std::optional<std::vector<std::filesystem::path>> dir_entries(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<std::filesystem::path> out;
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  return out;
}

std::optional<nlohmann::json> parse_foreign_json(const std::filesystem::path& file,
                                                 std::uintmax_t limit, bool comments) {
  auto bytes = read_foreign_file(file, static_cast<std::size_t>(limit));
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  auto doc = parse_limited(*bytes, comments);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  auto cont = [&](std::size_t k) {
    return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
  };
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    auto c1 = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2) && !(c == 0xE0 && c1 < 0xA0) &&
               !(c == 0xED && c1 > 0x9F)) {
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3) &&
               !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 > 0x8F)) {
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

bool has_control_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return true;
    }
  }
  return false;
}

bool is_chromium_all_sites(std::string_view pattern) {
  constexpr std::array<std::string_view, 5> kAll = {"*://*/*", "*://*/", "<all_urls>", "http://*/*",
                                                    "https://*/*"};
  return std::find(kAll.begin(), kAll.end(), pattern) != kAll.end();
}

// ---------------------------------------------------------------- permissions.sqlite

PermissionsDb& PermissionsDb::operator=(PermissionsDb&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

PermissionsDb::~PermissionsDb() {
  if (db_) sqlite3_close_v2(db_);
}

std::expected<PermissionsDb, std::string> open_permissions_db(const fs::path& profile_dir,
                                                              bool writable) {
  auto file = profile_dir / "permissions.sqlite";
  // SQLite opens without O_NONBLOCK: a named pipe put in the database's place
  // would hold the reader until some writer came.
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::unexpected(std::string("not a regular file"));
  sqlite3* raw = nullptr;
  int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  PermissionsDb db(raw);
  if (rc != SQLITE_OK) {
    std::string text = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return std::unexpected(text);
  }
  sqlite3_busy_timeout(raw, 2000);
  return db;
}

std::vector<std::string> firefox_notify_sites(const fs::path& profile_dir) {
  std::vector<std::string> out;
  auto db = open_permissions_db(profile_dir, false);
  if (!db) return out;
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "SELECT DISTINCT origin FROM moz_perms WHERE type = 'desktop-notification' AND "
      "permission = ?1 ORDER BY origin";
  if (sqlite3_prepare_v2(db->get(), sql, -1, &stmt, nullptr) != SQLITE_OK) return out;
  sqlite3_bind_int(stmt, 1, 1);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    int len = sqlite3_column_bytes(stmt, 0);
    std::string origin = text ? std::string(text, static_cast<std::size_t>(len)) : std::string();
    // Origins are read under the same rules as Chromium's sites.
    if (is_valid_utf8(origin) && valid_site(origin)) out.push_back(std::move(origin));
  }
  sqlite3_finalize(stmt);
  // A read cut short (locked past the time-out, damaged file) gives nothing
  // rather than a partial list.
  if (rc != SQLITE_DONE) out.clear();
  return out;
}

}  // namespace kolvex::platform
