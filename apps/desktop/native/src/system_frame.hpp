#pragma once
// How the system commands turn Host answers into the page's answers. Each
// command follows one of three policies:
//  - E: a Host error becomes the command's error text;
//  - U: "not supported" becomes the command's empty value; other Host errors
//       become the error text;
//  - N: any Host error becomes null (or the empty value the command names)
//       and the command succeeds.
// Task commands already run on the router's worker pool, off the main thread,
// and the router answers for a body that throws.
#include <memory>
#include <string>
#include <utility>

#include <kolvex/platform/host.hpp>
#include <kolvex/platform/records.hpp>

#include "bodies.hpp"

namespace kolvex::app::system {

using nlohmann::ordered_json;
using platform::HostError;
using platform::HostResult;

// The shared Host from `state`; the job keeps its own reference.
inline std::expected<std::shared_ptr<platform::Host>, std::string> host(CallContext& ctx) {
  auto state = ctx.state();
  if (!state) return std::unexpected(state.error());
  return (*state)->host;
}

// Policy E: the value as JSON, or the error's display text.
template <class T, class F>
Answer policy_e(const HostResult<T>& r, F&& to_json) {
  if (!r) return std::unexpected(r.error().display());
  return ordered_json(to_json(*r));
}
inline Answer policy_e(const HostResult<void>& r) {
  if (!r) return std::unexpected(r.error().display());
  return ordered_json(nullptr);
}

// Policy U: `empty` when unsupported.
template <class T, class F>
Answer policy_u(const HostResult<T>& r, ordered_json empty, F&& to_json) {
  if (!r) {
    if (r.error().kind() == HostError::Kind::Unsupported) return empty;
    return std::unexpected(r.error().display());
  }
  return ordered_json(to_json(*r));
}

// Policy N: `empty` (null unless named) on any error.
template <class T, class F>
ordered_json policy_n(const HostResult<T>& r, F&& to_json, ordered_json empty = nullptr) {
  if (!r) return empty;
  return ordered_json(to_json(*r));
}

// A list of records, each written by `to_json`.
template <class T, class F>
ordered_json json_list(const std::vector<T>& items, F&& to_json) {
  auto out = ordered_json::array();
  for (const auto& i : items) out.push_back(to_json(i));
  return out;
}

// A list of records, each in its own JSON form.
template <class T>
ordered_json records_json(const std::vector<T>& items) {
  return json_list(items, [](const T& item) { return platform::to_json(item); });
}

}  // namespace kolvex::app::system
