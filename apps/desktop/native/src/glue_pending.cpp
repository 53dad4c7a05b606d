// Set-up glue for libraries that are not linked into this build yet.
#include "journal_glue.hpp"

namespace kolvex::app {

std::shared_ptr<actions::Journal> open_and_recover_journal(const std::filesystem::path&, platform::Host&) {
  return nullptr;
}

std::shared_ptr<voice::Voice> make_voice_state() { return nullptr; }

}  // namespace kolvex::app
