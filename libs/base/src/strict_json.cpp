#include <kolvex/base/strict_json.hpp>

#include <set>
#include <vector>

namespace kolvex {
namespace {

template <class J>
std::expected<J, std::string> parse_refusing_repeats(std::string_view text) {
  // One set of seen keys per open object; arrays get an empty placeholder so
  // the stack follows the nesting.
  std::vector<std::set<std::string>> seen;
  std::string repeated;
  auto cb = [&](int, typename J::parse_event_t ev, J& parsed) -> bool {
    using E = typename J::parse_event_t;
    switch (ev) {
      case E::object_start:
      case E::array_start: seen.emplace_back(); break;
      case E::object_end:
      case E::array_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case E::key:
        if (!seen.empty() && !seen.back().insert(parsed.template get<std::string>()).second) {
          repeated = parsed.template get<std::string>();
          throw std::invalid_argument("repeated key");
        }
        break;
      default: break;
    }
    return true;
  };
  try {
    return J::parse(text.begin(), text.end(), cb);
  } catch (const std::invalid_argument&) {
    return std::unexpected("duplicate field `" + repeated + "`");
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_strict(std::string_view text) {
  return parse_refusing_repeats<nlohmann::json>(text);
}
std::expected<nlohmann::ordered_json, std::string> parse_strict_ordered(std::string_view text) {
  return parse_refusing_repeats<nlohmann::ordered_json>(text);
}

}  // namespace kolvex
