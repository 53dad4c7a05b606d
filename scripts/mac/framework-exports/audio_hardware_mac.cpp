// What libs/platform/src/audio_hardware_mac.cpp defines for the rest of
// the program (see ../link_check.py).
#include <kolvex/platform/audio_hardware.hpp>

std::shared_ptr<const kolvex::platform::AudioHardware> kolvex::platform::make_audio_hardware() { return {}; }
