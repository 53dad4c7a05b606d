#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::voice {

enum class ModelKind : unsigned char { Turbo, Small };

// "turbo" / "small", as commands and JSON name them.
std::string_view kind_name(ModelKind k);
// "Turbo" / "Small", as voice.log names them.
std::string_view kind_log_name(ModelKind k);
std::optional<ModelKind> parse_kind(std::string_view name);

struct ModelFile {
  std::string file;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits, as the repository publishes it
};

// One row per kind, Turbo first. Injectable so tests can serve small files.
using ModelTable = std::array<ModelFile, 2>;

// Where the published models live; the part before "resolve/main/".
inline constexpr std::string_view default_model_repository = "https://huggingface.co/ggerganov/whisper.cpp/";
ModelTable default_model_table(std::string_view repository = default_model_repository);

inline const ModelFile& row(const ModelTable& t, ModelKind k) { return t[static_cast<std::size_t>(k)]; }

std::filesystem::path voice_dir(const std::filesystem::path& data_dir);
std::filesystem::path model_path(const ModelTable& t, ModelKind k, const std::filesystem::path& data_dir);
std::filesystem::path part_path(const ModelTable& t, ModelKind k, const std::filesystem::path& data_dir);
std::filesystem::path slow_marker(const std::filesystem::path& data_dir);

// The kind whose model file is a regular file of exactly its size; Turbo wins.
std::optional<ModelKind> installed_model(const ModelTable& t, const std::filesystem::path& data_dir);

// SHA-256 of a file as 64 lower-case hex digits, read in 1 MiB blocks.
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

// Exact size first, then the SHA-256; any error counts as a mismatch.
bool verify_model_file(const std::filesystem::path& path, const ModelFile& expected);

// The shared progress of a download.
struct DownloadProgress {
  std::atomic<std::uint64_t>& done;
  std::atomic<std::uint64_t>& total;
  std::atomic<bool>& cancel;
};

// Downloads `model` into `part`, resuming from what is there, verifies it and
// moves it into place. Answers the error text the download command returns.
// A cancel already set stops it at once: the caller clears the flag when it
// claims the download, so a cancel that comes while this sets up counts.
std::expected<void, std::string> download_model(const ModelTable& table, ModelKind kind,
                                                const std::filesystem::path& data_dir,
                                                DownloadProgress progress);

// "Not Found" for 404; "<unknown status code>" for a code without a phrase.
std::string_view reason_phrase(long status);

}  // namespace kolvex::voice
