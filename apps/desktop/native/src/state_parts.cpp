#include "state_parts.hpp"

#include <kolvex/actions/journal.hpp>
#include <kolvex/voice/voice.hpp>

namespace kolvex::app {

std::shared_ptr<actions::Journal> open_and_recover_journal(const std::filesystem::path& data_dir,
                                                           platform::Host& host) {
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
