// The recipe loader, on any YAML document.
#include <kolvex/actions/recipe.hpp>

#include "fuzz_util.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kolvex::actions::read_recipe_document(kolvex::fuzz::as_text(data, size));
  return 0;
}
