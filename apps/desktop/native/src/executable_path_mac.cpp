#include <kolvex/app/notify.hpp>

#include <mach-o/dyld.h>

namespace kolvex::app {

std::optional<std::string> executable_path() {
  char buf[4096];
  std::uint32_t size = sizeof buf;
  if (_NSGetExecutablePath(buf, &size) != 0) return std::nullopt;
  return std::string(buf);
}

}  // namespace kolvex::app
