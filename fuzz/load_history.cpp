// load.json, which the program writes but anyone can change.
#include <kolvex/app/load_history.hpp>

#include "fuzz_util.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kolvex::app::parse_load_history(kolvex::fuzz::as_text(data, size));
  return 0;
}
