// Firefox's extensions.json.
#include <kolvex/platform/browsers.hpp>

#include "fuzz_util.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fz = kolvex::fuzz;
  const auto file = fz::scratch_dir() / "extensions.json";
  fz::put_file(file, fz::as_text(data, size));
  (void)kolvex::platform::firefox_extensions(file);
  return 0;
}
