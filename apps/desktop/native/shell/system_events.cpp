#include "system_events.hpp"

#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QUrl>

#include "single_instance.hpp"

namespace kolvex::shell {

bool ReopenWatch::reopens(Qt::ApplicationState now, bool window_shown) {
  const auto before = last_;
  last_ = now;
  if (now != Qt::ApplicationActive) return false;
  const bool returning = been_active_ && activation_reopens_ && !window_shown;
  been_active_ = true;
  return before == Qt::ApplicationActive || returning;
}

SystemEvents::SystemEvents(Hooks hooks, bool activation_reopens, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), watch_(QGuiApplication::applicationState(), activation_reopens) {}

bool SystemEvents::eventFilter(QObject* watched, QEvent* event) {
  if (watched != QCoreApplication::instance()) return false;
  if (event->type() == QEvent::FileOpen) {
    // Files dropped on the Dock icon, and links of other schemes, are not
    // Kolvex's to open.
    const auto url = static_cast<QFileOpenEvent*>(event)->url();
    if (!url.isValid() || url.scheme() != QLatin1String("kolvex")) return false;
    // The same checks as a second launch's links, so both reach the page
    // alike.
    if (hooks_.links_opened) hooks_.links_opened(SingleInstance::links_from({url.toString(QUrl::FullyEncoded)}));
    return true;
  }
  if (event->type() == QEvent::ApplicationStateChange) {
    const auto state = static_cast<QApplicationStateChangeEvent*>(event)->applicationState();
    const bool shown = hooks_.window_shown && hooks_.window_shown();
    if (watch_.reopens(state, shown) && hooks_.reopen) hooks_.reopen();
  }
  return false;
}

}  // namespace kolvex::shell
