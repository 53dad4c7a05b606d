#include <kolvex/base/curl_library.hpp>

#include <dlfcn.h>

#include <mutex>

namespace kolvex::base {

namespace {

#ifdef __APPLE__
constexpr const char* kCurlFile = "libcurl.4.dylib";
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
  find(handle, "curl_global_init", lib.global_init, missing);
  find(handle, "curl_easy_init", lib.easy_init, missing);
  find(handle, "curl_easy_setopt", lib.easy_setopt, missing);
  find(handle, "curl_easy_perform", lib.easy_perform, missing);
  find(handle, "curl_easy_getinfo", lib.easy_getinfo, missing);
  find(handle, "curl_easy_cleanup", lib.easy_cleanup, missing);
  find(handle, "curl_easy_strerror", lib.easy_strerror, missing);
  find(handle, "curl_url", lib.url, missing);
  find(handle, "curl_url_set", lib.url_set, missing);
  find(handle, "curl_url_get", lib.url_get, missing);
  find(handle, "curl_url_cleanup", lib.url_cleanup, missing);
  find(handle, "curl_free", lib.free, missing);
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
