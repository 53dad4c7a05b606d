// The sign-in callback listener.
#include "bodies.hpp"
#include "signin_listener.hpp"

namespace kolvex::app::bodies {

Answer signin_listen(CallContext& ctx) {
  auto title = ctx.text("title");
  if (!title) return std::unexpected(title.error());
  auto text = ctx.text("text");
  if (!text) return std::unexpected(text.error());
  auto s = ctx.signin();
  if (!s) return std::unexpected(s.error());
  auto port = start_signin_listener(*s, std::move(*title), std::move(*text));
  if (!port) return std::unexpected(port.error());
  return nlohmann::ordered_json(*port);
}

Answer signin_code(CallContext& ctx) {
  auto s = ctx.signin();
  if (!s) return std::unexpected(s.error());
  auto code = take_signin_code(**s);
  if (!code) return nlohmann::ordered_json(nullptr);
  return nlohmann::ordered_json(std::move(*code));
}

}  // namespace kolvex::app::bodies
