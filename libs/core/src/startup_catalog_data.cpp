/*
 * Hands out the text of the first embedded catalog file, or an empty view when none is embedded.
 */
#include "startup_catalog_data.hpp"

#include <kolvex/embedded.hpp>

namespace kolvex::core::data {
std::span<const kolvex::EmbeddedFile> startup_catalog_files();
}

namespace kolvex::core {

std::string_view startup_catalog_text() {
  auto files = data::startup_catalog_files();
  return files.empty() ? std::string_view{} : files.front().bytes;
}

}  // namespace kolvex::core
