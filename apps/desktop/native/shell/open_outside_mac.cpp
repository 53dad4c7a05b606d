#include "open_outside.hpp"

#include <QDesktopServices>

namespace kolvex::shell {

// The Mac's launch services start the program, not as a child of this one.
void open_in_owners_program(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace kolvex::shell
