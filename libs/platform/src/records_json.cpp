// JSON forms of the Host records: writers keep the declared key order and
// write absent values as null; readers accept only exact names and say
// plainly what they refused.
#include <kolvex/platform/records.hpp>

#include <type_traits>

namespace kolvex::platform {
namespace {

using OJ = nlohmann::ordered_json;

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};

// One field's value: scalars as themselves, optionals as null when absent,
// lists as arrays, enumerations and records through their own writer.
template <class T>
OJ value_of(const T& v) {
  if constexpr (is_optional<T>::value) {
    return v ? value_of(*v) : OJ(nullptr);
  } else if constexpr (is_vector<T>::value) {
    auto out = OJ::array();
    for (const auto& e : v) out.push_back(value_of(e));
    return out;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                       std::is_integral_v<T> || std::is_same_v<T, OJ>) {
    return OJ(v);
  } else {
    return to_json(v);
  }
}

struct Obj {
  OJ j = OJ::object();
  template <class T>
  Obj& add(const char* key, const T& v) {
    j[key] = value_of(v);
    return *this;
  }
  operator OJ() const { return j; }
};

template <class E>
OJ enum_json(E v) { return OJ(std::string(to_name(v))); }

}  // namespace

OJ to_json(JunkKind v) { return enum_json(v); }
OJ to_json(Browser v) { return enum_json(v); }
OJ to_json(UserFolder v) { return enum_json(v); }
OJ to_json(StabilityKind v) { return enum_json(v); }
OJ to_json(SystemDisk v) { return enum_json(v); }
OJ to_json(RepairPart v) { return enum_json(v); }
OJ to_json(InternetCheck v) { return enum_json(v); }
OJ to_json(DiskCheck v) { return enum_json(v); }
OJ to_json(Website v) { return enum_json(v); }
OJ to_json(SystemPage v) { return enum_json(v); }
OJ to_json(const Ipv4& v) { return OJ(v.to_string()); }

OJ to_json(const Drive& r) {
  return Obj{}.add("letter", r.letter).add("total_bytes", r.total_bytes)
      .add("free_bytes", r.free_bytes).add("is_system", r.is_system);
}
OJ to_json(const DiskHealth& r) { return Obj{}.add("name", r.name).add("healthy", r.healthy); }
OJ to_json(const StartupEntry& r) {
  return Obj{}.add("id", r.id).add("name", r.name).add("publisher", r.publisher)
      .add("needs_admin", r.needs_admin).add("enabled", r.enabled);
}
OJ to_json(const StartupTiming& r) {
  return Obj{}.add("image", r.image).add("display_name", r.display_name).add("secs", r.secs);
}
OJ to_json(const UpdateStatus& r) {
  return Obj{}.add("days_since_update", r.days_since_update)
      .add("restart_pending", r.restart_pending);
}
OJ to_json(const SecurityStatus& r) {
  return Obj{}.add("defender_enabled", r.defender_enabled)
      .add("realtime_protection", r.realtime_protection)
      .add("definitions_age_days", r.definitions_age_days)
      .add("other_antivirus", r.other_antivirus);
}
OJ to_json(const JunkArea& r) { return Obj{}.add("bytes", r.bytes).add("files", r.files); }
OJ to_json(const std::pair<JunkKind, JunkArea>& p) {
  return OJ::array({to_json(p.first), to_json(p.second)});
}
OJ to_json(const CleanResult& r) { return Obj{}.add("bytes", r.bytes).add("files", r.files); }
OJ to_json(const InstalledApp& r) {
  return Obj{}.add("id", r.id).add("name", r.name).add("publisher", r.publisher)
      .add("days_ago", r.days_ago);
}
OJ to_json(const Extension& r) {
  return Obj{}.add("id", r.id).add("name", r.name).add("enabled", r.enabled)
      .add("from_store", r.from_store).add("all_sites", r.all_sites)
      .add("by_other_program", r.by_other_program);
}
OJ to_json(const BrowserProfile& r) {
  return Obj{}.add("browser", r.browser).add("extensions", r.extensions)
      .add("search_host", r.search_host).add("profile", r.profile)
      .add("notify_sites", r.notify_sites).add("limited", r.limited);
}
OJ to_json(const NotifyBefore& r) { return Obj{}.add("site", r.site).add("entry", r.entry); }
OJ to_json(const NetworkAdapter& r) {
  return Obj{}.add("wired", r.wired).add("switched_on", r.switched_on)
      .add("disabled", r.disabled).add("connected", r.connected).add("ipv4", r.ipv4)
      .add("router", r.router);
}
OJ to_json(const NetworkStatus& r) {
  return Obj{}.add("adapters", r.adapters).add("proxy_on", r.proxy_on)
      .add("vpn_active", r.vpn_active);
}
OJ to_json(const DnsSetting& r) { return Obj{}.add("adapter", r.adapter).add("servers", r.servers); }
OJ to_json(const AppMove& r) { return Obj{}.add("from", r.from).add("to", r.to); }
OJ to_json(const OutdatedApp& r) {
  return Obj{}.add("id", r.id).add("name", r.name).add("version", r.version)
      .add("available", r.available);
}
OJ to_json(const ProcessInfo& r) {
  return Obj{}.add("id", r.id).add("name", r.name).add("cpu_pct", r.cpu_pct)
      .add("mem_mb", r.mem_mb);
}
// The path stays inside the program: the interface names files by id only.
OJ to_json(const FileEntry& r) {
  return Obj{}.add("id", r.id).add("name", r.name).add("folder", r.folder)
      .add("bytes", r.bytes).add("days_old", r.days_old).add("installer", r.installer);
}
OJ to_json(const DuplicateGroup& r) {
  return Obj{}.add("id", r.id).add("bytes", r.bytes).add("files", r.files).add("sure", r.sure);
}
OJ to_json(const HardwareInfo& r) {
  return Obj{}.add("ram_mb", r.ram_mb).add("ram_upgradable", r.ram_upgradable)
      .add("system_disk", r.system_disk).add("cpu", r.cpu).add("cpu_cores", r.cpu_cores);
}
OJ to_json(const BatteryInfo& r) {
  return Obj{}.add("health_pct", r.health_pct).add("cycles", r.cycles)
      .add("service", r.service);
}
OJ to_json(const ProblemDevice& r) { return Obj{}.add("name", r.name).add("code", r.code); }
OJ to_json(const HardwareHealth& r) {
  return Obj{}.add("battery", r.battery).add("disks", r.disks).add("devices", r.devices)
      .add("ssd_worn", r.ssd_worn);
}
OJ to_json(const LoadSample& r) {
  return Obj{}.add("memory_full", r.memory_full).add("cpu_busy", r.cpu_busy)
      .add("swap_heavy", r.swap_heavy).add("heat", r.heat).add("charger_weak", r.charger_weak);
}
OJ to_json(const CrashReport& r) {
  return Obj{}.add("name", r.name).add("modified", r.modified).add("kind", r.kind);
}
OJ to_json(const BootTime& r) { return Obj{}.add("at", r.at).add("secs", r.secs); }
OJ to_json(const BackupStatus& r) {
  return Obj{}.add("cloud_folders", r.cloud_folders).add("system_backup", r.system_backup);
}
OJ to_json(const AudioDevice& r) {
  return Obj{}.add("id", r.id).add("name", r.name).add("default", r.is_default);
}
OJ to_json(const AudioPrinterStatus& r) {
  return Obj{}.add("available", r.available).add("print_jobs", r.print_jobs)
      .add("print_error", r.print_error).add("spooler_stopped", r.spooler_stopped)
      .add("muted", r.muted).add("volume", r.volume).add("audio_stopped", r.audio_stopped)
      .add("sound_outputs", r.sound_outputs).add("sound_devices", r.sound_devices)
      .add("update_days", r.update_days).add("printer_online", r.printer_online);
}
OJ to_json(const RepairState& r) {
  switch (r.state) {
    case RepairState::State::idle: return Obj{}.add("state", std::string("idle"));
    case RepairState::State::running: return Obj{}.add("state", std::string("running"));
    case RepairState::State::done:
      return Obj{}.add("state", std::string("done")).add("ok", r.ok);
  }
  return OJ(nullptr);
}

std::string dump(const OJ& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// ---------------------------------------------------------------- readers
namespace {

template <class T>
using Read = std::expected<T, std::string>;

std::string ticked(std::string_view s) { return "`" + std::string(s) + "`"; }

// What a refused value was, in the words of the messages below.
template <class J>
std::string describe(const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return v.template get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::string: return "string " + v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

template <class J>
std::unexpected<std::string> invalid_type(const J& v, std::string_view expected) {
  return std::unexpected("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

template <class E>
std::string expected_names() {
  std::string out;
  for (std::size_t i = 0;; ++i) {
    const auto name = to_name(static_cast<E>(i));
    if (name.empty()) break;
    out += (i ? ", " : "") + ticked(name);
  }
  return out;
}

template <class E, class J>
Read<E> read_enum(const J& v) {
  if (!v.is_string()) return invalid_type(v, "one of " + expected_names<E>());
  const auto& text = v.template get_ref<const std::string&>();
  if (auto e = from_name<E>(text)) return *e;
  return std::unexpected("unknown variant " + ticked(text) + ", expected one of " +
                         expected_names<E>());
}

template <class J>
Read<std::string> read_text(const J& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.template get<std::string>();
}

template <class J>
Read<Ipv4> read_ipv4(const J& v) {
  if (!v.is_string()) return invalid_type(v, "an IPv4 address");
  const auto& text = v.template get_ref<const std::string&>();
  if (auto ip = Ipv4::parse(text)) return *ip;
  return std::unexpected("invalid IPv4 address: " + ticked(text));
}

template <class T, class J, class F>
Read<std::vector<T>> read_list(const J& v, F&& read_one) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto one = read_one(e);
    if (!one) return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
  }
  return out;
}

// The fields of a record given as an object or as an array in declaration
// order. `strict` refuses keys the record does not have.
template <class J, std::size_t N>
Read<std::array<const J*, N>> record_fields(const J& v, std::string_view record,
                                            const std::array<std::string_view, N>& keys,
                                            bool strict) {
  std::array<const J*, N> out{};
  if (v.is_array()) {
    if (v.size() != N)
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected struct " +
                             std::string(record) + " with " + std::to_string(N) + " elements");
    for (std::size_t i = 0; i < N; ++i) out[i] = &v[i];
    return out;
  }
  if (!v.is_object()) return invalid_type(v, "struct " + std::string(record));
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::size_t i = 0;
    while (i < N && keys[i] != it.key()) ++i;
    if (i < N) {
      out[i] = &it.value();
    } else if (strict) {
      std::string expected;
      if constexpr (N == 2) {
        expected = ticked(keys[0]) + " or " + ticked(keys[1]);
      } else {
        expected = "one of ";
        for (std::size_t k = 0; k < N; ++k) expected += (k ? ", " : "") + ticked(keys[k]);
      }
      return std::unexpected("unknown field " + ticked(it.key()) + ", expected " + expected);
    }
  }
  for (std::size_t i = 0; i < N; ++i)
    if (!out[i]) return std::unexpected("missing field " + ticked(keys[i]));
  return out;
}

template <class J>
Read<DnsSetting> read_dns(const J& v) {
  static constexpr std::array<std::string_view, 2> keys{"adapter", "servers"};
  auto f = record_fields(v, "DnsSetting", keys, true);
  if (!f) return std::unexpected(std::move(f.error()));
  auto adapter = read_text(*(*f)[0]);
  if (!adapter) return std::unexpected(std::move(adapter.error()));
  auto servers = read_list<Ipv4>(*(*f)[1], [](const J& e) { return read_ipv4(e); });
  if (!servers) return std::unexpected(std::move(servers.error()));
  return DnsSetting{std::move(*adapter), std::move(*servers)};
}

template <class J>
Read<AppMove> read_app_move(const J& v) {
  static constexpr std::array<std::string_view, 2> keys{"from", "to"};
  auto f = record_fields(v, "AppMove", keys, false);
  if (!f) return std::unexpected(std::move(f.error()));
  auto from = read_text(*(*f)[0]);
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = read_text(*(*f)[1]);
  if (!to) return std::unexpected(std::move(to.error()));
  return AppMove{std::move(*from), std::move(*to)};
}

template <class J>
Read<NotifyBefore> read_notify_before(const J& v) {
  static constexpr std::array<std::string_view, 2> keys{"site", "entry"};
  auto f = record_fields(v, "NotifyBefore", keys, false);
  if (!f) return std::unexpected(std::move(f.error()));
  auto site = read_text(*(*f)[0]);
  if (!site) return std::unexpected(std::move(site.error()));
  return NotifyBefore{std::move(*site), OJ(*(*f)[1])};
}

}  // namespace

#define KOLVEX_READER(T, body)                                                    \
  template <> Read<T> from_json<T>(const OJ& v) { return body(v); }               \
  template <> Read<T> from_json<T>(const nlohmann::json& v) { return body(v); }
#define KOLVEX_ENUM_READER(E) KOLVEX_READER(E, read_enum<E>)
KOLVEX_ENUM_READER(JunkKind)
KOLVEX_ENUM_READER(Browser)
KOLVEX_ENUM_READER(UserFolder)
KOLVEX_ENUM_READER(StabilityKind)
KOLVEX_ENUM_READER(SystemDisk)
KOLVEX_ENUM_READER(RepairPart)
KOLVEX_ENUM_READER(InternetCheck)
KOLVEX_ENUM_READER(DiskCheck)
KOLVEX_ENUM_READER(Website)
KOLVEX_ENUM_READER(SystemPage)
#undef KOLVEX_ENUM_READER
KOLVEX_READER(Ipv4, read_ipv4)
KOLVEX_READER(DnsSetting, read_dns)
KOLVEX_READER(AppMove, read_app_move)
KOLVEX_READER(NotifyBefore, read_notify_before)
#undef KOLVEX_READER

template <> Read<std::vector<DnsSetting>> from_json<std::vector<DnsSetting>>(const OJ& v) {
  return read_list<DnsSetting>(v, [](const OJ& e) { return read_dns(e); });
}
template <> Read<std::vector<DnsSetting>> from_json<std::vector<DnsSetting>>(const nlohmann::json& v) {
  return read_list<DnsSetting>(v, [](const nlohmann::json& e) { return read_dns(e); });
}
template <> Read<std::vector<AppMove>> from_json<std::vector<AppMove>>(const OJ& v) {
  return read_list<AppMove>(v, [](const OJ& e) { return read_app_move(e); });
}
template <> Read<std::vector<AppMove>> from_json<std::vector<AppMove>>(const nlohmann::json& v) {
  return read_list<AppMove>(v, [](const nlohmann::json& e) { return read_app_move(e); });
}
template <> Read<std::vector<NotifyBefore>> from_json<std::vector<NotifyBefore>>(const OJ& v) {
  return read_list<NotifyBefore>(v, [](const OJ& e) { return read_notify_before(e); });
}
template <> Read<std::vector<NotifyBefore>> from_json<std::vector<NotifyBefore>>(
    const nlohmann::json& v) {
  return read_list<NotifyBefore>(v, [](const nlohmann::json& e) { return read_notify_before(e); });
}

}  // namespace kolvex::platform
