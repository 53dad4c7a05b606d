#pragma once
#include <kolvex/app/router.hpp>

// Command bodies as the router calls them. Each reads its own arguments and
// state from the context, in the order the command table lists them.
namespace kolvex::app::bodies {

Answer scan(CallContext&);
Answer topic_check(CallContext&);
Answer apply_fixes(CallContext&);
Answer preview_fix(CallContext&);
Answer undo_fix(CallContext&);
Answer history(CallContext&);

Answer running_browsers(CallContext&);
Answer duplicates_progress(CallContext&);
Answer voice_status(CallContext&);
Answer voice_remove(CallContext&);

Answer voice_download(CallContext&);
Answer voice_download_progress(CallContext&);
Answer voice_download_cancel(CallContext&);
Answer voice_mics(CallContext&);
Answer voice_start(CallContext&);
Answer voice_level(CallContext&);
Answer voice_cancel(CallContext&);
Answer voice_gain(CallContext&);
Answer voice_stop(CallContext&);

}  // namespace kolvex::app::bodies
