/*
 * Gives the Host operations a common vocabulary of small enumerations and aggregates, and carries
 * those values to and from nlohmann JSON. On the way out a value goes through its one-argument
 * to_json, lists repeat that for each element, and dump makes the text; two-argument hooks
 * generated by macros lead nlohmann's own conversions to the same writers. On the way in,
 * from_json<T> answers a std::expected for the types declared at the end, and from_name turns a
 * bare name into its enumeration. A new enumeration therefore needs its to_name, from_name,
 * writer, hook and reader declarations together.
 */
#pragma once
// The plain values that cross the Host interface, with their JSON forms.
//
// Records own their texts and lists and carry no behaviour besides being
// compared and written. Fields stand in the order their JSON keys are
// written; an absent optional is written as null, never left out.
#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kolvex::platform {

// ---------------------------------------------------------------- enumerations
// Each is stored as the index of its name; the names are the JSON texts.

enum class JunkKind : std::uint8_t {
  // Host::junk_size and Host::clean_junk take one of these, but neither JunkArea nor CleanResult
  // repeats it, so the caller has to remember which kind an answer belongs to.
  user_temp, browser_cache, crash_dumps, recycle_bin, update_cache, previous_windows
};

enum class Browser : std::uint8_t { chrome, edge, brave, opera, firefox, safari };

enum class UserFolder : std::uint8_t { downloads, desktop, videos, documents, pictures };

enum class StabilityKind : std::uint8_t {
  unexpected_restart, blue_screen, driver_reset, hardware_error, disk_error, app_crash, app_hang
};

// ssd is index 0, so a value-initialised SystemDisk{} claims an SSD; a holder that means "not
// known" must say unknown explicitly.
enum class SystemDisk : std::uint8_t { ssd, hdd, unknown };

enum class RepairPart : std::uint8_t {
  print_queue, sound_service, sound_on, sound_device, shell, windows_update, store,
  system_files, dns, bluetooth, search_index, font_cache, open_with, disk_check
};

// online is index 0, so a value-initialised InternetCheck{} reads as a working connection. Start
// from no_answer where nothing has been tested yet.
enum class InternetCheck : std::uint8_t { online, intercepted, no_answer };

// problem is index 0, so a value-initialised DiskCheck{} reports a damaged disk; use unknown where
// no check has run.
enum class DiskCheck : std::uint8_t { problem, ok, unknown };

enum class Website : std::uint8_t {
  adwcleaner, malwarebytes, ublock_origin, wiztree, crystaldiskinfo, speedtest
};

// The list covers pages of more than one platform. settings_page_args answers nothing for those
// without a Mac counterpart, so a caller must expect some values to open no page.
enum class SystemPage : std::uint8_t {
  windows_update, windows_security, storage_settings, network_settings, proxy_settings,
  chrome_extensions, edge_extensions, safari_extensions, full_disk_access, chrome_search,
  edge_search, chrome_reset, edge_reset, installed_apps, startup_apps, display, power,
  battery, sound, bluetooth, printers, notifications, default_apps, troubleshoot, wifi,
  mouse, date_time, recovery, backup, camera, microphone, wifi_sign_in, app_store
};

// The overload is picked by the argument's type here, while from_name below has only a string to
// go on and needs its type spelled out: to_name(Browser::edge) one way, from_name<Browser>(text)
// the other.
std::string_view to_name(JunkKind);
std::string_view to_name(Browser);
std::string_view to_name(UserFolder);
std::string_view to_name(StabilityKind);
std::string_view to_name(SystemDisk);
std::string_view to_name(RepairPart);
std::string_view to_name(InternetCheck);
std::string_view to_name(DiskCheck);
std::string_view to_name(Website);
std::string_view to_name(SystemPage);

// The value whose name is exactly `name` (case counts); nothing otherwise.
template <class E>
std::optional<E> from_name(std::string_view name);

// These specialisations must be declared before use because the primary template has no body. With
// another type, from_name<E> still compiles and then fails at link time, so a new enumeration
// needs its own line here as well as a definition.
template <> std::optional<JunkKind> from_name<JunkKind>(std::string_view);
template <> std::optional<Browser> from_name<Browser>(std::string_view);
template <> std::optional<UserFolder> from_name<UserFolder>(std::string_view);
template <> std::optional<StabilityKind> from_name<StabilityKind>(std::string_view);
template <> std::optional<SystemDisk> from_name<SystemDisk>(std::string_view);
template <> std::optional<RepairPart> from_name<RepairPart>(std::string_view);
template <> std::optional<InternetCheck> from_name<InternetCheck>(std::string_view);
template <> std::optional<DiskCheck> from_name<DiskCheck>(std::string_view);
template <> std::optional<Website> from_name<Website>(std::string_view);
template <> std::optional<SystemPage> from_name<SystemPage>(std::string_view);

// ---------------------------------------------------------------- addresses

struct Ipv4 {
  std::array<std::uint8_t, 4> octets{};

  // Dotted quad, e.g. "192.168.1.1".
  std::string to_string() const;
  // Strict dotted quad: four decimal numbers 0..255 without signs, blanks or
  // leading zeros, joined by single points.
  static std::optional<Ipv4> parse(std::string_view text);

  auto operator<=>(const Ipv4&) const = default;
};

// ---------------------------------------------------------------- disks and startup

struct Drive {
  std::string letter;
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;
  bool is_system = false;
  // Defaulted equality takes in each field, so a field added later is compared without further
  // work, while its JSON writer has to be extended by hand. There is no ordering: sorting these
  // records or using them as std::map keys needs a comparator.
  bool operator==(const Drive&) const = default;
};

struct DiskHealth {
  std::string name;
  // Three answers: healthy, not healthy, and not known. `if (healthy)` only asks whether there is
  // an answer; read the value itself to learn what it says.
  std::optional<bool> healthy;
  bool operator==(const DiskHealth&) const = default;
};

struct StartupEntry {
  // The key Host::set_startup_item_enabled takes to switch this item; the name is not enough to
  // address it.
  std::string id;
  std::string name;
  std::optional<std::string> publisher;
  bool needs_admin = false;
  bool enabled = false;
  bool operator==(const StartupEntry&) const = default;
};

struct StartupTiming {
  std::string image;
  std::optional<std::string> display_name;
  std::uint32_t secs = 0;
  bool operator==(const StartupTiming&) const = default;
};

struct UpdateStatus {
  // Absent means the age is not known and is written as null; 0 is a real count of days, so the
  // two must not be merged with value_or(0).
  std::optional<std::uint32_t> days_since_update;
  bool restart_pending = false;
  bool operator==(const UpdateStatus&) const = default;
};

struct SecurityStatus {
  bool defender_enabled = false;
  bool realtime_protection = false;
  std::optional<std::uint32_t> definitions_age_days;
  std::vector<std::string> other_antivirus;
  bool operator==(const SecurityStatus&) const = default;
};

struct JunkArea {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  bool operator==(const JunkArea&) const = default;
};

// Has the same fields as JunkArea but stays a separate type, so what was measured cannot be
// compared with or passed as what was removed by mistake.
struct CleanResult {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  bool operator==(const CleanResult&) const = default;
};

struct InstalledApp {
  // Host::trash_app takes this id, not the name, and answers an AppMove with which the app can be
  // put back.
  std::string id;
  std::string name;
  std::optional<std::string> publisher;
  std::optional<std::uint32_t> days_ago;
  bool operator==(const InstalledApp&) const = default;
};

// ---------------------------------------------------------------- browsers

struct Extension {
  std::string id;
  std::string name;
  bool enabled = false;
  bool from_store = false;
  bool all_sites = false;
  bool by_other_program = false;
  bool operator==(const Extension&) const = default;
};

struct BrowserProfile {
  Browser browser = Browser::chrome;
  std::vector<Extension> extensions;
  std::optional<std::string> search_host;
  // Together with browser, this names the profile to Host::block_site_notifications and
  // Host::restore_site_notifications.
  std::string profile;
  std::vector<std::string> notify_sites;
  bool limited = false;
  bool operator==(const BrowserProfile&) const = default;
};

// A site's notification setting before it was blocked; `entry` is kept in the
// browser's own form and handed back untouched.
struct NotifyBefore {
  std::string site;
  // ordered_json keeps object keys in the order they were read, so the entry can go back as it
  // came; nlohmann::json would sort them. Equality is sensitive to that order too: {"a":1,"b":2}
  // and {"b":2,"a":1} compare unequal here.
  nlohmann::ordered_json entry;
  bool operator==(const NotifyBefore&) const = default;
};

// ---------------------------------------------------------------- network

struct NetworkAdapter {
  // The four flags are independent and nothing in the record excludes a combination, so a reader
  // should test the one it means instead of inferring it from another.
  bool wired = false;
  bool switched_on = false;
  bool disabled = false;
  bool connected = false;
  std::optional<Ipv4> ipv4;
  std::optional<Ipv4> router;
  bool operator==(const NetworkAdapter&) const = default;
};

struct NetworkStatus {
  std::vector<NetworkAdapter> adapters;
  bool proxy_on = false;
  bool vpn_active = false;
  bool operator==(const NetworkStatus&) const = default;
};

struct DnsSetting {
  std::string adapter;
  // Order matters, both to equality and to a list that is put back. An empty list is a valid
  // value: parse_dns_servers gives one for a service with no servers of its own, and also for one
  // that lists only IPv6 servers.
  std::vector<Ipv4> servers;
  bool operator==(const DnsSetting&) const = default;
};

// ---------------------------------------------------------------- applications

struct AppMove {
  // Both fields are plain strings and may be read from a two-element array by position:
  // ["/a","/b"] gives from "/a" and to "/b". Swapping the declarations would reverse the move
  // without a compile error. Host::restore_app takes the two in this same order.
  std::string from;
  std::string to;
  bool operator==(const AppMove&) const = default;
};

struct OutdatedApp {
  std::string id;
  std::string name;
  std::string version;
  std::string available;
  bool operator==(const OutdatedApp&) const = default;
};

struct ProcessInfo {
  std::string id;
  std::string name;
  // Eight bits hold at most 255, while ps counts per processor: an app filling eight processors
  // reads 800, which would wrap to 32 if stored directly. The figure has to be scaled to the whole
  // computer first, 800 / 8 = 100, which is why parse_ps is given the processor count.
  std::uint8_t cpu_pct = 0;
  std::uint32_t mem_mb = 0;
  bool operator==(const ProcessInfo&) const = default;
};

// ---------------------------------------------------------------- files

struct FileEntry {
  // What the interface sends back to name a file. FileEntry has no JSON reader, so the program
  // must look the id up among entries it still holds; the path cannot be recovered from the
  // written form.
  std::string id;
  std::string path;  // never written as JSON: the interface knows files by id only
  std::string name;
  UserFolder folder = UserFolder::downloads;
  std::uint64_t bytes = 0;
  std::uint32_t days_old = 0;
  bool installer = false;
  bool operator==(const FileEntry&) const = default;
};

struct DuplicateGroup {
  std::string id;
  std::uint64_t bytes = 0;
  // The position carries meaning: sorting the list changes which copy is kept. Equality is
  // order-sensitive as well, so two groups with the same files in another order differ.
  std::vector<FileEntry> files;  // the file to keep first
  bool sure = false;
  bool operator==(const DuplicateGroup&) const = default;
};

// ---------------------------------------------------------------- hardware and history

struct HardwareInfo {
  std::uint64_t ram_mb = 0;
  std::optional<bool> ram_upgradable;
  // The initialiser is needed because index 0 is ssd; without it a machine whose disk was never
  // identified would be reported as having an SSD.
  SystemDisk system_disk = SystemDisk::unknown;
  std::string cpu;
  std::uint32_t cpu_cores = 0;
  bool operator==(const HardwareInfo&) const = default;
};

struct BatteryInfo {
  std::uint8_t health_pct = 0;
  // Absent when the count is not known; 0 would state that the battery has had no cycles.
  std::optional<std::uint32_t> cycles;
  bool service = false;
  bool operator==(const BatteryInfo&) const = default;
};

struct ProblemDevice {
  std::string name;
  std::uint32_t code = 0;
  bool operator==(const ProblemDevice&) const = default;
};

struct HardwareHealth {
  std::optional<BatteryInfo> battery;
  std::vector<DiskHealth> disks;
  std::vector<ProblemDevice> devices;
  std::optional<bool> ssd_worn;
  bool operator==(const HardwareHealth&) const = default;
};

struct LoadSample {
  bool memory_full = false;
  bool cpu_busy = false;
  bool swap_heavy = false;
  // The default 0 already says "not hot", so a sampler without a reading must store 2 itself.
  // Compare with 1 to detect heat: a plain truth test would also accept 2.
  std::uint8_t heat = 0;          // 0 not hot, 1 hot, 2 no reading
  // Coded like heat, with the same traps: untouched means "not weak", and 2 is true in a condition
  // though nothing was measured.
  std::uint8_t charger_weak = 0;  // 0 not weak, 1 weak, 2 no reading
  bool operator==(const LoadSample&) const = default;
};

struct CrashReport {
  std::optional<std::string> name;  // absent for a system crash
  std::uint64_t modified = 0;
  // Not derived from name: a report left without a name still says app_crash until the kind is
  // set, so a system crash needs both fields handled.
  StabilityKind kind = StabilityKind::app_crash;
  bool operator==(const CrashReport&) const = default;
};

struct BootTime {
  std::uint64_t at = 0;
  std::uint32_t secs = 0;
  bool operator==(const BootTime&) const = default;
};

struct BackupStatus {
  std::vector<UserFolder> cloud_folders;
  // Absent means it could not be told whether there is a system backup, which differs from false,
  // a definite no.
  std::optional<bool> system_backup;
  bool operator==(const BackupStatus&) const = default;
};

// ---------------------------------------------------------------- repairs

struct AudioDevice {
  std::string id;
  std::string name;
  // `default` is a C++ keyword, so the field cannot carry its JSON name and the writer has to
  // translate it.
  bool is_default = false;  // JSON key "default"
  bool operator==(const AudioDevice&) const = default;
};

struct AudioPrinterStatus {
  std::vector<RepairPart> available;
  std::optional<std::uint32_t> print_jobs;
  bool print_error = false;
  bool spooler_stopped = false;
  std::optional<bool> muted;
  // Separate from muted: sound can be muted at any volume, and Host::set_volume takes both values,
  // so putting an earlier state back needs the two of them.
  std::optional<std::uint32_t> volume;
  bool audio_stopped = false;
  // Code that counts outputs must turn a count of 0 into an absent value before storing it,
  // otherwise readers that take presence as "some were found" go wrong.
  std::optional<std::uint32_t> sound_outputs;  // absent, never 0, when none was found
  std::vector<AudioDevice> sound_devices;
  std::optional<std::uint32_t> update_days;
  std::optional<bool> printer_online;
  bool operator==(const AudioPrinterStatus&) const = default;
};

struct RepairState {
  // Has no to_name or from_name of its own; its texts appear only as part of the JSON of the whole
  // RepairState.
  enum class State : std::uint8_t { idle, running, done };
  State state = State::idle;
  // Still part of equality in the other states, so leave it false while idle or running; otherwise
  // two idle states could compare unequal.
  bool ok = false;  // meaningful only when done
  bool operator==(const RepairState&) const = default;
};

// ---------------------------------------------------------------- JSON writers

nlohmann::ordered_json to_json(JunkKind);
nlohmann::ordered_json to_json(Browser);
nlohmann::ordered_json to_json(UserFolder);
nlohmann::ordered_json to_json(StabilityKind);
nlohmann::ordered_json to_json(SystemDisk);
nlohmann::ordered_json to_json(RepairPart);
nlohmann::ordered_json to_json(InternetCheck);
nlohmann::ordered_json to_json(DiskCheck);
nlohmann::ordered_json to_json(Website);
nlohmann::ordered_json to_json(SystemPage);
nlohmann::ordered_json to_json(const Ipv4&);

// Record writers answer ordered_json because it keeps keys in the order they are added, which is
// what makes field order the written order; nlohmann::json would sort the keys by name.
nlohmann::ordered_json to_json(const Drive&);
nlohmann::ordered_json to_json(const DiskHealth&);
nlohmann::ordered_json to_json(const StartupEntry&);
nlohmann::ordered_json to_json(const StartupTiming&);
nlohmann::ordered_json to_json(const UpdateStatus&);
nlohmann::ordered_json to_json(const SecurityStatus&);
nlohmann::ordered_json to_json(const JunkArea&);
// A junk area with the kind it was measured for: ["browser_cache", {...}].
nlohmann::ordered_json to_json(const std::pair<JunkKind, JunkArea>&);
nlohmann::ordered_json to_json(const CleanResult&);
nlohmann::ordered_json to_json(const InstalledApp&);
nlohmann::ordered_json to_json(const Extension&);
nlohmann::ordered_json to_json(const BrowserProfile&);
nlohmann::ordered_json to_json(const NotifyBefore&);
nlohmann::ordered_json to_json(const NetworkAdapter&);
nlohmann::ordered_json to_json(const NetworkStatus&);
nlohmann::ordered_json to_json(const DnsSetting&);
nlohmann::ordered_json to_json(const AppMove&);
nlohmann::ordered_json to_json(const OutdatedApp&);
nlohmann::ordered_json to_json(const ProcessInfo&);
nlohmann::ordered_json to_json(const FileEntry&);
nlohmann::ordered_json to_json(const DuplicateGroup&);
nlohmann::ordered_json to_json(const HardwareInfo&);
nlohmann::ordered_json to_json(const BatteryInfo&);
nlohmann::ordered_json to_json(const ProblemDevice&);
nlohmann::ordered_json to_json(const HardwareHealth&);
nlohmann::ordered_json to_json(const LoadSample&);
nlohmann::ordered_json to_json(const CrashReport&);
nlohmann::ordered_json to_json(const BootTime&);
nlohmann::ordered_json to_json(const BackupStatus&);
nlohmann::ordered_json to_json(const AudioDevice&);
nlohmann::ordered_json to_json(const AudioPrinterStatus&);
// {"state":"idle"}, {"state":"running"} or {"state":"done","ok":bool}.
nlohmann::ordered_json to_json(const RepairState&);

// A list written element by element with the writers above.
template <class T>
nlohmann::ordered_json to_json(const std::vector<T>& items) {
  // Starting from array() makes an empty list come out as []; a default-made ordered_json is null
  // and would stay null if the loop never ran.
  auto out = nlohmann::ordered_json::array();
  // The writer is found through the element type's namespace when the template is instantiated, so
  // writers declared further down work too. A std::vector<std::string> does not compile here,
  // since there is no one-argument writer for plain strings.
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

// nlohmann's own conversions (`json j = Browser::edge;`, `j["drive"] = drive`)
// go through the writers above; without these an enumeration would silently
// become its index. Reading an enumeration through nlohmann's `get` is not
// offered: use from_json<E> or from_name<E>, which refuse unknown names.
#define KOLVEX_PLATFORM_JSON_VALUE(T)                                                  \
  inline void to_json(nlohmann::ordered_json& j, const T& v) { j = to_json(v); }       \
  inline void to_json(nlohmann::json& j, const T& v) { j = nlohmann::json(to_json(v)); }
// Enumerations get the two hooks above plus deleted readers. nlohmann can convert a number to an
// enumeration by itself; the deleted overloads match better, so j.get<Browser>() is rejected at
// compile time instead of accepting an index.
#define KOLVEX_PLATFORM_JSON_ENUM(E)                                                   \
  KOLVEX_PLATFORM_JSON_VALUE(E)                                                        \
  void from_json(const nlohmann::ordered_json&, E&) = delete;                          \
  void from_json(const nlohmann::json&, E&) = delete;
// The hooks take two arguments and call the one-argument writers, so these lines must follow those
// declarations, and they must stay inside this namespace for nlohmann to find them by argument
// type. A conversion into plain nlohmann::json goes through the ordered form first and ends with
// sorted keys. A type left out of the list is not handled by nlohmann's conversions.
KOLVEX_PLATFORM_JSON_ENUM(JunkKind)
KOLVEX_PLATFORM_JSON_ENUM(Browser)
KOLVEX_PLATFORM_JSON_ENUM(UserFolder)
KOLVEX_PLATFORM_JSON_ENUM(StabilityKind)
KOLVEX_PLATFORM_JSON_ENUM(SystemDisk)
KOLVEX_PLATFORM_JSON_ENUM(RepairPart)
KOLVEX_PLATFORM_JSON_ENUM(InternetCheck)
KOLVEX_PLATFORM_JSON_ENUM(DiskCheck)
KOLVEX_PLATFORM_JSON_ENUM(Website)
KOLVEX_PLATFORM_JSON_ENUM(SystemPage)
KOLVEX_PLATFORM_JSON_VALUE(Ipv4)
KOLVEX_PLATFORM_JSON_VALUE(Drive)
KOLVEX_PLATFORM_JSON_VALUE(DiskHealth)
KOLVEX_PLATFORM_JSON_VALUE(StartupEntry)
KOLVEX_PLATFORM_JSON_VALUE(StartupTiming)
KOLVEX_PLATFORM_JSON_VALUE(UpdateStatus)
KOLVEX_PLATFORM_JSON_VALUE(SecurityStatus)
KOLVEX_PLATFORM_JSON_VALUE(JunkArea)
KOLVEX_PLATFORM_JSON_VALUE(CleanResult)
KOLVEX_PLATFORM_JSON_VALUE(InstalledApp)
KOLVEX_PLATFORM_JSON_VALUE(Extension)
KOLVEX_PLATFORM_JSON_VALUE(BrowserProfile)
KOLVEX_PLATFORM_JSON_VALUE(NotifyBefore)
KOLVEX_PLATFORM_JSON_VALUE(NetworkAdapter)
KOLVEX_PLATFORM_JSON_VALUE(NetworkStatus)
KOLVEX_PLATFORM_JSON_VALUE(DnsSetting)
KOLVEX_PLATFORM_JSON_VALUE(AppMove)
KOLVEX_PLATFORM_JSON_VALUE(OutdatedApp)
KOLVEX_PLATFORM_JSON_VALUE(ProcessInfo)
KOLVEX_PLATFORM_JSON_VALUE(FileEntry)
KOLVEX_PLATFORM_JSON_VALUE(DuplicateGroup)
KOLVEX_PLATFORM_JSON_VALUE(HardwareInfo)
KOLVEX_PLATFORM_JSON_VALUE(BatteryInfo)
KOLVEX_PLATFORM_JSON_VALUE(ProblemDevice)
KOLVEX_PLATFORM_JSON_VALUE(HardwareHealth)
KOLVEX_PLATFORM_JSON_VALUE(LoadSample)
KOLVEX_PLATFORM_JSON_VALUE(CrashReport)
KOLVEX_PLATFORM_JSON_VALUE(BootTime)
KOLVEX_PLATFORM_JSON_VALUE(BackupStatus)
KOLVEX_PLATFORM_JSON_VALUE(AudioDevice)
KOLVEX_PLATFORM_JSON_VALUE(AudioPrinterStatus)
KOLVEX_PLATFORM_JSON_VALUE(RepairState)
#undef KOLVEX_PLATFORM_JSON_ENUM
#undef KOLVEX_PLATFORM_JSON_VALUE

// Compact text of a written value; invalid UTF-8 becomes U+FFFD instead of
// throwing.
std::string dump(const nlohmann::ordered_json& value);

// ---------------------------------------------------------------- JSON readers
// Enumerations are read from a JSON string holding the exact name. Records
// are read from an object, or from an array of their fields in declaration
// order. A refusal carries a message that says what was wrong.
// Readable: every enumeration, Ipv4 (dotted-quad string), DnsSetting (no key
// besides "adapter" and "servers"), AppMove, NotifyBefore, and lists of
// DnsSetting, AppMove and NotifyBefore.
template <class T>
std::expected<T, std::string> from_json(const nlohmann::ordered_json& value);
// Both forms are overloads, so the argument must already be a JSON value:
// from_json<Browser>("edge") is ambiguous because the text converts to either kind. Neither
// template has a body, so a type without a declared reader compiles and then fails at link time.
template <class T>
std::expected<T, std::string> from_json(const nlohmann::json& value);

// Declares the reader for both JSON kinds at once, so each type needs two definitions. The
// argument must contain no comma outside parentheses: std::vector<AppMove> works, while
// std::pair<A, B> would be split into two macro arguments.
#define KOLVEX_PLATFORM_DECLARE_READER(T)                                        \
  template <> std::expected<T, std::string> from_json<T>(const nlohmann::ordered_json&); \
  template <> std::expected<T, std::string> from_json<T>(const nlohmann::json&);
// Records not listed here, such as Drive or HardwareInfo, are written but not read back. The list
// types are named separately because each std::vector<...> needs a specialisation of its own;
// unlike the writers, there is no general list template.
KOLVEX_PLATFORM_DECLARE_READER(JunkKind)
KOLVEX_PLATFORM_DECLARE_READER(Browser)
KOLVEX_PLATFORM_DECLARE_READER(UserFolder)
KOLVEX_PLATFORM_DECLARE_READER(StabilityKind)
KOLVEX_PLATFORM_DECLARE_READER(SystemDisk)
KOLVEX_PLATFORM_DECLARE_READER(RepairPart)
KOLVEX_PLATFORM_DECLARE_READER(InternetCheck)
KOLVEX_PLATFORM_DECLARE_READER(DiskCheck)
KOLVEX_PLATFORM_DECLARE_READER(Website)
KOLVEX_PLATFORM_DECLARE_READER(SystemPage)
KOLVEX_PLATFORM_DECLARE_READER(Ipv4)
KOLVEX_PLATFORM_DECLARE_READER(DnsSetting)
KOLVEX_PLATFORM_DECLARE_READER(AppMove)
KOLVEX_PLATFORM_DECLARE_READER(NotifyBefore)
KOLVEX_PLATFORM_DECLARE_READER(std::vector<DnsSetting>)
KOLVEX_PLATFORM_DECLARE_READER(std::vector<AppMove>)
KOLVEX_PLATFORM_DECLARE_READER(std::vector<NotifyBefore>)
#undef KOLVEX_PLATFORM_DECLARE_READER

}  // namespace kolvex::platform
