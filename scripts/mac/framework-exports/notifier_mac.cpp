// What apps/desktop/native/src/notifier_mac.mm defines for the rest of the
// program, and what it calls there (see ../link_check.py).
#include <kolvex/app/notify.hpp>
#include <kolvex/platform/command_runner.hpp>

std::shared_ptr<kolvex::app::Notifier> kolvex::app::system_notifier() { return {}; }
void kolvex::app::install_notification_delegate() {}

// Never run: the calls make the link need what the real file's link needs.
void kolvex_stand_in_notifier_mac_calls() {
  using namespace kolvex::app;
  if (is_app_bundle()) notify_log(notify_error_text(std::nullopt));
  (void)notify_status_from_authorization(0);
  (void)kolvex::platform::PosixCommandRunner().run({}, {});
}
