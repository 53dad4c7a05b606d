/*
 * Carries out what the program's commands ask of the Qt shell and turns failures into error texts
 * for the caller. Notifications and the showing or hiding of the window are posted to the main
 * thread's event loop, while the menu, tray and print calls touch their Qt objects directly on the
 * calling thread. Widgets are held through QPointer, so one that has been deleted reads as null
 * and is tested before use. The tray has to be attached before its setters or the tray notifier
 * can work.
 */
#include "shell_handle.hpp"

#include <QApplication>
#include <QImage>
#include <QMetaObject>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QThread>
#include <QTimer>

#include <kolvex/app/notify.hpp>
#include <kolvex/base/texts.hpp>

namespace kolvex::shell {

void TrayNotifier::attach(QSystemTrayIcon* icon) {
  tray_ = icon;
  // Worked out once, here: an icon that becomes visible after this call still counts as unusable
  // until it is attached again.
  usable_ = icon && icon->isVisible() && QSystemTrayIcon::supportsMessages();
}

void TrayNotifier::post(const std::string&, const std::string& title, const std::string& body) {
  QPointer<QSystemTrayIcon> icon = tray_;
  auto t = QString::fromStdString(title), b = QString::fromStdString(body);
  // On the main thread this runs at once, from another thread it is queued. The lambda therefore
  // owns copies of the strings, and its QPointer shows whether the icon was deleted in the
  // meantime.
  QMetaObject::invokeMethod(
      qApp,
      [icon, t, b] {
        if (!icon) return app::notify_log("not shown, error tray gone");
        icon->showMessage(t, b);
        app::notify_log("added, error none");
      },
      Qt::AutoConnection);
}

app::NotifyStatus TrayNotifier::status(std::chrono::steady_clock::time_point) {
  // The tray itself has no switch for the program's messages.
  return available() ? app::NotifyStatus::allowed : app::NotifyStatus::unknown;
}

std::optional<QIcon> to_qicon(const app::Icon& icon) {
  // The buffer must match exactly: 16 by 16 pixels need 1024 bytes. Widening to size_t comes
  // before the multiplication, so the product is not computed in a narrower type.
  if (icon.width == 0 || icon.height == 0 || icon.width > 4096 || icon.height > 4096 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
    return std::nullopt;
  QImage img(icon.rgba.data(), static_cast<int>(icon.width), static_cast<int>(icon.height),
             static_cast<qsizetype>(icon.width) * 4, QImage::Format_RGBA8888);
  // The QImage only borrows icon.rgba; the copy owns its pixels.
  return QIcon(QPixmap::fromImage(img.copy()));
}

std::vector<std::string> restart_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  // Index 0 is kept whatever it holds. For example, app, --minimized, kolvex:x, --debug becomes
  // app, --debug.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (i == 0 || (args[i] != "--minimized" && !args[i].starts_with("kolvex:"))) out.push_back(args[i]);
  return out;
}

QtAppHandle::QtAppHandle(std::expected<std::filesystem::path, std::string> data, EventSink* events, app::Icon icon)
    : data_(std::move(data)), events_(events), icon_(std::move(icon)) {}

// Defined here because destroying printer_ needs the complete QPrinter type, which the header only
// declares.
QtAppHandle::~QtAppHandle() = default;

// Queued even on the main thread, so the call returns before the window appears.
void QtAppHandle::show_main_window() {
  // May come from a task's thread; the window is touched on the main thread.
  QMetaObject::invokeMethod(this, [this] { if (show) show(); }, Qt::QueuedConnection);
}

void QtAppHandle::hide_main_window() {
  QMetaObject::invokeMethod(this, [this] { if (window) window->hide(); }, Qt::QueuedConnection);
}

std::expected<void, std::string> QtAppHandle::set_menu_item_text(std::string_view item, const std::string& text) {
  // An unknown name and a deleted action both give null and share the error below.
  QPointer<QAction> action = item == "open" ? open_item : item == "quit" ? quit_item : QPointer<QAction>();
  if (!action) return std::unexpected("the tray menu has no item " + std::string(item));
  // An ampersand in a translation is text, not a keyboard mnemonic.
  action->setText(QString::fromStdString(text).replace('&', QStringLiteral("&&")));
  return {};
}

void QtAppHandle::attach_tray(QSystemTrayIcon* icon) {
  tray_ = icon;
  tray_notifier_.attach(icon);
}

std::expected<void, std::string> QtAppHandle::set_tray_tooltip(const std::string& text) {
  if (!tray_) return std::unexpected(std::string("the tray icon does not exist"));
  tray_->setToolTip(QString::fromStdString(text));
  return {};
}

std::expected<void, std::string> QtAppHandle::set_tray_image(const app::Icon& image) {
  if (!tray_) return std::unexpected(std::string("the tray icon does not exist"));
  // Converted before the tray is touched, so a bad picture leaves the current icon in place.
  auto icon = to_qicon(image);
  if (!icon) return std::unexpected(std::string("the tray image is not a usable picture"));
  tray_->setIcon(*icon);
  return {};
}

std::optional<app::Icon> QtAppHandle::default_window_icon() {
  if (icon_.width == 0 || icon_.height == 0) return std::nullopt;
  return icon_;
}

std::expected<void, std::string> QtAppHandle::restart() {
  if (QCoreApplication::applicationFilePath().isEmpty())
    return std::unexpected(std::string("the program's own file cannot be found"));
  // Set before the exit is queued, so the flag is already true when the event loop ends.
  restart_ = true;
  // The event loop ends first and the program starts again in this process,
  // so the new one finds no other Kolvex to hand over to.
  QMetaObject::invokeMethod(qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
  return {};
}

std::expected<void, std::string> QtAppHandle::print_calling_window() {
  if (!view) return std::unexpected(std::string(texts::not_a_window));
  if (printer_) return std::unexpected(std::string("the window is already being printed"));
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  bool chosen = choose_printer ? choose_printer(*printer) : [&] {
    QPrintDialog dialog(printer.get(), window);
    return dialog.exec() == QDialog::Accepted;
  }();
  if (!chosen) return {};  // the owner cancelled
  // A non-null printer_ marks a print as running and keeps the printer alive, since view->print
  // returns before the work is done. Success therefore means started, not printed.
  printer_ = std::move(printer);
  QObject::connect(
      view, &QWebEngineView::printFinished, this,
      [this](bool) {
        // The printer is still in use while the signal is delivered.
        QTimer::singleShot(0, this, [this] { printer_.reset(); });
      },
      Qt::SingleShotConnection);
  view->print(printer_.get());
  return {};
}

app::Notifier& QtAppHandle::notifier() {
#ifdef Q_OS_MACOS
  return *app::system_notifier();
#else
  return tray_notifier_;
#endif
}

std::expected<std::shared_ptr<app::UpdateService>, std::string> QtAppHandle::updater() {
  if (!update_service) return AppHandle::updater();
  return update_service;
}

}  // namespace kolvex::shell
