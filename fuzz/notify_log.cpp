// notify.log as found on disk, with a message added to it.
#include <kolvex/app/notify.hpp>

#include "fuzz_util.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fz = kolvex::fuzz;
  auto parts = fz::split_parts(fz::as_text(data, size), 2);
  (void)kolvex::app::next_notify_log(parts[0], parts.size() > 1 ? parts[1] : "Check finished", 1'700'000'000);
  return 0;
}
