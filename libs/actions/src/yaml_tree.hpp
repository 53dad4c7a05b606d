#pragma once
// A small YAML reader over libyaml's event parser. It reads exactly one
// document, refuses a key given twice in any mapping, refuses aliases, and
// types plain scalars the YAML 1.2 core way (so yes/on stay texts and 010
// is ten).
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kolvex::actions::yaml {

struct Mark {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based
};

struct Node {
  enum class Kind : unsigned char { Scalar, Sequence, Mapping };
  Kind kind = Kind::Scalar;
  Mark mark;
  std::string text;     // scalars
  bool plain = false;   // an unquoted scalar without a tag
  std::string tag;      // explicit tag, resolved ("tag:yaml.org,2002:str")
  std::vector<Node> items;                              // sequences
  std::vector<std::pair<std::string, Node>> entries;    // mappings, in document order

  // Defined out of line, where Node is complete: clang 14 (the fuzzing
  // build's compiler) otherwise needs pair<string, Node> complete too early.
  Node();
  Node(const Node&);
  Node(Node&&) noexcept;
  Node& operator=(const Node&);
  Node& operator=(Node&&) noexcept;
  ~Node();

  const Node* find(std::string_view key) const;
};

// The one document of `text`, or the reader's message with its position.
std::expected<Node, std::string> parse_document(std::string_view text);

// Typed views of a scalar under the core schema.
enum class ScalarType : unsigned char { Null, Bool, Int, Float, String };
ScalarType scalar_type(const Node& n);

// "at line L, column C"
std::string where(const Mark& m);

// A value of any shape as JSON (mapping keys as their texts).
std::expected<nlohmann::json, std::string> to_json(const Node& n);

}  // namespace kolvex::actions::yaml
