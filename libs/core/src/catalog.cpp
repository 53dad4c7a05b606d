/*
 * Parses a YAML text into startup catalog entries and uses them to sort startup programs into
 * essential, candidate or unknown. Parser turns libyaml events into a tree of Node values that
 * remember their lines; parse_catalog and entry_of then check the tree's shape and build the
 * entries, stopping at the first error with a text. classify_startup looks a program up through
 * find_catalog_entry, and to_json gives the result its output form. Matching compares lower-case
 * text on both sides: entry_of lowers the pattern while parsing, the lookup lowers the program's
 * name and id.
 */
#include <kolvex/core/catalog.hpp>

#include <yaml.h>

#include <memory>

#include <fmt/format.h>

#include <kolvex/core/unicode.hpp>

#include "startup_catalog_data.hpp"

namespace kolvex::core {
namespace {

// A small tree of the parsed document: enough to check types and keys with
// the line of each node for the error text.
struct Node {
  enum class Kind { scalar, sequence, mapping } kind = Kind::scalar;
  std::string value;
  bool plain = false;  // an unquoted scalar, whose type follows from its text
  std::size_t line = 0;
  std::vector<Node> items;                        // sequence
  std::vector<std::pair<Node, Node>> members;     // mapping, in document order

  // Defined below, where Node is complete: clang 14 (the fuzzing build's
  // compiler) otherwise needs pair<Node, Node> complete too early.
  Node();
  Node(const Node&);
  Node(Node&&) noexcept;
  Node& operator=(const Node&);
  Node& operator=(Node&&) noexcept;
  ~Node();
};

Node::Node() = default;
Node::Node(const Node&) = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(const Node&) = default;
Node& Node::operator=(Node&&) noexcept = default;
Node::~Node() = default;

// Owns a libyaml parser and its current event. The input is not copied, so the text must outlive
// this object.
struct Parser {
  yaml_parser_t parser{};
  yaml_event_t event{};
  // True while `event` holds memory that libyaml allocated; next() and the destructor use it to
  // free each event exactly once.
  bool has_event = false;

  explicit Parser(std::string_view text) {
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~Parser() {
    if (has_event) yaml_event_delete(&event);
    yaml_parser_delete(&parser);
  }
  // A copy would free the same libyaml buffers twice, and libyaml keeps a pointer to the parser
  // struct itself, so the object must stay where it was built.
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Frees the previous event before reading the next, so anything needed from an event must be
  // copied out first. After a syntax error no event is held. libyaml counts lines from 0, hence
  // the + 1 in the text.
  std::expected<yaml_event_type_t, std::string> next() {
    if (has_event) yaml_event_delete(&event);
    has_event = false;
    if (!yaml_parser_parse(&parser, &event)) {
      return std::unexpected(fmt::format("line {}: {}", parser.problem_mark.line + 1,
                                         parser.problem ? parser.problem : "syntax error"));
    }
    has_event = true;
    return event.type;
  }

  std::size_t line() const { return event.start_mark.line + 1; }

  // Reads the node whose first event is the current one.
  std::expected<Node, std::string> node(int depth = 0) {
    // Bounds the recursion, and with it the stack used by a deeply nested text. The root is depth
    // 0, so depth 16 is still read and 17 is refused; a description text in a catalog sits at
    // depth 4.
    if (depth > 16) return std::unexpected(fmt::format("line {}: nested too deeply", line()));
    Node n;
    n.line = line();
    switch (event.type) {
      case YAML_SCALAR_EVENT:
        n.value.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                       event.data.scalar.length);
        // A quoted or tagged scalar is not plain, so "12" in quotes stays a text while a bare 12
        // counts as a number in plain_non_text.
        n.plain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && !event.data.scalar.tag;
        return n;
      case YAML_SEQUENCE_START_EVENT:
        n.kind = Node::Kind::sequence;
        for (;;) {
          auto t = next();
          if (!t) return std::unexpected(t.error());
          // On return the current event is the node's own last one, here the sequence end. Callers
          // rely on this and call next() to move past the node.
          if (*t == YAML_SEQUENCE_END_EVENT) return n;
          auto item = node(depth + 1);
          if (!item) return item;
          n.items.push_back(std::move(*item));
        }
      case YAML_MAPPING_START_EVENT:
        n.kind = Node::Kind::mapping;
        for (;;) {
          auto t = next();
          if (!t) return std::unexpected(t.error());
          if (*t == YAML_MAPPING_END_EVENT) return n;
          auto key = node(depth + 1);
          if (!key) return key;
          // libyaml reports keys and values in strict alternation and sends an empty plain scalar
          // for a missing value, so a key is followed by a value event, not by the mapping's end.
          if (auto v = next(); !v) return std::unexpected(v.error());
          auto value = node(depth + 1);
          if (!value) return value;
          n.members.emplace_back(std::move(*key), std::move(*value));
        }
      case YAML_ALIAS_EVENT:
        return std::unexpected(fmt::format("line {}: aliases are not allowed", line()));
      default:
        return std::unexpected(fmt::format("line {}: unexpected YAML event", line()));
    }
  }
};

// Walks the fixed event order: stream start, document start, root node, document end, stream end.
// An empty text has no document start and is refused. The returned tree owns its strings and may
// outlive the parser.
std::expected<Node, std::string> parse_single_document(std::string_view text) {
  Parser p(text);
  auto t = p.next();
  if (!t) return std::unexpected(t.error());
  if (*t != YAML_STREAM_START_EVENT) return std::unexpected("no YAML stream");
  t = p.next();
  if (!t) return std::unexpected(t.error());
  if (*t != YAML_DOCUMENT_START_EVENT) return std::unexpected("no document");
  // node() expects the current event to be the node's first, so the parser must step past the
  // document start before the call.
  if (t = p.next(); !t) return std::unexpected(t.error());
  auto root = p.node();
  if (!root) return root;
  if (t = p.next(); !t) return std::unexpected(t.error());
  if (*t != YAML_DOCUMENT_END_EVENT) return std::unexpected("unfinished document");
  if (t = p.next(); !t) return std::unexpected(t.error());
  if (*t != YAML_STREAM_END_EVENT) {
    return std::unexpected(fmt::format("line {}: more than one document", p.line()));
  }
  return root;
}

// A plain scalar that YAML resolves to something other than a string.
bool plain_non_text(const Node& n) {
  if (!n.plain) return false;
  // The empty text is in this list because a key without a value arrives as an empty plain scalar.
  // It also guarantees that v[0] below exists.
  static constexpr std::string_view special[] = {"true", "True", "TRUE", "false", "False",
                                                 "FALSE", "null", "Null", "NULL", "~", ""};
  for (auto s : special) {
    if (n.value == s) return true;
  }
  const std::string& v = n.value;
  // Skips one sign. "-12" leaves only digits and counts as a number; a lone "-" has nothing after
  // the sign and stays a text, and so does "1.5", because of its dot.
  std::size_t i = (v[0] == '-' || v[0] == '+') ? 1 : 0;
  if (i == v.size()) return false;
  bool digits = true;
  for (std::size_t k = i; k < v.size(); ++k) {
    if (v[k] < '0' || v[k] > '9') digits = false;
  }
  return digits;
}

// `key` only names the field in the error text; the line comes from the node.
std::expected<std::string, std::string> text_of(const Node& n, std::string_view key) {
  if (n.kind != Node::Kind::scalar || plain_non_text(n)) {
    return std::unexpected(fmt::format("line {}: `{}` must be a text", n.line, key));
  }
  return n.value;
}

// Accepts just the six plain spellings below; a quoted "true" is a text and is refused, as are yes
// and no.
std::expected<bool, std::string> bool_of(const Node& n, std::string_view key) {
  if (n.kind == Node::Kind::scalar && n.plain) {
    if (n.value == "true" || n.value == "True" || n.value == "TRUE") return true;
    if (n.value == "false" || n.value == "False" || n.value == "FALSE") return false;
  }
  return std::unexpected(fmt::format("line {}: `{}` must be true or false", n.line, key));
}

// Builds one entry from a mapping that must hold all four known keys once each, in any order. The
// first problem ends the parse with its line.
std::expected<CatalogEntry, std::string> entry_of(const Node& n) {
  if (n.kind != Node::Kind::mapping) {
    return std::unexpected(fmt::format("line {}: an entry must be a mapping", n.line));
  }
  CatalogEntry e;
  // Indexed like `names`; the case numbers in the switch below follow the same order, so the three
  // must change together.
  bool seen[4] = {false, false, false, false};
  static constexpr std::string_view names[4] = {"match", "category", "essential", "description"};
  for (const auto& [key, value] : n.members) {
    if (key.kind != Node::Kind::scalar) {
      return std::unexpected(fmt::format("line {}: keys must be texts", key.line));
    }
    int which = -1;
    for (int i = 0; i < 4; ++i) {
      if (key.value == names[i]) which = i;
    }
    // Skips the value unchecked, so extra keys of any shape do not make the catalog invalid.
    if (which < 0) continue;  // such as `added`
    if (seen[which]) {
      return std::unexpected(fmt::format("line {}: `{}` repeated", key.line, key.value));
    }
    seen[which] = true;
    switch (which) {
      case 0: {
        auto t = text_of(value, "match");
        if (!t) return std::unexpected(t.error());
        // find_catalog_entry compares this with lower-cased names and ids; an upper-case letter
        // left here could never match.
        e.match = to_lower_full(*t);
        break;
      }
      case 1: {
        auto t = text_of(value, "category");
        if (!t) return std::unexpected(t.error());
        e.category = std::move(*t);
        break;
      }
      case 2: {
        auto b = bool_of(value, "essential");
        if (!b) return std::unexpected(b.error());
        e.essential = *b;
        break;
      }
      case 3: {
        if (value.kind != Node::Kind::mapping) {
          return std::unexpected(
              fmt::format("line {}: `description` must be a mapping", value.line));
        }
        for (const auto& [lang, text] : value.members) {
          auto l = text_of(lang, "description");
          if (!l) return std::unexpected(l.error());
          auto t = text_of(text, "description");
          if (!t) return std::unexpected(t.error());
          e.description[*l] = std::move(*t);  // a repeated language keeps its last text
        }
        break;
      }
    }
  }
  // Reports the first missing key in `names` order, with the line where the entry starts.
  for (int i = 0; i < 4; ++i) {
    if (!seen[i]) {
      return std::unexpected(fmt::format("line {}: `{}` missing", n.line, names[i]));
    }
  }
  return e;
}

}  // namespace

// Root keys other than `entries` are ignored, and an empty list gives an empty catalog. One bad
// entry fails the whole parse, so callers never get a partial list.
std::expected<StartupCatalog, std::string> parse_catalog(std::string_view yaml) {
  auto root = parse_single_document(yaml);
  if (!root) return std::unexpected(root.error());
  if (root->kind != Node::Kind::mapping) return std::unexpected("the root must be a mapping");
  // Points into `root`, which stays alive and unchanged until the entries have been built.
  const Node* entries = nullptr;
  for (const auto& [key, value] : root->members) {
    if (key.kind == Node::Kind::scalar && key.value == "entries") {
      if (entries) return std::unexpected(fmt::format("line {}: `entries` repeated", key.line));
      entries = &value;
    }
  }
  if (!entries) return std::unexpected("`entries` missing");
  if (entries->kind != Node::Kind::sequence) {
    return std::unexpected(fmt::format("line {}: `entries` must be a list", entries->line));
  }
  StartupCatalog catalog;
  catalog.entries.reserve(entries->items.size());
  for (const auto& item : entries->items) {
    auto e = entry_of(item);
    if (!e) return std::unexpected(e.error());
    catalog.entries.push_back(std::move(*e));
  }
  return catalog;
}

// Replaces the detailed parse error with one fixed text; call parse_catalog directly to see the
// line and cause.
std::expected<StartupCatalog, std::string> load_catalog() {
  auto catalog = parse_catalog(startup_catalog_text());
  if (!catalog) return std::unexpected(std::string(catalog_invalid_text));
  return catalog;
}

// An entry matches when its pattern occurs anywhere in the program's name or id. The result points
// into `entries` and is null when nothing matches.
const CatalogEntry* find_catalog_entry(std::span<const CatalogEntry> entries,
                                       const platform::StartupEntry& entry) {
  const std::string name = to_lower_full(entry.name);
  const std::string id = to_lower_full(entry.id);
  const CatalogEntry* first = nullptr;
  for (const auto& e : entries) {
    if (name.find(e.match) == std::string::npos && id.find(e.match) == std::string::npos) {
      continue;
    }
    // An essential match wins over earlier ones that are not: with a candidate at index 0 and an
    // essential entry at index 3 both matching, index 3 is returned. Without an essential match,
    // the first in catalog order is.
    if (e.essential) return &e;
    if (!first) first = &e;
  }
  return first;
}

// Copies the entry's facts and adds the catalog's verdict. A program without a match becomes
// "unknown" and keeps its description absent.
StartupItem classify_startup(const platform::StartupEntry& entry, const StartupCatalog& catalog,
                             bool admin_available) {
  const CatalogEntry* found = find_catalog_entry(catalog.entries, entry);
  StartupItem item;
  item.id = entry.id;
  item.name = entry.name;
  item.publisher = entry.publisher;
  item.enabled = entry.enabled;
  item.class_name = !found ? "unknown" : found->essential ? "essential" : "candidate";
  if (found) item.description = found->description;
  // An essential item can never be changed, even with admin rights. An unknown or candidate one
  // can, unless it needs admin rights that are not available.
  item.can_change =
      item.class_name != "essential" && (!entry.needs_admin || admin_available);
  return item;
}

// Keys come out in the order assigned here. An absent publisher or description is written as null,
// so the keys are present in each item.
nlohmann::ordered_json to_json(const StartupItem& item) {
  nlohmann::ordered_json j;
  j["id"] = item.id;
  j["name"] = item.name;
  j["publisher"] = item.publisher ? nlohmann::ordered_json(*item.publisher) : nullptr;
  j["enabled"] = item.enabled;
  j["class"] = item.class_name;
  if (item.description) {
    auto d = nlohmann::ordered_json::object();
    for (const auto& [lang, text] : *item.description) d[lang] = text;  // map: ascending keys
    j["description"] = std::move(d);
  } else {
    j["description"] = nullptr;
  }
  j["can_change"] = item.can_change;
  return j;
}

}  // namespace kolvex::core
