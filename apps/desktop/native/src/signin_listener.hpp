#pragma once
// The loopback listener that receives the browser sign-in's one-time code.
// The page starts one with `signin_listen`, hands its port to the web API and
// then polls `signin_code`; one listener is active at a time.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <kolvex/app/html_text.hpp>
#include <kolvex/app/state.hpp>

namespace kolvex::app {

struct SigninListenerOptions {
  std::uint16_t port = 0;  // 0: the system picks a free one
  // How long the listener waits for a valid request before it gives up.
  std::chrono::milliseconds lifetime = std::chrono::seconds(900);
  // How long one connection may take to deliver its request line, and
  // separately to take its answer, so a silent or slow peer never holds the
  // listener.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(5);
};

// Starts a listener on 127.0.0.1 and answers its port. Any code held from an
// earlier sign-in is dropped and older listeners stop at their next check.
// Fails with the system's description when the socket cannot be set up; then
// nothing has changed.
std::expected<std::uint16_t, std::string> start_signin_listener(std::shared_ptr<SigninState> state,
                                                                std::string title, std::string text,
                                                                const SigninListenerOptions& options = {});

// The code received, if any; taking it empties the store.
std::optional<std::string> take_signin_code(SigninState& state);

// The code a request carries, when it is a valid sign-in callback.
std::optional<std::string> signin_code_in_request(std::string_view request);

// The page the browser shows once the code has arrived.
std::string signin_page(std::string_view title, std::string_view text);

// One whole HTTP answer: status line, headers, body; the connection closes after it.
std::string http_answer(std::string_view status, std::string_view body);

}  // namespace kolvex::app
