#include "page_policy.hpp"

#include <algorithm>
#include <cctype>

#include <kolvex/app/html_text.hpp>

namespace kolvex::shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whether `low` has the tag `name` at `at`, as a whole tag name.
bool tag_at(const std::string& low, std::size_t at, std::string_view name) {
  if (low.compare(at, name.size(), name) != 0) return false;
  auto next = at + name.size();
  return next < low.size() && (low[next] == '>' || low[next] == '/' || is_space(low[next]));
}

}  // namespace

std::expected<std::string, std::string> with_policy(std::string html, std::string_view csp) {
  if (csp.empty()) return std::unexpected(std::string("the page has no content security policy to carry"));
  auto low = lower(html);
  // Only what cannot load or run anything may stand ahead of the head: a
  // tag found anywhere else (in a comment, in a title's text) would carry a
  // policy that the browser never reads.
  std::size_t at = 0;
  for (;;) {
    while (at < low.size() && is_space(low[at])) ++at;
    if (at >= low.size()) return std::unexpected(std::string("the page has no <head> to carry its content security policy"));
    std::size_t end = std::string::npos;
    if (low.compare(at, 4, "<!--") == 0) {
      end = low.find("-->", at + 4);
      if (end != std::string::npos) end += 2;
    } else if (low.compare(at, 9, "<!doctype") == 0 || tag_at(low, at, "<html")) {
      end = low.find('>', at);
    } else if (tag_at(low, at, "<head")) {
      end = low.find('>', at);
      if (end == std::string::npos) break;
      html.insert(end + 1, "<meta http-equiv=\"Content-Security-Policy\" content=\"" + app::escape_html(csp) + "\">");
      return html;
    } else {
      return std::unexpected(std::string("the page has content ahead of its <head>, out of reach of its content security policy"));
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return std::unexpected(std::string("the page's text ends inside a tag ahead of its <head>"));
}

}  // namespace kolvex::shell
