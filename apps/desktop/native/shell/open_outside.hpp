#pragma once
#include <QUrl>

namespace kolvex::shell {

// Opens a web, mail or telephone link in the owner's own program. Whatever
// starts that program gets none of Kolvex's open files: a browser started
// from here could otherwise keep the web profile's databases and the
// engine's sockets open long after Kolvex has ended.
void open_in_owners_program(const QUrl& url);

}  // namespace kolvex::shell
