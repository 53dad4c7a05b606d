// Notifications.
#include <kolvex/app/notify.hpp>

#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer mac_notify(CallContext& ctx) {
  auto title = ctx.text("title");
  if (!title) return std::unexpected(title.error());
  auto body = ctx.text("body");
  if (!body) return std::unexpected(body.error());
  auto& notifier = ctx.app().notifier();
  if (!notifier.available()) {
    notify_log(notifier.unavailable_note());
    return nullptr;
  }
  // Whether it is shown is known only later, from notify.log.
  notifier.post(next_notification_id(), *title, *body);
  return nullptr;
}

Answer mac_notify_status(CallContext& ctx) {
  auto& notifier = ctx.app().notifier();
  if (!notifier.available()) return std::string(notify_status_text(NotifyStatus::unknown));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  try {
    return std::string(notify_status_text(notifier.status(deadline)));
  } catch (...) {
    // Not knowing is the answer when the question itself failed.
    return std::string(notify_status_text(NotifyStatus::unknown));
  }
}

Answer mac_notify_settings(CallContext& ctx) {
  ctx.app().notifier().open_settings();
  return nullptr;
}

}  // namespace kolvex::app::bodies
