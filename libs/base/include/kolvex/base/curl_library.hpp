#pragma once

// libcurl, loaded the first time something is downloaded. Linked in the
// usual way, it and the two dozen libraries it pulls in (TLS, LDAP, SSH, ...)
// are loaded and initialised at every start, before the window can open;
// most starts never download anything.

#include <expected>
#include <string>

#include <curl/curl.h>

namespace kolvex::base {

/// The few libcurl functions the program calls, each named once here without
/// its "curl_" prefix: the table and its lookup are both made from this list,
/// so no member can be left without its function.
#define KOLVEX_CURL_FUNCTIONS(X) \
  X(global_init)                 \
  X(easy_init)                   \
  X(easy_setopt)                 \
  X(easy_perform)                \
  X(easy_getinfo)                \
  X(easy_cleanup)                \
  X(easy_strerror)               \
  X(url)                         \
  X(url_set)                     \
  X(url_get)                     \
  X(url_cleanup)                 \
  X(free)

struct CurlLibrary {
#define KOLVEX_CURL_MEMBER(name) decltype(&::curl_##name) name;
  KOLVEX_CURL_FUNCTIONS(KOLVEX_CURL_MEMBER)
#undef KOLVEX_CURL_MEMBER
};

/// The system's libcurl, loaded and globally initialised once, on first
/// use; later calls answer the same table. An error says what was missing.
std::expected<const CurlLibrary*, std::string> curl_library();

/// Loads the library from `file` on its own (no global set-up, nothing
/// cached); for tests of a missing or wrong library. The handle is kept.
std::expected<CurlLibrary, std::string> load_curl_library(const char* file);

}  // namespace kolvex::base
