#include <kolvex/app/setup.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "state_parts.hpp"

namespace kolvex::app {

WindowSize main_window_size(double work_width_px, double work_height_px, double scale) {
  if (!(scale > 0)) scale = 1;
  return {std::max(std::min(work_width_px / scale - 16, 1120.0), 960.0),
          std::max(std::min(work_height_px / scale - 16, 720.0), 640.0)};
}

bool started_minimized(std::span<const std::string> args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--minimized"; });
}

platform::SystemPaths system_paths_for(const std::optional<std::string>& sim_root,
                                       const std::optional<std::string>& sim_home) {
#ifdef __APPLE__
  (void)sim_root;
  (void)sim_home;
  return platform::SystemPaths::this_mac();
#else
  // The simulated Mac belongs to its one owner, Ann.
  return platform::SystemPaths(sim_root.value_or(KOLVEX_DEFAULT_SIM_ROOT), sim_home.value_or("/Users/ann"));
#endif
}

std::expected<std::filesystem::path, std::string> data_dir(const platform::SystemPaths& paths,
                                                           const AppConfig& config) {
  auto home = paths.home();
  if (!home) return std::unexpected(home.error().display());
  return std::filesystem::path(paths.host_path(*home + "/Library/Application Support/" + config.identifier));
}

std::expected<void, std::string> check_links_on_the_way(const std::filesystem::path& path, uid_t uid) {
  // The path is walked a name at a time as the system would, each link's
  // owner checked before what it names is taken in its place.
  std::deque<std::string> todo;
  auto push_front = [&todo](const std::filesystem::path& p) {
    std::vector<std::string> names;
    for (const auto& part : p.relative_path()) names.push_back(part.string());
    todo.insert(todo.begin(), names.begin(), names.end());
  };
  std::filesystem::path start = path;
  if (start.is_relative()) {
    std::error_code ec;
    start = std::filesystem::current_path(ec) / start;
    if (ec) return std::unexpected(ec.message());
  }
  push_front(start);
  std::filesystem::path done = "/";
  int links = 0;
  while (!todo.empty()) {
    const auto name = std::move(todo.front());
    todo.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      done = done.parent_path();
      continue;
    }
    const auto next = done / name;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno == ENOENT) return {};  // made later, by this user
      return std::unexpected(fmt::format("{}: {}", next.string(), std::strerror(errno)));
    }
    if (!S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    if (st.st_uid != uid && st.st_uid != 0)
      return std::unexpected(fmt::format("{} is a link that user {} made", next.string(), st.st_uid));
    if (++links > 40) return std::unexpected(fmt::format("{}: too many links", path.string()));
    std::string target(4096, '\0');
    const auto n = ::readlink(next.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size())
      return std::unexpected(fmt::format("{}: the link cannot be read", next.string()));
    target.resize(static_cast<std::size_t>(n));
    const std::filesystem::path to(target);
    if (to.is_absolute()) done = "/";
    push_front(to);
  }
  return {};
}

std::expected<void, std::string> create_data_dir(const std::filesystem::path& dir) {
  if (auto links = check_links_on_the_way(dir, ::geteuid()); !links) return std::unexpected(links.error());
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(std::string("not a folder: ") + dir.string());
  return {};
}

namespace {

struct NotifyLogCell {
  std::once_flag once;
  std::atomic<bool> set{false};
  std::optional<std::filesystem::path> path;
};

NotifyLogCell& notify_log_cell() {
  static NotifyLogCell cell;
  return cell;
}

}  // namespace

void set_notify_log_path(std::optional<std::filesystem::path> path) {
  auto& cell = notify_log_cell();
  std::call_once(cell.once, [&] {
    cell.path = std::move(path);
    cell.set.store(true, std::memory_order_release);
  });
}

std::optional<std::filesystem::path> notify_log_path() {
  auto& cell = notify_log_cell();
  if (!cell.set.load(std::memory_order_acquire)) return std::nullopt;
  return cell.path;
}

Managed make_managed_state(std::shared_ptr<platform::Host> host,
                           const std::expected<std::filesystem::path, std::string>& data, bool updater_enabled) {
  set_notify_log_path(data ? std::optional(*data / "notify.log") : std::nullopt);
  Managed m;
  m.state = std::make_shared<AppState>();
  m.state->host = std::move(host);
  if (data && create_data_dir(*data)) m.state->journal = open_and_recover_journal(*data, *m.state->host);
  m.watch = std::make_shared<LoadWatch>();
  if (data) m.watch->path = *data / "load.json";
  m.menu = std::make_shared<TrayMenu>();
  m.s = std::make_shared<SigninState>();
  m.voice = make_voice_state(m.state->host, data);
  m.pending = std::make_shared<PendingUpdate>();
  m.pending->enabled = updater_enabled;
  return m;
}

}  // namespace kolvex::app
