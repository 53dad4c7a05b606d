// Printing, sound and system-service repairs. Most are one Host call; the
// sound fixes remember what they changed so it can be put back.
#include <optional>

#include <kolvex/platform/host.hpp>

#include "builtin.hpp"
#include "json_record.hpp"

namespace kolvex::actions::detail {
namespace {

using platform::Host;
using platform::HostResult;

class FixedLine : public Action {
 public:
  std::expected<ChangeLines, ActionError> plan(const json&, Host&) const override {
    return ChangeLines{"action." + std::string(id())};
  }
};

// A repair that is one Host call, cannot be undone and is not checked.
class OneCall final : public FixedLine {
 public:
  using Call = HostResult<void> (Host::*)();
  constexpr OneCall(std::string_view id, Call call) : id_(id), call_(call) {}
  std::string_view id() const override { return id_; }
  bool can_undo() const override { return false; }
  bool checkable() const override { return false; }
  std::expected<json, ActionError> apply(const json&, Host& host) const override {
    if (auto r = (host.*call_)(); !r) return std::unexpected(ActionError(r.error()));
    return json::object();
  }

 private:
  std::string_view id_;
  Call call_;
};

class ClearPrintQueue final : public FixedLine {
 public:
  std::string_view id() const override { return "repair.clear_print_queue"; }
  bool can_undo() const override { return false; }
  bool checkable() const override { return true; }
  std::expected<json, ActionError> apply(const json&, Host& host) const override {
    auto removed = host.cancel_print_jobs();
    if (!removed) return std::unexpected(ActionError(removed.error()));
    return json{{"removed", *removed}};
  }
  std::expected<bool, ActionError> verify(const json&, Host& host) const override {
    auto s = host.audio_printer_status();
    if (!s) return std::unexpected(ActionError(s.error()));
    return !s->spooler_stopped && !s->print_error;
  }
};

class RestartAudio final : public FixedLine {
 public:
  std::string_view id() const override { return "repair.restart_audio"; }
  bool can_undo() const override { return false; }
  bool checkable() const override { return false; }
  std::expected<json, ActionError> apply(const json&, Host& host) const override {
    if (auto r = host.restart_audio_service(); !r) return std::unexpected(ActionError(r.error()));
    return json::object();
  }
  std::expected<bool, ActionError> verify(const json&, Host& host) const override {
    auto s = host.audio_printer_status();
    if (!s) return std::unexpected(ActionError(s.error()));
    return !s->audio_stopped;
  }
};

bool needs_sound(const platform::AudioPrinterStatus& s) {
  return s.muted.value_or(false) || (s.volume && *s.volume < 5);
}

class SoundOn final : public Action {
 public:
  std::string_view id() const override { return "repair.sound_on"; }
  bool can_undo() const override { return true; }
  bool checkable() const override { return true; }
  std::expected<ChangeLines, ActionError> plan(const json&, Host& host) const override {
    auto s = host.audio_printer_status();
    if (!s) return std::unexpected(ActionError(s.error()));
    if (needs_sound(*s)) return ChangeLines{"action.repair.sound_on"};
    return ChangeLines{};
  }
  std::expected<json, ActionError> apply(const json&, Host& host) const override {
    auto s = host.audio_printer_status();
    if (!s) return std::unexpected(ActionError(s.error()));
    if (!s->muted || !s->volume) return std::unexpected(ActionError(platform::HostError::unsupported()));
    std::uint32_t volume = *s->volume < 5 ? 50 : *s->volume;
    if (auto r = host.set_volume(false, volume); !r) return std::unexpected(ActionError(r.error()));
    return json{{"muted", *s->muted}, {"volume", *s->volume}};
  }
  std::expected<bool, ActionError> verify(const json&, Host& host) const override {
    auto s = host.audio_printer_status();
    if (!s) return std::unexpected(ActionError(s.error()));
    return !needs_sound(*s);
  }
  std::expected<void, ActionError> undo(const json& rollback, Host& host) const override {
    json muted = member_or_null(rollback, "muted");
    json volume = member_or_null(rollback, "volume");
    if (!muted.is_boolean() || !is_unsigned_integer(volume)) {
      return std::unexpected(ActionError::invalid_params("bad sound undo data"));
    }
    std::uint64_t v = volume.get<std::uint64_t>();
    auto r = host.set_volume(muted.get<bool>(), static_cast<std::uint32_t>(v > 100 ? 100 : v));
    if (!r) return std::unexpected(ActionError(r.error()));
    return {};
  }
};

// An output id never starts like an option and holds no control character.
bool valid_output_id(std::string_view id) {
  if (id.empty() || id.size() > 200 || id.front() == '-') return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    auto c = static_cast<unsigned char>(id[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c == 0xc2 && i + 1 < id.size()) {
      auto n = static_cast<unsigned char>(id[i + 1]);
      if (n >= 0x80 && n <= 0x9f) return false;
    }
  }
  return true;
}

std::expected<std::string, ActionError> read_device(const json& args) {
  if (!args.is_object()) return std::unexpected(ActionError::invalid_params("one sound output expected"));
  auto it = args.find("device");
  if (it == args.end() || !it->is_array() || it->size() != 1) {
    return std::unexpected(ActionError::invalid_params("one sound output expected"));
  }
  const json& d = (*it)[0];
  if (!d.is_string() || !valid_output_id(d.get_ref<const std::string&>())) {
    return std::unexpected(ActionError::invalid_params("bad sound output"));
  }
  return d.get<std::string>();
}

class SoundDevice final : public Action {
 public:
  std::string_view id() const override { return "repair.sound_device"; }
  bool can_undo() const override { return true; }
  bool checkable() const override { return true; }
  std::expected<ChangeLines, ActionError> plan(const json& args, Host& host) const override {
    auto wanted = read_device(args);
    if (!wanted) return std::unexpected(wanted.error());
    auto s = host.audio_printer_status();
    if (!s) return std::unexpected(ActionError(s.error()));
    for (const auto& d : s->sound_devices) {
      if (d.id == *wanted && !d.is_default) return ChangeLines{"action.repair.sound_device:" + d.name};
    }
    return ChangeLines{};
  }
  std::expected<json, ActionError> apply(const json& args, Host& host) const override {
    auto wanted = read_device(args);
    if (!wanted) return std::unexpected(wanted.error());
    auto s = host.audio_printer_status();
    if (!s) return std::unexpected(ActionError(s.error()));
    bool listed = false;
    json before = nullptr;
    for (const auto& d : s->sound_devices) {
      listed = listed || d.id == *wanted;
      if (d.is_default && before.is_null()) before = d.id;
    }
    if (!listed) return std::unexpected(ActionError::invalid_params("no such sound output"));
    if (auto r = host.set_default_output(*wanted); !r) return std::unexpected(ActionError(r.error()));
    return json{{"before", before}};
  }
  std::expected<bool, ActionError> verify(const json& args, Host& host) const override {
    auto wanted = read_device(args);
    if (!wanted) return std::unexpected(wanted.error());
    auto s = host.audio_printer_status();
    if (!s) return std::unexpected(ActionError(s.error()));
    for (const auto& d : s->sound_devices) {
      if (d.is_default) return d.id == *wanted;
    }
    return false;
  }
  std::expected<void, ActionError> undo(const json& rollback, Host& host) const override {
    json before = member_or_null(rollback, "before");
    if (!before.is_string() || !valid_output_id(before.get_ref<const std::string&>())) return {};
    if (auto r = host.set_default_output(before.get<std::string>()); !r) return std::unexpected(ActionError(r.error()));
    return {};
  }
};

}  // namespace

#define KOLVEX_ACTION_INSTANCE(fn, ...) \
  const Action& fn() {                  \
    static const __VA_ARGS__;           \
    return instance;                    \
  }
KOLVEX_ACTION_INSTANCE(repair_clear_print_queue, ClearPrintQueue instance)
KOLVEX_ACTION_INSTANCE(repair_restart_audio, RestartAudio instance)
KOLVEX_ACTION_INSTANCE(repair_sound_on, SoundOn instance)
KOLVEX_ACTION_INSTANCE(repair_sound_device, SoundDevice instance)
KOLVEX_ACTION_INSTANCE(repair_restart_shell, OneCall instance("repair.restart_shell", &Host::relaunch_desktop_shell))
KOLVEX_ACTION_INSTANCE(repair_reset_windows_update,
                       OneCall instance("repair.reset_windows_update", &Host::reset_update_components))
KOLVEX_ACTION_INSTANCE(repair_reset_winsock, OneCall instance("repair.reset_winsock", &Host::reset_network_stack))
KOLVEX_ACTION_INSTANCE(repair_reset_store, OneCall instance("repair.reset_store", &Host::reset_app_store_cache))
KOLVEX_ACTION_INSTANCE(repair_restart_bluetooth, OneCall instance("repair.restart_bluetooth", &Host::cycle_bluetooth))
KOLVEX_ACTION_INSTANCE(repair_rebuild_search_index,
                       OneCall instance("repair.rebuild_search_index", &Host::rebuild_search_database))
KOLVEX_ACTION_INSTANCE(repair_reset_font_cache, OneCall instance("repair.reset_font_cache", &Host::remove_font_caches))
KOLVEX_ACTION_INSTANCE(repair_reset_open_with, OneCall instance("repair.reset_open_with", &Host::rebuild_app_registry))
#undef KOLVEX_ACTION_INSTANCE

}  // namespace kolvex::actions::detail
