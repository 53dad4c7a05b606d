// Operations whose macOS bodies are not written yet. Each answers a clear
// error and changes nothing; a body moves out of this file into its area's
// file when it is written.
#include <kolvex/platform/mac_host.hpp>

namespace kolvex::platform {

namespace {

HostError not_yet(std::string_view operation) {
  return HostError::os(std::string(operation) + " is not available yet");
}

}  // namespace

HostResult<AudioPrinterStatus> MacHost::audio_printer_status() {
  return fail(not_yet("audio_printer_status"));
}

HostResult<std::uint32_t> MacHost::cancel_print_jobs() {
  return fail(not_yet("cancel_print_jobs"));
}

HostResult<void> MacHost::print_test_text() {
  return fail(not_yet("print_test_text"));
}

HostResult<void> MacHost::set_volume(bool /*muted*/, std::uint32_t /*volume*/) {
  return fail(not_yet("set_volume"));
}

HostResult<void> MacHost::set_default_output(const std::string& /*uid*/) {
  return fail(not_yet("set_default_output"));
}

}  // namespace kolvex::platform
