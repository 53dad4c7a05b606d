#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kolvex::voice {

// How voice input finds the application-data folder (or the shell's error).
using DataDirFn = std::function<std::expected<std::filesystem::path, std::string>()>;

// Appends "<unix seconds> <message>" to voice.log in the application-data
// folder, keeping the newest 200 lines. Every failure is silent.
void voice_log(const DataDirFn& data_dir, std::string_view message);
void append_log_line(const std::filesystem::path& file, std::string_view message);

}  // namespace kolvex::voice
