#include <kolvex/platform/host.hpp>

#include "builtin.hpp"

namespace kolvex::actions {

std::expected<bool, ActionError> Action::verify(const json&, platform::Host&) const { return true; }

std::expected<void, ActionError> Action::undo(const json&, platform::Host&) const {
  return std::unexpected(ActionError::cant_undo());
}

namespace {

// An action whose behaviour is not in this build yet. It stands in the
// registry so that its recipe loads; every operation answers that it is not
// supported, so nothing is planned, changed or recorded.
class NotYetBuilt final : public Action {
 public:
  constexpr NotYetBuilt(std::string_view id, bool can_undo, bool checkable)
      : id_(id), can_undo_(can_undo), checkable_(checkable) {}
  std::string_view id() const override { return id_; }
  bool can_undo() const override { return can_undo_; }
  bool checkable() const override { return checkable_; }
  std::expected<ChangeLines, ActionError> plan(const json&, platform::Host&) const override {
    return std::unexpected(ActionError(platform::HostError::unsupported()));
  }
  std::expected<json, ActionError> apply(const json&, platform::Host&) const override {
    return std::unexpected(ActionError(platform::HostError::unsupported()));
  }
  std::expected<bool, ActionError> verify(const json&, platform::Host&) const override {
    return std::unexpected(ActionError(platform::HostError::unsupported()));
  }
  std::expected<void, ActionError> undo(const json&, platform::Host&) const override {
    return std::unexpected(ActionError(platform::HostError::unsupported()));
  }

 private:
  std::string_view id_;
  bool can_undo_;
  bool checkable_;
};


const NotYetBuilt kUsePublicDns("network.use_public_dns", true, true);
const NotYetBuilt kClearProxy("network.clear_proxy", true, true);
const NotYetBuilt kEnableAdapters("network.enable_adapters", true, true);
const NotYetBuilt kRenewIp("network.renew_ip", false, false);
const NotYetBuilt kRestartAdapter("network.restart_adapter", false, false);
const NotYetBuilt kClearPrintQueue("repair.clear_print_queue", false, true);
const NotYetBuilt kRestartAudio("repair.restart_audio", false, false);
const NotYetBuilt kSoundOn("repair.sound_on", true, true);
const NotYetBuilt kSoundDevice("repair.sound_device", true, true);
const NotYetBuilt kRestartShell("repair.restart_shell", false, false);
const NotYetBuilt kResetWindowsUpdate("repair.reset_windows_update", false, false);
const NotYetBuilt kResetWinsock("repair.reset_winsock", false, false);
const NotYetBuilt kResetStore("repair.reset_store", false, false);
const NotYetBuilt kRestartBluetooth("repair.restart_bluetooth", false, false);
const NotYetBuilt kRebuildSearchIndex("repair.rebuild_search_index", false, false);
const NotYetBuilt kResetFontCache("repair.reset_font_cache", false, false);
const NotYetBuilt kResetOpenWith("repair.reset_open_with", false, false);
const NotYetBuilt kBlockNotifications("browser.block_notifications", true, true);
const NotYetBuilt kBlockExtension("browser.block_extension", true, true);
const NotYetBuilt kAppsUpdate("apps.update", false, true);
const NotYetBuilt kRecycle("files.recycle", true, true);
const NotYetBuilt kRecycleCopies("files.recycle_copies", true, true);
const NotYetBuilt kAppsClose("apps.close", false, true);
const NotYetBuilt kAppsUninstall("apps.uninstall", true, true);

}  // namespace

Registry builtin_actions() {
  return {
      &detail::startup_disable(),
      &detail::disk_clean(),
      &detail::network_flush_dns(),
      &kUsePublicDns,
      &kClearProxy,
      &kEnableAdapters,
      &kRenewIp,
      &kRestartAdapter,
      &kClearPrintQueue,
      &kRestartAudio,
      &kSoundOn,
      &kSoundDevice,
      &kRestartShell,
      &kResetWindowsUpdate,
      &kResetWinsock,
      &kResetStore,
      &kRestartBluetooth,
      &kRebuildSearchIndex,
      &kResetFontCache,
      &kResetOpenWith,
      &kBlockNotifications,
      &kBlockExtension,
      &kAppsUpdate,
      &kRecycle,
      &kRecycleCopies,
      &kAppsClose,
      &kAppsUninstall,
  };
}

const Action* find_action(const Registry& registry, std::string_view id) {
  for (const Action* a : registry) {
    if (a->id() == id) return a;
  }
  return nullptr;
}

}  // namespace kolvex::actions
