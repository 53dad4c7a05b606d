#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::app {

// Whether the owner lets the program post notifications.
enum class NotifyStatus : unsigned char { unknown, denied, allowed };
std::string_view notify_status_text(NotifyStatus status);
// The notification center's authorization status: 0 not yet asked, 1 denied,
// anything else (authorized, provisional, ephemeral) allowed.
NotifyStatus notify_status_from_authorization(std::int64_t status);

// An error the notification center reports: its domain and code.
struct NotifyError {
  std::string domain;
  std::int64_t code = 0;
};
// "domain code", or "none".
std::string notify_error_text(const std::optional<NotifyError>& error);

// The system's notifications, as the commands use them.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // Whether this process can reach the system's notifications at all (on
  // macOS only a program started from its application bundle can).
  virtual bool available() = 0;
  // The notify.log line for a notification that could not be posted because
  // the notifier is not available.
  virtual std::string unavailable_note() { return "not an app bundle"; }
  // Asks for permission to alert with sound and, once granted, posts the
  // notification under `id`. Returns at once; what became of the request is
  // written to notify.log from whichever thread the system answers on.
  virtual void post(const std::string& id, const std::string& title, const std::string& body) = 0;
  // The owner's current choice; waits for the system's answer until `deadline`
  // and answers unknown after it.
  virtual NotifyStatus status(std::chrono::steady_clock::time_point deadline) = 0;
  // Opens the system's notification settings for this program and waits until
  // the opener has ended.
  virtual void open_settings() = 0;
};

// The operating system's notifier: the user-notification center on macOS;
// elsewhere one that is never available (the desktop shell offers its own).
std::shared_ptr<Notifier> system_notifier();
// Makes notifications show while the program is in front. Once per process,
// only inside an application bundle; does nothing elsewhere.
void install_notification_delegate();

// True when `executable` lies inside an application bundle.
bool is_bundle_executable(std::string_view executable);
// Whether the running program was started from an application bundle.
bool is_app_bundle();
// The running program's executable, as text; nothing when the system cannot say.
std::optional<std::string> executable_path();

// "kolvex-<unix milliseconds>-<counter>"; the counter starts at 1 and every
// call takes the next value, so identifiers are unique within a run.
std::string next_notification_id();
std::string notification_id(std::int64_t unix_ms, std::uint64_t counter);

// The content notify.log gets when `message` is added to `old` at `now`
// (Unix seconds): its last 199 lines, then "<now> <message>".
std::string next_notify_log(std::string_view old, std::string_view message, std::int64_t now);
// Adds one line to the log file at `path`; failures are ignored.
void append_notify_log(const std::filesystem::path& path, std::string_view message, std::int64_t now);
// Adds one line to notify.log, when set-up found a place for it.
void notify_log(std::string_view message);

}  // namespace kolvex::app
