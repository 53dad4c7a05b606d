#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace kolvex::shell {

// The page with its content security policy as the first element of its
// head, before anything the page loads. The web engine this program is built
// on has no way to send the policy as a response header on the program's own
// scheme, so the element is the policy's only carrier: a page where it cannot
// be placed safely is an error, never served without it.
std::expected<std::string, std::string> with_policy(std::string html, std::string_view csp);

}  // namespace kolvex::shell
