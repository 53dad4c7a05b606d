#pragma once

namespace kolvex::shell {
// The login item: a per-user launch agent on macOS, an XDG autostart entry on
// Linux; either starts the program with "--minimized".
bool set_autostart(bool on);
bool autostart_enabled();
}  // namespace kolvex::shell
