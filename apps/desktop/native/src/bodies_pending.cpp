// Bodies whose libraries are not wired into the router yet. Each answers a
// clear error; none pretends to succeed.
#include <fmt/format.h>

#include "bodies.hpp"

namespace kolvex::app::bodies {

#define KOLVEX_PENDING(fn) \
  Answer fn(CallContext& ctx) { return std::unexpected(fmt::format("{} is not available in this build", ctx.command())); }

KOLVEX_PENDING(voice_remove)
KOLVEX_PENDING(voice_download)
KOLVEX_PENDING(voice_download_progress)
KOLVEX_PENDING(voice_download_cancel)
KOLVEX_PENDING(voice_mics)
KOLVEX_PENDING(voice_start)
KOLVEX_PENDING(voice_level)
KOLVEX_PENDING(voice_cancel)
KOLVEX_PENDING(voice_gain)
KOLVEX_PENDING(voice_stop)

#undef KOLVEX_PENDING
}  // namespace kolvex::app::bodies
