// What libs/platform/src/volume_capacity_mac.cpp defines for the rest of
// the program (see ../link_check.py).
#include "volume_capacity.hpp"

std::optional<std::int64_t> kolvex::platform::detail::important_capacity(const std::string&) { return {}; }
