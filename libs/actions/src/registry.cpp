#include <kolvex/platform/host.hpp>

#include "builtin.hpp"

namespace kolvex::actions {

std::expected<bool, ActionError> Action::verify(const json&, platform::Host&) const { return true; }

std::expected<void, ActionError> Action::undo(const json&, platform::Host&) const {
  return std::unexpected(ActionError::cant_undo());
}

Registry builtin_actions() {
  return {
      &detail::startup_disable(),
      &detail::disk_clean(),
      &detail::network_flush_dns(),
      &detail::network_use_public_dns(),
      &detail::network_clear_proxy(),
      &detail::network_enable_adapters(),
      &detail::network_renew_ip(),
      &detail::network_restart_adapter(),
      &detail::repair_clear_print_queue(),
      &detail::repair_restart_audio(),
      &detail::repair_sound_on(),
      &detail::repair_sound_device(),
      &detail::repair_restart_shell(),
      &detail::repair_reset_windows_update(),
      &detail::repair_reset_winsock(),
      &detail::repair_reset_store(),
      &detail::repair_restart_bluetooth(),
      &detail::repair_rebuild_search_index(),
      &detail::repair_reset_font_cache(),
      &detail::repair_reset_open_with(),
      &detail::browser_block_notifications(),
      &detail::browser_block_extension(),
      &detail::apps_update(),
      &detail::files_recycle(),
      &detail::files_recycle_copies(),
      &detail::apps_close(),
      &detail::apps_uninstall(),
  };
}

const Action* find_action(const Registry& registry, std::string_view id) {
  for (const Action* a : registry) {
    if (a->id() == id) return a;
  }
  return nullptr;
}

}  // namespace kolvex::actions
