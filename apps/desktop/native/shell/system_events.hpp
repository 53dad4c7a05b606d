#pragma once
#include <QObject>
#include <QStringList>

#include <functional>

namespace kolvex::shell {

// Whether a change of the application's state is the owner asking for the
// main window: on a Mac, a click on the Dock icon while Kolvex runs. Qt tells
// of that click only as the application becoming active, and sends it even
// when the application already is, so that a program with no window showing
// can show one; a change to active that repeats is that click.
//
// Where `activation_reopens` (a Mac), the application becoming active again
// while the window is hidden counts as well: the system may deliver the
// click before it tells that the application became active, and then no
// repeat follows. The first activation is the program's own start, which
// must leave a window started hidden at login alone.
class ReopenWatch {
 public:
  ReopenWatch(Qt::ApplicationState start, bool activation_reopens)
      : last_(start), been_active_(start == Qt::ApplicationActive), activation_reopens_(activation_reopens) {}

  bool reopens(Qt::ApplicationState now, bool window_shown);

 private:
  Qt::ApplicationState last_;
  bool been_active_;
  bool activation_reopens_;
};

// What the system sends the application object itself: links it opens with
// Kolvex (a kolvex: link clicked in Mail or a browser arrives as a file-open
// event carrying the link) and the Dock icon's click. Installed as an event
// filter on the application.
class SystemEvents final : public QObject {
 public:
  struct Hooks {
    std::function<void(QStringList)> links_opened;
    std::function<bool()> window_shown;
    std::function<void()> reopen;
  };
  SystemEvents(Hooks hooks, bool activation_reopens, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Hooks hooks_;
  ReopenWatch watch_;
};

}  // namespace kolvex::shell
