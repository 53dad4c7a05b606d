#include <kolvex/base/curl_library.hpp>

#include <dlfcn.h>

#include <mutex>

namespace kolvex::base {

namespace {

#ifdef __APPLE__
// By its full path: a bare name would let dyld's fallback folders (~/lib,
// /usr/local/lib) answer before the system's own copy.
constexpr const char* kCurlFile = "/usr/lib/libcurl.4.dylib";
#else
constexpr const char* kCurlFile = "libcurl.so.4";
#endif

// Looks `name` up; the first name not found is kept in `missing`.
template <typename F>
void find(void* handle, const char* name, F& out, std::string& missing) {
  out = reinterpret_cast<F>(::dlsym(handle, name));
  if (!out && missing.empty()) missing = name;
}

}  // namespace

std::expected<CurlLibrary, std::string> load_curl_library(const char* file) {
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return std::unexpected(std::string("the download library (libcurl) could not be loaded: ") +
                           (why ? why : file));
  }
  CurlLibrary lib{};
  std::string missing;
#define KOLVEX_CURL_FIND(name) find(handle, "curl_" #name, lib.name, missing);
  KOLVEX_CURL_FUNCTIONS(KOLVEX_CURL_FIND)
#undef KOLVEX_CURL_FIND
  if (!missing.empty()) {
    ::dlclose(handle);
    return std::unexpected("the download library (libcurl) is too old: it has no " + missing);
  }
  // The handle stays open for the life of the process: the table points into it.
  return lib;
}

std::expected<const CurlLibrary*, std::string> curl_library() {
  static std::once_flag once;
  static std::expected<CurlLibrary, std::string> loaded = std::unexpected(std::string());
  std::call_once(once, [] {
    loaded = load_curl_library(kCurlFile);
    if (loaded && loaded->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      loaded = std::unexpected(std::string("the download library (libcurl) could not be set up"));
  });
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace kolvex::base
