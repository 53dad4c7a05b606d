// What libs/voice/src/audio_input_mac.mm defines for the rest of the
// program (see ../link_check.py).
#include <kolvex/voice/audio_input.hpp>

std::shared_ptr<kolvex::voice::AudioInput> kolvex::voice::system_audio_input() { return {}; }
