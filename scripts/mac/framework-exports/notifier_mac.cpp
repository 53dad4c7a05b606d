// What apps/desktop/native/src/notifier_mac.mm defines for the rest of the
// program (see ../link_check.py).
#include <kolvex/app/notify.hpp>

std::shared_ptr<kolvex::app::Notifier> kolvex::app::system_notifier() { return {}; }
void kolvex::app::install_notification_delegate() {}
