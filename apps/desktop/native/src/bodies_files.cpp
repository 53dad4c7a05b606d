// Big files and duplicate files. The page knows each file only by its id;
// the records' JSON forms leave the path out.
#include <kolvex/platform/duplicate_progress.hpp>
#include <kolvex/platform/records.hpp>

#include "system_frame.hpp"

namespace kolvex::app::bodies {

using nlohmann::ordered_json;

Answer big_files(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_u((*host)->large_files(), ordered_json::array(),
                          system::records_json<platform::FileEntry>);
}

// May run for minutes; a stop asked through duplicates_stop ends it with null.
Answer duplicates(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_u(
      (*host)->find_duplicates(), ordered_json::array(),
      [](const std::optional<std::vector<platform::DuplicateGroup>>& groups) {
        if (!groups) return ordered_json(nullptr);
        return system::records_json(*groups);
      });
}

// Only raises the flag: the search looks at it between reads, and clears it
// when the next one begins, so a stop with no search running is harmless.
Answer duplicates_stop(CallContext&) {
  platform::duplicate_progress().stop.store(true);
  return ordered_json(nullptr);
}

}  // namespace kolvex::app::bodies
