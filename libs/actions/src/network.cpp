#include <kolvex/platform/host.hpp>

#include "builtin.hpp"

namespace kolvex::actions::detail {
namespace {

class FlushDns final : public Action {
 public:
  std::string_view id() const override { return "network.flush_dns"; }
  bool can_undo() const override { return false; }
  bool checkable() const override { return false; }
  std::expected<ChangeLines, ActionError> plan(const json&, platform::Host&) const override {
    return ChangeLines{"action.network.flush_dns"};
  }
  std::expected<json, ActionError> apply(const json&, platform::Host& host) const override {
    if (auto r = host.flush_dns_cache(); !r) return std::unexpected(ActionError(r.error()));
    return json::object();
  }
};

}  // namespace

const Action& network_flush_dns() {
  static const FlushDns instance;
  return instance;
}

}  // namespace kolvex::actions::detail
