#include <kolvex/app/router.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include <kolvex/base/strict_json.hpp>

#include "bodies.hpp"

namespace kolvex::app {
namespace {

using nlohmann::json;

constexpr std::array<CommandSpec, 56> kCommands{{
    {"scan", Runs::task, bodies::scan},
    {"topic_check", Runs::task, bodies::topic_check},
    {"apply_fixes", Runs::task, bodies::apply_fixes},
    {"preview_fix", Runs::inline_call, bodies::preview_fix},
    {"undo_fix", Runs::task, bodies::undo_fix},
    {"history", Runs::inline_call, bodies::history},
    {"backup", Runs::task, bodies::backup},
    {"hardware", Runs::task, bodies::hardware},
    {"stability", Runs::task, bodies::stability},
    {"device_id", Runs::task, bodies::device_id},
    {"check_disk", Runs::task, bodies::check_disk},
    {"duplicates", Runs::task, bodies::duplicates},
    {"big_files", Runs::task, bodies::big_files},
    {"boot_times", Runs::task, bodies::boot_times},
    {"heavy_apps", Runs::task, bodies::heavy_apps},
    {"app_updates", Runs::task, bodies::app_updates},
    {"system_updates", Runs::task, bodies::system_updates},
    {"wifi_signal", Runs::task, bodies::wifi_signal},
    {"network_check", Runs::task, bodies::network_check},
    {"repair_status", Runs::task, bodies::repair_status},
    {"computer_name", Runs::task, bodies::computer_name},
    {"home_name", Runs::inline_call, bodies::home_name},
    {"upgrade_advice", Runs::task, bodies::upgrade_advice},
    {"print_test_page", Runs::task, bodies::print_test_page},
    {"defender_scan", Runs::task, bodies::defender_scan},
    {"upgrade_watch", Runs::inline_call, bodies::upgrade_watch},
    {"system_repair_start", Runs::inline_call, bodies::system_repair_start},
    {"system_repair_state", Runs::inline_call, bodies::system_repair_state},
    {"restart_computer", Runs::inline_call, bodies::restart_computer},
    {"open_system_page", Runs::inline_call, bodies::open_system_page},
    {"open_website", Runs::inline_call, bodies::open_website},
    {"running_browsers", Runs::inline_call, bodies::running_browsers},
    {"duplicates_stop", Runs::inline_call, bodies::duplicates_stop},
    {"duplicates_progress", Runs::inline_call, bodies::duplicates_progress},
    {"voice_download", Runs::task, bodies::voice_download},
    {"voice_download_progress", Runs::inline_call, bodies::voice_download_progress},
    {"voice_download_cancel", Runs::inline_call, bodies::voice_download_cancel},
    {"voice_mics", Runs::task, bodies::voice_mics},
    {"voice_start", Runs::inline_call, bodies::voice_start},
    {"voice_level", Runs::inline_call, bodies::voice_level},
    {"voice_cancel", Runs::inline_call, bodies::voice_cancel},
    {"voice_gain", Runs::inline_call, bodies::voice_gain},
    {"voice_stop", Runs::task, bodies::voice_stop},
    {"voice_status", Runs::inline_call, bodies::voice_status},
    {"voice_remove", Runs::inline_call, bodies::voice_remove},
    {"signin_listen", Runs::inline_call, bodies::signin_listen},
    {"signin_code", Runs::inline_call, bodies::signin_code},
    {"tray_labels", Runs::inline_call, bodies::tray_labels},
    {"tray_attention", Runs::inline_call, bodies::tray_attention},
    {"restart_app", Runs::inline_call, bodies::restart_app},
    {"print_window", Runs::inline_call, bodies::print_window},
    {"mac_notify", Runs::inline_call, bodies::mac_notify},
    {"mac_notify_status", Runs::task, bodies::mac_notify_status},
    {"mac_notify_settings", Runs::inline_call, bodies::mac_notify_settings},
    {"update_check", Runs::task, bodies::update_check},
    {"update_install", Runs::task, bodies::update_install},
}};

constexpr std::size_t kMinName = 4;
constexpr std::size_t kMaxName = 23;

// Commands grouped by name length, built once at compile time, so a lookup
// only compares names of the right length.
struct ByLength {
  std::array<std::array<unsigned char, 16>, kMaxName + 1> index{};
  std::array<unsigned char, kMaxName + 1> count{};
};

constexpr ByLength make_by_length() {
  ByLength t{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    auto len = kCommands[i].name.size();
    t.index[len][t.count[len]++] = static_cast<unsigned char>(i);
  }
  return t;
}
constexpr ByLength kByLength = make_by_length();

std::string invalid_type(const json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected);
}

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
  auto len = name.size();
  if (len < kMinName || len > kMaxName) return nullptr;
  // Names of one length mostly differ early or late, so two byte tests turn
  // away almost every near miss before the full comparison.
  for (unsigned char k = 0; k < kByLength.count[len]; ++k) {
    const auto& c = kCommands[kByLength.index[len][k]];
    if (c.name[0] != name[0] || c.name[len - 1] != name[len - 1]) continue;
    if (std::memcmp(c.name.data(), name.data(), len) == 0) return &c;
  }
  return nullptr;
}

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string CallContext::invalid_args(std::string_view key, std::string_view detail) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail);
}

std::string CallContext::missing(std::string_view key) const {
  return invalid_args(key, fmt::format("command {} missing required key {}", command_, key));
}

std::string CallContext::state_missing(std::string_view param) const {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
      param, command_);
}

std::expected<const json*, std::string> CallContext::member(std::string_view key) {
  if (std::holds_alternative<Bytes>(payload_)) {
    return std::unexpected(invalid_args(
        key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                         command_, key)));
  }
  const auto& obj = std::get<json>(payload_);
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  if (it == obj.end()) return nullptr;
  return &*it;
}

std::expected<std::string, std::string> CallContext::text(std::string_view key) {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (!*m) return std::unexpected(missing(key));
  if (!(*m)->is_string()) return std::unexpected(invalid_args(key, invalid_type(**m, "a string")));
  return (*m)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> CallContext::optional_text(std::string_view key) {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (!*m || (*m)->is_null()) return std::optional<std::string>{};
  if (!(*m)->is_string()) return std::unexpected(invalid_args(key, invalid_type(**m, "a string")));
  return (*m)->get<std::string>();
}

std::expected<bool, std::string> CallContext::boolean(std::string_view key) {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (!*m) return std::unexpected(missing(key));
  if (!(*m)->is_boolean()) return std::unexpected(invalid_args(key, invalid_type(**m, "a boolean")));
  return (*m)->get<bool>();
}

std::expected<std::optional<bool>, std::string> CallContext::optional_boolean(std::string_view key) {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (!*m || (*m)->is_null()) return std::optional<bool>{};
  if (!(*m)->is_boolean()) return std::unexpected(invalid_args(key, invalid_type(**m, "a boolean")));
  return (*m)->get<bool>();
}

std::expected<double, std::string> CallContext::number(std::string_view key) {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (!*m) return std::unexpected(missing(key));
  if (!(*m)->is_number()) return std::unexpected(invalid_args(key, invalid_type(**m, "f64")));
  return (*m)->get<double>();
}

std::expected<std::optional<double>, std::string> CallContext::optional_number(std::string_view key) {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (!*m || (*m)->is_null()) return std::optional<double>{};
  if (!(*m)->is_number()) return std::unexpected(invalid_args(key, invalid_type(**m, "f64")));
  return (*m)->get<double>();
}

std::expected<std::int64_t, std::string> CallContext::integer(std::string_view key) {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (!*m) return std::unexpected(missing(key));
  const json& v = **m;
  if (auto i = json_i64(v)) return *i;
  if (v.is_number_unsigned())
    return std::unexpected(
        invalid_args(key, fmt::format("invalid value: integer `{}`, expected i64", v.get<std::uint64_t>())));
  return std::unexpected(invalid_args(key, invalid_type(v, "i64")));
}

std::expected<std::string, std::string> CallContext::choice(std::string_view key,
                                                            std::span<const std::string_view> allowed) {
  auto t = text(key);
  if (!t) {
    // A member of the wrong type is described as the enumeration expected it.
    auto m = member(key);
    if (m && *m && !(*m)->is_string())
      return std::unexpected(invalid_args(key, invalid_type(**m, "enum")));
    return t;
  }
  for (auto a : allowed)
    if (a == *t) return t;
  std::string expected;
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    if (i) expected += ", ";
    expected += fmt::format("`{}`", allowed[i]);
  }
  return std::unexpected(
      invalid_args(key, fmt::format("unknown variant `{}`, expected one of {}", *t, expected)));
}

std::expected<json, std::string> CallContext::value(std::string_view key) {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (!*m) return json(nullptr);
  return **m;
}

std::expected<json, std::string> CallContext::required_value(std::string_view key) {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (!*m) return std::unexpected(missing(key));
  return **m;
}

#define KOLVEX_STATE_GETTER(fn, field, param)                                  \
  std::expected<decltype(Managed::field), std::string> CallContext::fn() {     \
    if (!managed_.field) return std::unexpected(state_missing(param));          \
    return managed_.field;                                                      \
  }
KOLVEX_STATE_GETTER(state, state, "state")
KOLVEX_STATE_GETTER(watch, watch, "watch")
KOLVEX_STATE_GETTER(pending, pending, "pending")
KOLVEX_STATE_GETTER(menu, menu, "menu")
KOLVEX_STATE_GETTER(signin, s, "s")
KOLVEX_STATE_GETTER(voice, voice, "voice")
#undef KOLVEX_STATE_GETTER

namespace {

// Runs one body and turns anything it throws into an answer, so every call
// is answered exactly once.
Answer run_body(const CommandSpec& spec, const Payload& payload, Managed& managed, AppHandle& app) {
  if (!spec.body) return std::unexpected(fmt::format("{} is not available in this build", spec.name));
  try {
    CallContext ctx(spec.name, payload, managed, app);
    return spec.body(ctx);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("{} failed: {}", spec.name, e.what()));
  } catch (...) {
    return std::unexpected(fmt::format("{} failed", spec.name));
  }
}

}  // namespace

bool Router::invoke(std::string_view name, Payload payload, Responder respond) {
  const CommandSpec* spec = find_command(name);
  if (!spec) return false;
  if (spec->runs == Runs::inline_call) {
    respond(run_body(*spec, payload, managed_, app_));
    return true;
  }
  auto job = [spec, payload = std::move(payload), respond, &managed = managed_, &app = app_]() mutable {
    respond(run_body(*spec, payload, managed, app));
  };
  try {
    pool_.spawn(std::move(job));
  } catch (const std::exception& e) {
    respond(std::unexpected(fmt::format("{} failed: {}", spec->name, e.what())));
  }
  return true;
}

}  // namespace kolvex::app
