#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kolvex::app {

inline constexpr std::uint64_t kTurboBytes = 574041195;
inline constexpr std::uint64_t kSmallBytes = 190085487;
inline constexpr const char* kTurboFile = "ggml-large-v3-turbo-q5_0.bin";
inline constexpr const char* kSmallFile = "ggml-small-q5_1.bin";

// Which recognition model is present in the voice folder, by exact size.
inline std::optional<std::string> installed_model(const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  auto has = [&](const char* name, std::uint64_t size) {
    std::error_code ec;
    auto p = data_dir / "voice" / name;
    return fs::is_regular_file(p, ec) && fs::file_size(p, ec) == size && !ec;
  };
  if (has(kTurboFile, kTurboBytes)) return "turbo";
  if (has(kSmallFile, kSmallBytes)) return "small";
  return std::nullopt;
}

std::string suggested_model(std::optional<std::uint64_t> ram_mb);

}  // namespace kolvex::app

namespace kolvex::app::bodies {
using kolvex::app::suggested_model;
}
