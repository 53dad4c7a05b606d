// Updates of Kolvex itself: the check for a new version and its install.

#include "bodies.hpp"

namespace kolvex::app::bodies {

Answer update_check(CallContext& ctx) {
  auto pending = ctx.pending();
  if (!pending) return std::unexpected(pending.error());
  PendingUpdate& p = **pending;
  if (!p.enabled) return nullptr;
  auto updater = ctx.app().updater();
  if (!updater) return std::unexpected(updater.error());
  auto found = (*updater)->check();
  if (!found) return std::unexpected(found.error());
  if (!*found) return nullptr;
  const UpdateInfo& update = **found;

  auto kept = p.update.with([&](const std::optional<KeptUpdate>& slot) {
    return slot && slot->update.version == update.version;
  });
  if (!kept) return std::unexpected(kept.error());
  if (*kept) return update.version;

  // The lock is never held across a download; the flag keeps two apart.
  if (p.downloading.exchange(true)) return std::unexpected(std::string("busy"));
  std::expected<std::string, std::string> package;
  try {
    package = (*updater)->download(update);
  } catch (...) {
    p.downloading.exchange(false);
    throw;
  }
  p.downloading.exchange(false);
  if (!package) return std::unexpected(package.error());

  auto stored = p.update.with([&](std::optional<KeptUpdate>& slot) {
    slot = KeptUpdate{update, std::move(*package)};
  });
  if (!stored) return std::unexpected(stored.error());
  return update.version;
}

Answer update_install(CallContext& ctx) {
  auto pending = ctx.pending();
  if (!pending) return std::unexpected(pending.error());
  auto& app = ctx.app();
  app.hide_main_window();

  enum class Outcome { installed, nothing_kept, failed };
  std::string why;
  auto outcome = (*pending)->update.with([&](std::optional<KeptUpdate>& slot) {
    if (!slot) return Outcome::nothing_kept;
    auto updater = app.updater();
    auto done = updater ? (*updater)->install(slot->update, slot->package)
                        : std::expected<void, std::string>(std::unexpected(updater.error()));
    if (done) return Outcome::installed;
    why = done.error();
    return Outcome::failed;
  });
  // Without a kept package the window stays hidden; the tray brings it back.
  if (!outcome) return std::unexpected(outcome.error());
  if (*outcome == Outcome::nothing_kept) return std::unexpected(std::string("no update"));
  if (*outcome == Outcome::installed) {
    auto restarted = app.restart();
    if (restarted) return nullptr;
    why = "the new version is installed but the program could not restart: " + restarted.error();
  }
  // The kept package stays, so the owner can try again without a download.
  app.show_main_window();
  return std::unexpected(why);
}

}  // namespace kolvex::app::bodies
