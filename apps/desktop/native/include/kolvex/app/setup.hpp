#pragma once
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <kolvex/app/config.hpp>
#include <kolvex/app/state.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::app {

struct WindowSize {
  double width = 0, height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The main window's size in points for a monitor's work area (physical
// pixels) and scale: the work area less 16 points, within 960x640..1120x720.
WindowSize main_window_size(double work_width_px, double work_height_px, double scale);

// True when one argument is exactly "--minimized".
bool started_minimized(std::span<const std::string> args);

// Where the Mac this program looks after is: the real one on macOS, the
// simulated one elsewhere, whose owner is Ann unless `sim_home` names
// another home folder (one not of the form /Users/<name> leaves the
// simulated Mac without a home folder, as a Mac can be).
platform::SystemPaths system_paths_for(const std::optional<std::string>& sim_root,
                                       const std::optional<std::string>& sim_home = std::nullopt);

// The application-data folder: Library/Application Support/<identifier>
// under the owner's home folder, as a real path under the system root.
std::expected<std::filesystem::path, std::string> data_dir(const platform::SystemPaths& paths,
                                                           const AppConfig& config);

// The files of the journal in the data folder: its database and the
// companions SQLite keeps beside it.
inline constexpr const char* kJournalFiles[] = {"journal.db", "journal.db-wal", "journal.db-shm",
                                                "journal.db-journal"};

// Fine when every symbolic link met on the way to `path` (the path's own
// name included, and the links that links lead to) belongs to `uid` or to
// the system. A link another user made, where they may write, could turn
// what Kolvex does to its own folder against any folder of the owner's.
// What does not exist yet is not looked at.
std::expected<void, std::string> check_links_on_the_way(const std::filesystem::path& path, uid_t uid);

// Creates the data folder (and its parents) for the owner alone. A link of
// another user's on the way is not followed: an error says so.
std::expected<void, std::string> create_data_dir(const std::filesystem::path& dir);

// The file notifications are logged to: set once, by set-up, to notify.log
// in the data folder (or to nothing when there is no data folder). Later
// attempts to set it are ignored; until it is set it reads as nothing.
void set_notify_log_path(std::optional<std::filesystem::path> path);
std::optional<std::filesystem::path> notify_log_path();

// Everything set-up makes that needs no window system: the notify.log
// path, the shared Host, the
// journal with its start-up recovery, load.json's path and the empty voice
// state. The load sampler is started separately.
Managed make_managed_state(std::shared_ptr<platform::Host> host,
                           const std::expected<std::filesystem::path, std::string>& data, bool updater_enabled);

}  // namespace kolvex::app
