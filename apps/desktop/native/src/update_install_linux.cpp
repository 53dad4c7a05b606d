#include <kolvex/app/updater.hpp>

namespace kolvex::app {

// Packages are application bundles for the Mac; this build only checks,
// downloads and verifies them.
std::expected<void, std::string> install_verified_package(const UpdateInfo&, std::string_view) {
  return std::unexpected(std::string("installing updates is only supported on macOS"));
}

}  // namespace kolvex::app
