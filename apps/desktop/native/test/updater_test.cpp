#include <kolvex/app/updater.hpp>

#include <cstdarg>
#include <map>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include <kolvex/base/curl_library.hpp>

namespace {

using kolvex::app::limit_update_protocols;

// A libcurl that takes only some options, and keeps the values it took.
struct FakeCurl {
  bool names = true;  // CURLOPT_PROTOCOLS_STR and CURLOPT_REDIR_PROTOCOLS_STR (7.85 and later)
  bool masks = true;  // CURLOPT_PROTOCOLS and CURLOPT_REDIR_PROTOCOLS
  std::map<CURLoption, std::variant<std::string, long>> set;
};
FakeCurl* fake = nullptr;

CURLcode fake_setopt(CURL*, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  CURLcode rc = CURLE_UNKNOWN_OPTION;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if ((option == CURLOPT_PROTOCOLS_STR || option == CURLOPT_REDIR_PROTOCOLS_STR) && fake->names) {
    fake->set[option] = std::string(va_arg(args, const char*));
    rc = CURLE_OK;
  } else if ((option == CURLOPT_PROTOCOLS || option == CURLOPT_REDIR_PROTOCOLS) && fake->masks) {
    fake->set[option] = va_arg(args, long);
    rc = CURLE_OK;
  }
#pragma GCC diagnostic pop
  va_end(args);
  return rc;
}

TEST(UpdaterDownload, LimitedToHttpsByWhicheverOptionsTheSystemLibcurlTakes) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  struct Case {
    const char* what;
    bool names, masks, allow_http;
    std::map<CURLoption, std::variant<std::string, long>> want;
  } cases[] = {
      {"libcurl 7.85 or later", true, true, false,
       {{CURLOPT_PROTOCOLS_STR, std::string("https")}, {CURLOPT_REDIR_PROTOCOLS_STR, std::string("https")}}},
      {"libcurl 7.85 or later, the tests' local server", true, true, true,
       {{CURLOPT_PROTOCOLS_STR, std::string("http,https")}, {CURLOPT_REDIR_PROTOCOLS_STR, std::string("https")}}},
      {"macOS 13.0's libcurl 7.84", false, true, false,
       {{CURLOPT_PROTOCOLS, long{CURLPROTO_HTTPS}}, {CURLOPT_REDIR_PROTOCOLS, long{CURLPROTO_HTTPS}}}},
      {"libcurl 7.84, the tests' local server", false, true, true,
       {{CURLOPT_PROTOCOLS, long{CURLPROTO_HTTP | CURLPROTO_HTTPS}}, {CURLOPT_REDIR_PROTOCOLS, long{CURLPROTO_HTTPS}}}},
  };
#pragma GCC diagnostic pop
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCurl curl{c.names, c.masks, {}};
    fake = &curl;
    kolvex::base::CurlLibrary api{};
    api.easy_setopt = fake_setopt;
    ASSERT_TRUE(limit_update_protocols(api, nullptr, c.allow_http).has_value());
    EXPECT_EQ(curl.set, c.want);
  }
  // A libcurl that takes neither would follow any scheme: no download.
  FakeCurl neither{false, false, {}};
  fake = &neither;
  kolvex::base::CurlLibrary api{};
  api.easy_setopt = fake_setopt;
  auto limited = limit_update_protocols(api, nullptr, false);
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error(), "this system's libcurl cannot be limited to secure (https) downloads");
  fake = nullptr;
}

}  // namespace
