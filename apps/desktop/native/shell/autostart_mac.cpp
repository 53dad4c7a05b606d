// Start at login on macOS: a per-user launch agent that starts the program
// hidden in the menu bar.
#include "autostart.hpp"

#include <QCoreApplication>
#include <QDir>

#include <kolvex/app/login_item.hpp>
#include <kolvex/base/state_file.hpp>

namespace kolvex::shell {

static std::filesystem::path agent_path() { return app::launch_agent_path(QDir::homePath().toStdString()); }

bool set_autostart(bool on) {
  auto path = agent_path();
  std::error_code ec;
  if (!on) return !std::filesystem::exists(path, ec) || std::filesystem::remove(path, ec);
  std::filesystem::create_directories(path.parent_path(), ec);
  auto plist = app::launch_agent_plist(QCoreApplication::applicationFilePath().toStdString());
  return write_file_atomic(path, plist, 0644).has_value();
}

bool autostart_enabled() {
  std::error_code ec;
  return std::filesystem::exists(agent_path(), ec);
}

}  // namespace kolvex::shell
