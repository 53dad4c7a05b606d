#include <kolvex/voice/voice_log.hpp>

#include <chrono>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include <kolvex/base/lines.hpp>
#include <kolvex/base/state_file.hpp>

namespace kolvex::voice {

void append_log_line(const std::filesystem::path& file, std::string_view message) {
  // Each call rewrites the whole file; one lock keeps a finishing live part
  // and a new recording from losing each other's lines.
  static std::mutex rewrite;
  std::lock_guard lock(rewrite);
  std::string text = read_file(file).value_or("");
  auto lines = text_lines(text);
  if (lines.size() > 199) lines.erase(lines.begin(), lines.end() - 199);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const long long secs = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
  std::string out;
  for (auto l : lines) {
    out.append(l);
    out.push_back('\n');
  }
  out += fmt::format("{} {}\n", secs, message);
  (void)write_file_atomic(file, out, 0644);
}

void voice_log(const DataDirFn& data_dir, std::string_view message) {
  if (!data_dir) return;
  try {
    auto dir = data_dir();
    if (!dir) return;
    std::error_code ec;
    if (!std::filesystem::is_directory(*dir, ec)) return;  // the folder is not created here
    append_log_line(*dir / "voice.log", message);
  } catch (...) {
  }
}

}  // namespace kolvex::voice
