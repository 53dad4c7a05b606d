#pragma once
// The login item on macOS: a per-user launch agent that starts the program
// hidden ("--minimized") when the owner logs in.
#include <filesystem>
#include <string>
#include <string_view>

namespace kolvex::app {

inline constexpr std::string_view launch_agent_label = "Kolvex";

// ~/Library/LaunchAgents/Kolvex.plist under `home`.
std::filesystem::path launch_agent_path(const std::filesystem::path& home);

// The agent's property list (XML) for the program at `program`.
std::string launch_agent_plist(std::string_view program);

}  // namespace kolvex::app
