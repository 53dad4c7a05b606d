#pragma once
#include <QAction>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWebEngineView>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kolvex/app/router.hpp>

class QPrinter;

namespace kolvex::shell {

// Notifications as tray balloons, where the desktop has no notification
// center the program can use.
class TrayNotifier final : public app::Notifier {
 public:
  // On the main thread, once the tray is shown (or there is none).
  void attach(QSystemTrayIcon* icon);
  bool available() override { return usable_.load(); }
  std::string unavailable_note() override { return "no tray to show notifications in"; }
  void post(const std::string& id, const std::string& title, const std::string& body) override;
  app::NotifyStatus status(std::chrono::steady_clock::time_point deadline) override;
  void open_settings() override {}

 private:
  QPointer<QSystemTrayIcon> tray_;
  std::atomic<bool> usable_{false};
};

// The tray icon image for `icon`; nothing when its pixels do not fill it.
std::optional<QIcon> to_qicon(const app::Icon& icon);

// The arguments a restarted program gets: the same, except that it comes back
// with its window shown and without the kolvex: links of the first launch,
// which the page has already opened (a join link would join again).
std::vector<std::string> restart_arguments(const std::vector<std::string>& args);

// What commands reach of the Qt shell: the window, the tray, printing,
// notifications, restarting and the updater. Lives on the main thread.
class QtAppHandle final : public QObject, public app::AppHandle {
 public:
  QtAppHandle(std::expected<std::filesystem::path, std::string> data, EventSink* events, app::Icon icon);
  ~QtAppHandle() override;

  QPointer<QWidget> window;
  QPointer<QWebEngineView> view;
  QPointer<QAction> open_item, quit_item;
  // The tray icon "main", once shown; null on a desktop without a tray.
  void attach_tray(QSystemTrayIcon* icon);
  std::function<void()> show;  // brings the window to the front
  std::shared_ptr<app::UpdateService> update_service;
  // Lets the owner pick the printer; false when they cancel. The print
  // dialog unless a test sets it.
  std::function<bool(QPrinter&)> choose_printer;

  // Set once a restart was asked for; the program then starts itself again
  // after its event loop has ended.
  bool restart_requested() const { return restart_.load(); }

  EventSink& events() override { return *events_; }
  std::expected<std::filesystem::path, std::string> data_dir() override { return data_; }
  void show_main_window() override;
  void hide_main_window() override;
  std::expected<void, std::string> set_menu_item_text(std::string_view item, const std::string& text) override;
  bool has_tray_icon() override { return !tray_.isNull(); }
  std::expected<void, std::string> set_tray_tooltip(const std::string& text) override;
  std::expected<void, std::string> set_tray_image(const app::Icon& image) override;
  std::optional<app::Icon> default_window_icon() override;
  std::expected<void, std::string> restart() override;
  std::expected<void, std::string> print_calling_window() override;
  app::Notifier& notifier() override;
  std::expected<std::shared_ptr<app::UpdateService>, std::string> updater() override;

 private:
  std::expected<std::filesystem::path, std::string> data_;
  EventSink* events_;
  app::Icon icon_;
  QPointer<QSystemTrayIcon> tray_;
  std::atomic<bool> restart_{false};
  std::unique_ptr<QPrinter> printer_;  // while a print runs
  TrayNotifier tray_notifier_;
};

}  // namespace kolvex::shell
