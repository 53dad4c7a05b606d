#pragma once
#include <kolvex/app/router.hpp>

// Command bodies as the router calls them. Each reads its own arguments and
// state from the context, in the order the command table lists them.
namespace kolvex::app::bodies {

Answer scan(CallContext&);
Answer topic_check(CallContext&);
Answer apply_fixes(CallContext&);
Answer preview_fix(CallContext&);
Answer undo_fix(CallContext&);
Answer history(CallContext&);

Answer running_browsers(CallContext&);
Answer duplicates_progress(CallContext&);
Answer voice_status(CallContext&);
Answer voice_remove(CallContext&);

Answer voice_download(CallContext&);
Answer voice_download_progress(CallContext&);
Answer voice_download_cancel(CallContext&);
Answer voice_mics(CallContext&);
Answer voice_start(CallContext&);
Answer voice_level(CallContext&);
Answer voice_cancel(CallContext&);
Answer voice_gain(CallContext&);
Answer voice_stop(CallContext&);

// bodies_system.cpp: The simplest system commands: the computer's and the home folder's names and the Wi-Fi signal.
Answer computer_name(CallContext&);
Answer home_name(CallContext&);
Answer wifi_signal(CallContext&);

// bodies_network.cpp: Network diagnosis.
Answer network_check(CallContext&);

// bodies_repair.cpp: Repair status and the system repairs.
Answer repair_status(CallContext&);
Answer check_disk(CallContext&);
Answer print_test_page(CallContext&);
Answer restart_computer(CallContext&);
Answer open_system_page(CallContext&);
Answer open_website(CallContext&);
Answer system_repair_start(CallContext&);
Answer system_repair_state(CallContext&);

// bodies_upgrade.cpp: Upgrade advice and the switch for load sampling.
Answer upgrade_advice(CallContext&);
Answer upgrade_watch(CallContext&);

// bodies_stability.cpp: Stability analysis.
Answer stability(CallContext&);

// bodies_hardware.cpp: Hardware health, boot times and the antivirus scan.
Answer hardware(CallContext&);
Answer boot_times(CallContext&);
Answer defender_scan(CallContext&);

// bodies_software_updates.cpp: System updates and app updates.
Answer app_updates(CallContext&);
Answer system_updates(CallContext&);

// bodies_apps_backup.cpp: Heavy apps and the backup state.
Answer heavy_apps(CallContext&);
Answer backup(CallContext&);

// bodies_device_id.cpp: The device id.
Answer device_id(CallContext&);

// bodies_files.cpp: Big files and duplicate files.
Answer big_files(CallContext&);
Answer duplicates(CallContext&);
Answer duplicates_stop(CallContext&);

// bodies_signin.cpp: The sign-in callback listener.
Answer signin_listen(CallContext&);
Answer signin_code(CallContext&);

// bodies_tray.cpp: Tray and window commands.
Answer tray_labels(CallContext&);
Answer tray_attention(CallContext&);
Answer restart_app(CallContext&);
Answer print_window(CallContext&);

// bodies_notify.cpp: Notifications.
Answer mac_notify(CallContext&);
Answer mac_notify_status(CallContext&);
Answer mac_notify_settings(CallContext&);

// bodies_program_update.cpp: Updates of Kolvex itself.
Answer update_check(CallContext&);
Answer update_install(CallContext&);

}  // namespace kolvex::app::bodies
