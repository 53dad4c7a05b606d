#pragma once

// libcurl, loaded the first time something is downloaded. Linked in the
// usual way, it and the two dozen libraries it pulls in (TLS, LDAP, SSH, ...)
// are loaded and initialised at every start, before the window can open;
// most starts never download anything.

#include <expected>
#include <string>

#include <curl/curl.h>

namespace kolvex::base {

/// The few libcurl functions the program calls, under their own names
/// without the "curl_" prefix.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
};

/// The system's libcurl, loaded and globally initialised once, on first
/// use; later calls answer the same table. An error says what was missing.
std::expected<const CurlLibrary*, std::string> curl_library();

/// Loads the library from `file` on its own (no global set-up, nothing
/// cached); for tests of a missing or wrong library. The handle is kept.
std::expected<CurlLibrary, std::string> load_curl_library(const char* file);

}  // namespace kolvex::base
