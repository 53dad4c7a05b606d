#pragma once

namespace kolvex::voice {

// The processor has AVX2, FMA and F16C, which the speech library needs.
bool cpu_has_voice_features();
// Physical processor cores, or 0 when the system does not say.
int physical_cores();

}  // namespace kolvex::voice
