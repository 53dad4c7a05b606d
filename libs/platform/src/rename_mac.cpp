#include <cerrno>
#include <stdio.h>

#include "fs_util.hpp"

namespace kolvex::platform {

int rename_no_replace(const std::string& from, const std::string& to) {
  return ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0 ? 0 : errno;
}

}  // namespace kolvex::platform
