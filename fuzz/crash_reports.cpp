// Crash report file names, as any program can leave them in the report
// folders.
#include <kolvex/platform/crash_reports.hpp>

#include "fuzz_util.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto name = kolvex::fuzz::as_text(data, size);
  (void)kolvex::platform::classify_report_name(name, true);
  (void)kolvex::platform::classify_report_name(name, false);
  return 0;
}
