// Set-up glue for libraries that are not linked into this build yet.
#include "journal_glue.hpp"

namespace kolvex::app {

std::shared_ptr<voice::Voice> make_voice_state() { return nullptr; }

}  // namespace kolvex::app
