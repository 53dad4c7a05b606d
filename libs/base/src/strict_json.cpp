#include <kolvex/base/strict_json.hpp>

#include <vector>

#include <fmt/format.h>

namespace kolvex {
namespace {

// Builds the value as nlohmann's own reader does, and stops at an array or
// object opened past the nesting cap and, when asked, at the first object key
// that is already present in the object being read.
template <class J>
class StrictSax {
 public:
  StrictSax(J& root, bool refuse_repeats) : root_(root), refuse_repeats_(refuse_repeats) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(typename J::number_integer_t v) { return put(v); }
  bool number_unsigned(typename J::number_unsigned_t v) { return put(v); }
  bool number_float(typename J::number_float_t v, const typename J::string_t&) { return put(v); }
  bool string(typename J::string_t& v) { return put(std::move(v)); }
  bool binary(typename J::binary_t& v) { return put(J::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(J::object()); }
  bool key(typename J::string_t& k) {
    J& obj = *stack_.back();
    if (refuse_repeats_ && obj.contains(k)) {
      error_ = "repeated key \"" + k + "\" in an object";
      return false;
    }
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  template <class V>
  bool put(V&& v) {
    place(J(std::forward<V>(v)));
    return true;
  }
  bool open(J v) {
    if (stack_.size() >= max_json_depth) {
      error_ = fmt::format("nested deeper than {} levels", max_json_depth);
      return false;
    }
    stack_.push_back(place(std::move(v)));
    return true;
  }
  J* place(J v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    J& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    return &(parent[key_] = std::move(v));
  }

  J& root_;
  bool refuse_repeats_;
  std::vector<J*> stack_;
  typename J::string_t key_;
  std::string error_;
};

template <class J>
std::expected<J, std::string> parse_capped(std::string_view text, bool refuse_repeats, bool comments = false) {
  J root;
  StrictSax<J> sax(root, refuse_repeats);
  bool ok = false;
  try {
    ok = J::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true, comments);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!ok) return std::unexpected(sax.error().empty() ? std::string("invalid JSON") : sax.error());
  return root;
}

}  // namespace

std::string describe_json_value(const nlohmann::json& v) {
  using json = nlohmann::json;
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case json::value_t::string: return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "a value";
  }
}

std::expected<nlohmann::json, std::string> parse_strict(std::string_view text) {
  return parse_capped<nlohmann::json>(text, true);
}
std::expected<nlohmann::ordered_json, std::string> parse_strict_ordered(std::string_view text) {
  return parse_capped<nlohmann::ordered_json>(text, true);
}
std::expected<nlohmann::json, std::string> parse_limited(std::string_view text, bool comments) {
  return parse_capped<nlohmann::json>(text, false, comments);
}

}  // namespace kolvex
