#include <kolvex/app/notify.hpp>

#include <atomic>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include <kolvex/app/setup.hpp>
#include <kolvex/base/lines.hpp>
#include <kolvex/base/state_file.hpp>

namespace kolvex::app {
namespace {

// Decodes one UTF-8 sequence at `i`; nothing when it is not well formed.
std::optional<char32_t> decode(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
  if (extra < 0 || s.size() - i <= static_cast<std::size_t>(extra)) return std::nullopt;
  char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k <= extra; ++k) {
    auto n = static_cast<unsigned char>(s[i + k]);
    if ((n & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (n & 0x3F);
  }
  static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
  if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  i += extra + 1;
  return c;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (!decode(s, i)) return false;
  return true;
}

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::int64_t unix_now(bool millis) {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto n = millis ? std::chrono::duration_cast<std::chrono::milliseconds>(since).count()
                  : std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return n < 0 ? 0 : static_cast<std::int64_t>(n);
}

// Two requests that end together would otherwise each rewrite the file from
// the same old content, and one line would be lost.
std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string_view notify_status_text(NotifyStatus status) {
  switch (status) {
    case NotifyStatus::denied: return "denied";
    case NotifyStatus::allowed: return "allowed";
    case NotifyStatus::unknown: break;
  }
  return "unknown";
}

NotifyStatus notify_status_from_authorization(std::int64_t status) {
  if (status == 0) return NotifyStatus::unknown;
  if (status == 1) return NotifyStatus::denied;
  return NotifyStatus::allowed;
}

std::string notify_error_text(const std::optional<NotifyError>& error) {
  if (!error) return "none";
  return fmt::format("{} {}", error->domain, error->code);
}

bool is_bundle_executable(std::string_view executable) {
  return executable.find(".app/Contents/MacOS/") != std::string_view::npos;
}

bool is_app_bundle() {
  auto exe = executable_path();
  return exe && is_bundle_executable(*exe);
}

std::string notification_id(std::int64_t unix_ms, std::uint64_t counter) {
  return fmt::format("kolvex-{}-{}", unix_ms, counter);
}

std::string next_notification_id() {
  static std::atomic<std::uint64_t> counter{1};
  auto ms = unix_now(true);
  return notification_id(ms, counter.fetch_add(1));
}

std::string next_notify_log(std::string_view old, std::string_view message, std::int64_t now) {
  if (!valid_utf8(old)) old = {};
  const auto lines = text_lines(old);
  std::size_t first = lines.size() > 199 ? lines.size() - 199 : 0;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += '\n';
    out += lines[i];
  }
  out += fmt::format("\n{} {}\n", now, message);
  // A new or empty file starts with the time, not with a blank line.
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t next = at;
    auto c = decode(out, next);
    if (!c || !unicode_space(*c)) break;
    at = next;
  }
  return out.substr(at);
}

void append_notify_log(const std::filesystem::path& path, std::string_view message, std::int64_t now) {
  std::lock_guard lock(log_mutex());
  auto old = read_file(path);
  auto text = next_notify_log(old ? *old : std::string(), message, now);
  (void)write_file_atomic(path, text, 0644);
}

void notify_log(std::string_view message) {
  auto path = notify_log_path();
  if (!path) return;
  append_notify_log(*path, message, unix_now(false));
}

}  // namespace kolvex::app
