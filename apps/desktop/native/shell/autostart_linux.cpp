// Start at login on Linux desktops: an XDG autostart entry that starts the
// program hidden in the tray.
#include "autostart.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace kolvex::shell {

static QString entry_path() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart/kolvex.desktop";
}

bool set_autostart(bool on) {
  auto path = entry_path();
  if (!on) return !QFile::exists(path) || QFile::remove(path);
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path + ".tmp");
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  auto exe = QCoreApplication::applicationFilePath();
  // The path is quoted for the Exec key's own quoting rules.
  QString quoted = exe;
  quoted.replace("\\", "\\\\").replace("\"", "\\\"").replace("`", "\\`").replace("$", "\\$");
  f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Kolvex\nExec=\"%1\" --minimized\n"
                         "X-GNOME-Autostart-enabled=true\n")
              .arg(quoted)
              .toUtf8());
  f.close();
  QFile::remove(path);
  return f.rename(path);
}

bool autostart_enabled() { return QFile::exists(entry_path()); }

}  // namespace kolvex::shell
