#pragma once
#include <expected>
#include <string>
#include <utility>

namespace kolvex::platform {

// The error of every Host operation. The four kinds keep their order; the
// display texts are what the owner finally reads, so they never change.
class HostError {
 public:
  enum class Kind : unsigned char { NotFound, Unsupported, Os, NeedsAdmin };

  static HostError not_found(std::string what) { return {Kind::NotFound, std::move(what)}; }
  static HostError unsupported() { return {Kind::Unsupported, {}}; }
  static HostError os(std::string text) { return {Kind::Os, std::move(text)}; }
  static HostError needs_admin() { return {Kind::NeedsAdmin, {}}; }

  Kind kind() const { return kind_; }
  // The text carried by NotFound and Os; empty for the other two.
  const std::string& payload() const { return payload_; }

  std::string display() const {
    switch (kind_) {
      case Kind::NotFound: return "item not found: " + payload_;
      case Kind::Unsupported: return "not supported on this platform";
      case Kind::Os: return "os error: " + payload_;
      case Kind::NeedsAdmin: return "needs administrator rights";
    }
    return {};
  }

  bool operator==(const HostError&) const = default;

 private:
  HostError(Kind k, std::string p) : kind_(k), payload_(std::move(p)) {}
  Kind kind_;
  std::string payload_;
};

template <class T>
using HostResult = std::expected<T, HostError>;

// Shorthand for the error side of a HostResult.
inline std::unexpected<HostError> fail(HostError e) { return std::unexpected(std::move(e)); }

}  // namespace kolvex::platform
