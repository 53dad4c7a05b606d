// What libs/voice/src/audio_input_mac.mm defines for the rest of the
// program, and what it calls there (see ../link_check.py).
#include <kolvex/voice/audio_input.hpp>

#include "stream_error_report.hpp"

std::shared_ptr<kolvex::voice::AudioInput> kolvex::voice::system_audio_input() { return {}; }

// Never run: the calls make the link need what the real file's link needs.
void kolvex_stand_in_audio_input_mac_calls(kolvex::voice::StreamErrorReport& errors) {
  errors.report({});
  errors.close();
}
