#pragma once
// The shared instances of the built-in actions, one group per source file,
// and the helpers that tests reach directly.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/actions/action.hpp>
#include <kolvex/platform/records.hpp>

namespace kolvex::actions::detail {

const Action& startup_disable();
const Action& disk_clean();

// network.cpp
const Action& network_flush_dns();
const Action& network_use_public_dns();
const Action& network_clear_proxy();
const Action& network_enable_adapters();
const Action& network_renew_ip();
const Action& network_restart_adapter();

// repairs.cpp
const Action& repair_clear_print_queue();
const Action& repair_restart_audio();
const Action& repair_sound_on();
const Action& repair_sound_device();
const Action& repair_restart_shell();
const Action& repair_reset_windows_update();
const Action& repair_reset_winsock();
const Action& repair_reset_store();
const Action& repair_restart_bluetooth();
const Action& repair_rebuild_search_index();
const Action& repair_reset_font_cache();
const Action& repair_reset_open_with();

// notify.cpp, extensions.cpp
const Action& browser_block_notifications();
const Action& browser_block_extension();

// apps.cpp
const Action& apps_update();
const Action& apps_close();
const Action& apps_uninstall();

// files.cpp
const Action& files_recycle();
const Action& files_recycle_copies();

// What recycling copies takes from one duplicate group: the file that stays
// and the asked-for files, in the group's order.
struct CopySelection {
  platform::FileEntry keeper;
  std::vector<platform::FileEntry> copies;
};

// 16 lower-case hexadecimal digits.
bool valid_file_id(std::string_view text);
// The ids of the step arguments, 1 to `limit` of them, each a file id.
std::expected<std::vector<std::string>, ActionError> read_file_ids(const json& args, std::size_t limit);
std::expected<std::vector<CopySelection>, ActionError> select_copies(const std::vector<std::string>& ids,
                                                                     const std::vector<platform::DuplicateGroup>& groups);

}  // namespace kolvex::actions::detail
