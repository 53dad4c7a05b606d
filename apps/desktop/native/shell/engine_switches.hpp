#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kolvex::shell {

// What the web engine reads from outside the program when it starts: its
// remote-debugging address, its own command-line switches from the
// environment, and the program's command line after "--webEngineArgs".
// Whoever reaches a remote-debugging port can run script in the page and so
// call every command of the program.
struct EngineSwitches {
  std::optional<std::string> remote_debugging;  // QTWEBENGINE_REMOTE_DEBUGGING
  std::optional<std::string> chromium_flags;    // QTWEBENGINE_CHROMIUM_FLAGS
  std::vector<std::string> args;                // the program's command line
};

enum class RemoteDebugging {
  // The shipped program: no outside setting can open the engine to others.
  refused,
  // Developers' and tests' builds: the port opens, but only on this computer.
  loopback_only,
};

// Chosen when the program is compiled; no setting can change it.
#if defined(__APPLE__)
inline constexpr RemoteDebugging kRemoteDebugging = RemoteDebugging::refused;
#else
inline constexpr RemoteDebugging kRemoteDebugging = RemoteDebugging::loopback_only;
#endif

// `in` made safe under `mode`. Refused: the remote-debugging address and the
// engine's switches from the environment are dropped whole (they also name
// helper programs the engine would start with the program's rights), and so
// is the marker that would pass the command line to the engine. Loopback
// only: the address keeps its port but is bound to 127.0.0.1, and switches
// that name another address are dropped.
EngineSwitches confine_engine_switches(EngineSwitches in, RemoteDebugging mode);

// Reads the process environment, confines it under kRemoteDebugging and
// writes it back; answers the command line to hand to the application. Must
// run before the web engine starts.
std::vector<std::string> confine_process_engine_switches(std::vector<std::string> args);

}  // namespace kolvex::shell
