#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/app/config.hpp>
#include <kolvex/app/notify.hpp>
#include <kolvex/app/state.hpp>
#include <kolvex/app/updater.hpp>
#include <kolvex/base/events.hpp>
#include <kolvex/base/texts.hpp>

namespace kolvex::app {

// A command's answer: JSON for the page, or the display text it is rejected with.
using Answer = std::expected<nlohmann::ordered_json, std::string>;
// Takes exactly one answer.
using Responder = std::function<void(Answer)>;

// A call's payload: normally a JSON object of named arguments; a raw byte
// payload can supply no argument.
struct Bytes {
  std::string data;
};
using Payload = std::variant<nlohmann::json, Bytes>;

// What the desktop shell offers commands besides managed state. Operations
// that can fail answer the shell's own error text.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual EventSink& events() = 0;
  // The application-data folder, or the text of why it cannot be found.
  virtual std::expected<std::filesystem::path, std::string> data_dir() = 0;
  // Window "main"; both may be called from any thread.
  virtual void show_main_window() {}
  virtual void hide_main_window() {}

  // The tray menu's items "open" and "quit".
  virtual std::expected<void, std::string> set_menu_item_text(std::string_view item, const std::string& text) {
    (void)item, (void)text;
    return std::unexpected(std::string("the tray menu does not exist"));
  }
  // Whether the tray icon "main" exists (not on a desktop without a tray).
  virtual bool has_tray_icon() { return false; }
  virtual std::expected<void, std::string> set_tray_tooltip(const std::string& text) {
    (void)text;
    return std::unexpected(std::string("the tray icon does not exist"));
  }
  virtual std::expected<void, std::string> set_tray_image(const Icon& image) {
    (void)image;
    return std::unexpected(std::string("the tray icon does not exist"));
  }
  // The configuration's default window icon; nothing when it has none.
  virtual std::optional<Icon> default_window_icon() { return std::nullopt; }

  // Ends this process through its normal exit and starts the program again.
  // Answers an error only when the restart could not be arranged.
  virtual std::expected<void, std::string> restart() {
    return std::unexpected(std::string("this program cannot restart itself here"));
  }
  // Prints the web view of the window that made the current call.
  virtual std::expected<void, std::string> print_calling_window() {
    return std::unexpected(std::string(texts::not_a_window));
  }

  // The system's notifications.
  virtual Notifier& notifier() { return *system_notifier(); }
  // The updater registered at start.
  virtual std::expected<std::shared_ptr<UpdateService>, std::string> updater() {
    return std::unexpected(std::string("the updater is not configured"));
  }
};

// Runs task commands off the calling thread.
class TaskPool {
 public:
  virtual ~TaskPool() = default;
  virtual void spawn(std::function<void()> job) = 0;
};

enum class Runs : unsigned char { inline_call, task };

class CallContext;
using Body = Answer (*)(CallContext&);

struct CommandSpec {
  std::string_view name;
  Runs runs;
  Body body;  // null: the command's body is not part of this build
};

// All commands the page may call, in table order.
std::span<const CommandSpec> command_table();

// Finds a command by name: a length test, then comparisons only against names
// of that length. No allocation, no hashing.
const CommandSpec* find_command(std::string_view name);

// The arguments, managed state and shell handle one call can read.
class CallContext {
 public:
  CallContext(std::string_view command, const Payload& payload, Managed& managed, AppHandle& app)
      : command_(command), payload_(payload), managed_(managed), app_(app) {}

  std::string_view command() const { return command_; }
  AppHandle& app() { return app_; }

  // Required and optional keyed arguments. Errors carry the text the page
  // receives for a bad call.
  std::expected<std::string, std::string> text(std::string_view key);
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key);
  std::expected<bool, std::string> boolean(std::string_view key);
  std::expected<std::optional<bool>, std::string> optional_boolean(std::string_view key);
  std::expected<double, std::string> number(std::string_view key);
  std::expected<std::optional<double>, std::string> optional_number(std::string_view key);
  std::expected<std::int64_t, std::string> integer(std::string_view key);
  // A text that must be one of `allowed`.
  std::expected<std::string, std::string> choice(std::string_view key,
                                                 std::span<const std::string_view> allowed);
  // Any JSON value (null when absent).
  std::expected<nlohmann::json, std::string> value(std::string_view key);
  // A required argument of any JSON type, read later by the body.
  std::expected<nlohmann::json, std::string> required_value(std::string_view key);

  std::expected<std::shared_ptr<AppState>, std::string> state();
  std::expected<std::shared_ptr<LoadWatch>, std::string> watch();
  std::expected<std::shared_ptr<PendingUpdate>, std::string> pending();
  std::expected<std::shared_ptr<TrayMenu>, std::string> menu();
  std::expected<std::shared_ptr<SigninState>, std::string> signin();
  std::expected<std::shared_ptr<voice::Voice>, std::string> voice();

  // "invalid args `key` for command `name`: detail"
  std::string invalid_args(std::string_view key, std::string_view detail) const;

 private:
  // The member for `key`; nullptr when absent; an error for a bytes payload.
  std::expected<const nlohmann::json*, std::string> member(std::string_view key);
  std::string missing(std::string_view key) const;
  std::string state_missing(std::string_view param) const;

  std::string_view command_;
  const Payload& payload_;
  Managed& managed_;
  AppHandle& app_;
};

// The single door from the page to the native core.
class Router {
 public:
  Router(Managed& managed, AppHandle& app, TaskPool& pool) : managed_(managed), app_(app), pool_(pool) {}

  // True when `name` is a command and it was run or started; its responder is
  // then called exactly once (later, for task commands). False for any other
  // name: nothing was touched and `respond` is not called.
  bool invoke(std::string_view name, Payload payload, Responder respond);

 private:
  Managed& managed_;
  AppHandle& app_;
  TaskPool& pool_;
};

// The text the shell answers for a name the router does not know.
std::string command_not_found(std::string_view name);

}  // namespace kolvex::app
