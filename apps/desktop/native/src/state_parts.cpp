#include "state_parts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <kolvex/actions/journal.hpp>
#include <kolvex/app/setup.hpp>
#include <kolvex/voice/voice.hpp>

namespace kolvex::app {

namespace {

// The journal's own file and the companions SQLite opens with it, each a
// file of this user's where it exists. Another user's journal is never
// opened: its entries would be rolled back as this user.
bool journal_files_are_own(const std::filesystem::path& data_dir) {
  const auto uid = ::geteuid();
  for (const char* name : kJournalFiles) {
    struct stat st {};
    if (::lstat((data_dir / name).c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != uid) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<actions::Journal> open_and_recover_journal(const std::filesystem::path& data_dir,
                                                           platform::Host& host) {
  if (!journal_files_are_own(data_dir)) return nullptr;
  return actions::open_journal(data_dir, host);
}

std::shared_ptr<voice::Voice> make_voice_state(std::shared_ptr<platform::Host> host,
                                               std::expected<std::filesystem::path, std::string> data_dir) {
  voice::VoiceEnv env;
  env.data_dir = [data_dir] { return data_dir; };
  env.audio = voice::system_audio_input();
  env.host = std::move(host);
  return std::make_shared<voice::Voice>(std::move(env));
}

}  // namespace kolvex::app
