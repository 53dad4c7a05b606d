// The strict JSON readers: state files and the page's arguments.
#include <kolvex/actions/json_strict.hpp>
#include <kolvex/base/strict_json.hpp>

#include "fuzz_util.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = kolvex::fuzz::as_text(data, size);
  if (auto doc = kolvex::parse_strict(text)) (void)doc->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  (void)kolvex::parse_strict_ordered(text);
  if (auto doc = kolvex::actions::parse_json_strict(text)) {
    (void)doc->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return 0;
}
