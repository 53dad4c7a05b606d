// A planted fault for the Mac step: the stand-in of audio_input_mac.mm
// without the calls of the real file, which the link check must name.
#include <kolvex/voice/audio_input.hpp>

std::shared_ptr<kolvex::voice::AudioInput> kolvex::voice::system_audio_input() { return {}; }
