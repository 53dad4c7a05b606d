#include "open_outside.hpp"

#include <QDesktopServices>

#include <kolvex/platform/command_runner.hpp>

namespace kolvex::shell {

void open_in_owners_program(const QUrl& url) {
  // Qt starts xdg-open as a child of this process, which inherits every
  // descriptor not marked close-on-exec, and the web engine leaves some
  // unmarked.
  platform::close_on_exec_from_3();
  QDesktopServices::openUrl(url);
}

}  // namespace kolvex::shell
