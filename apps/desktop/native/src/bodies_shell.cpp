// The small command bodies that live with the router itself.
#include <cmath>
#include <filesystem>
#include <system_error>

#include <kolvex/platform/duplicate_progress.hpp>
#include <kolvex/platform/records.hpp>

#include "bodies.hpp"
#include "voice_files.hpp"

namespace kolvex::app {

// Memory in MiB -> the model to suggest: the small one for 1 to 5 GiB.
std::string suggested_model(std::optional<std::uint64_t> ram_mb) {
  if (!ram_mb) return "turbo";
  double gib = std::round(static_cast<double>(*ram_mb) / 1024.0);
  return gib >= 1 && gib <= 5 ? "small" : "turbo";
}

}  // namespace kolvex::app

namespace kolvex::app::bodies {

using nlohmann::ordered_json;

Answer running_browsers(CallContext& ctx) {
  auto state = ctx.state();
  if (!state) return std::unexpected(state.error());
  auto open = (*state)->host->open_browsers();
  if (!open) return std::unexpected(open.error().display());
  auto out = ordered_json::array();
  for (auto b : *open) out.push_back(std::string(platform::to_name(b)));
  return out;
}

Answer duplicates_progress(CallContext&) {
  auto& p = platform::duplicate_progress();
  return ordered_json::array({p.done.load(std::memory_order_relaxed), p.total.load(std::memory_order_relaxed)});
}

bool cpu_supports_recognition() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
#else
  return true;
#endif
}

Answer voice_status(CallContext& ctx) {
  auto dir = ctx.app().data_dir();
  if (!dir) return std::unexpected(dir.error());
  auto state = ctx.state();
  if (!state) return std::unexpected(state.error());
  ordered_json out;
  auto model = installed_model(*dir);
  out["model"] = model ? ordered_json(*model) : ordered_json(nullptr);
  out["turbo_bytes"] = kTurboBytes;
  out["small_bytes"] = kSmallBytes;
  auto hw = (*state)->host->hardware_info();
  out["suggested"] = suggested_model(hw ? std::optional(hw->ram_mb) : std::nullopt);
  out["supported"] = cpu_supports_recognition();
  std::error_code ec;
  out["slow"] = std::filesystem::exists(*dir / "voice" / "slow", ec);
  return out;
}

}  // namespace kolvex::app::bodies
