// Repair status and the system repairs.
#include <array>
#include <cstddef>
#include <string_view>

#include <kolvex/platform/records.hpp>

#include "system_frame.hpp"

namespace kolvex::app::bodies {

namespace {

using platform::AudioPrinterStatus;
using platform::DiskCheck;
using platform::RepairState;
using platform::SystemPage;
using platform::Website;
using system::ordered_json;

// Every name of an enumeration, in its order, taken from the platform's own
// name table so the accepted arguments can never drift from what Host knows.
template <class E, E Last>
const auto& names_of() {
  static const auto names = [] {
    std::array<std::string_view, static_cast<std::size_t>(Last) + 1> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = platform::to_name(static_cast<E>(i));
    return out;
  }();
  return names;
}

// Reads `key` as one of the enumeration's names; a bad or missing value gets
// the command layer's argument error before Host is asked anything.
template <class E, E Last>
std::expected<E, std::string> read_choice(CallContext& ctx, std::string_view key) {
  const auto& names = names_of<E, Last>();
  auto name = ctx.choice(key, names);
  if (!name) return std::unexpected(name.error());
  auto value = platform::from_name<E>(*name);
  if (!value) return std::unexpected(ctx.invalid_args(key, "unknown variant"));
  return *value;
}

// The status a computer without these repairs reports.
ordered_json empty_status() { return platform::to_json(AudioPrinterStatus{}); }

}  // namespace

Answer repair_status(CallContext& ctx) {
  auto state = ctx.state();
  if (!state) return std::unexpected(state.error());
  const bool demo = (*state)->demo;
  auto host = (*state)->host;
  auto status = system::policy_u(host->audio_printer_status(), empty_status(),
                                 [](const AudioPrinterStatus& s) { return platform::to_json(s); });
  if (!status) return status;
  ordered_json out = ordered_json::object();
  out["status"] = std::move(*status);
  out["demo"] = demo;
  return out;
}

Answer check_disk(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  auto verdict = (*host)->verify_system_disk();
  if (!verdict) return std::unexpected(verdict.error().display());
  switch (*verdict) {
    case DiskCheck::ok: return ordered_json(true);
    case DiskCheck::problem: return ordered_json(false);
    case DiskCheck::unknown: break;
  }
  // An undetermined disk is neither healthy nor in need of repair: saying
  // either would mislead the owner.
  return std::unexpected(platform::HostError::os("disk check").display());
}

Answer print_test_page(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_e((*host)->print_test_text());
}

Answer restart_computer(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_e((*host)->restart_system());
}

Answer open_system_page(CallContext& ctx) {
  auto page = read_choice<SystemPage, SystemPage::app_store>(ctx, "page");
  if (!page) return std::unexpected(page.error());
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_e((*host)->open_settings_page(*page));
}

Answer open_website(CallContext& ctx) {
  auto site = read_choice<Website, Website::speedtest>(ctx, "site");
  if (!site) return std::unexpected(site.error());
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_e((*host)->open_program_site(*site));
}

Answer system_repair_start(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_e((*host)->start_system_file_repair());
}

Answer system_repair_state(CallContext& ctx) {
  auto host = system::host(ctx);
  if (!host) return std::unexpected(host.error());
  return system::policy_e((*host)->system_file_repair_state(),
                          [](const RepairState& s) { return platform::to_json(s); });
}

}  // namespace kolvex::app::bodies
