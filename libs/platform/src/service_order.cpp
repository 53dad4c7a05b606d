#include <optional>

#include <kolvex/platform/runners.hpp>

namespace kolvex::platform {

bool valid_device_name(std::string_view name) {
  if (name.empty() || name.size() > 15) return false;
  std::size_t i = 0;
  while (i < name.size() && name[i] >= 'a' && name[i] <= 'z') ++i;
  if (i == 0 || i == name.size()) return false;
  for (; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool valid_service_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '-') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080 to U+009F are written C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < name.size()) {
      auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

namespace {

struct Pending {
  std::string name;
  bool disabled = false;
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Wi-Fi (false), wired (true), or a port we do not list. Inexpensive USB
// adapters often name their port after the chip ("AX88179A"), so any other
// port on an en<N> interface counts as wired; only ports that never carry the
// owner's connection to the internet are left out: bridges between Macs
// (Thunderbolt Bridge and its member ports), Bluetooth, FireWire, and the
// link to the Mac's own T2 chip ("iBridge"), which is always up. A
// tethered iPhone ("iPhone USB") is an en<N> port that does carry it, so it
// is listed as wired.
std::optional<bool> port_kind(std::string_view port, std::string_view device) {
  if (port == "Wi-Fi" || port == "AirPort") return false;
  if (contains(port, "Bridge") || port.starts_with("Bluetooth") || port.starts_with("FireWire") ||
      contains(port, "T2 Controller"))
    return std::nullopt;
  bool wired_word = contains(port, "Ethernet") || contains(port, "LAN");
  // "Thunderbolt 1" and the like are the members of the Thunderbolt bridge;
  // "Thunderbolt Ethernet" is a real adapter and passed above.
  if (!wired_word && port.starts_with("Thunderbolt")) return std::nullopt;
  if (wired_word || (device.starts_with("en") && all_digits(device.substr(2)))) return true;
  return std::nullopt;
}

}  // namespace

std::vector<ServiceEntry> parse_service_order(std::string_view listing) {
  constexpr std::string_view port_prefix = "(Hardware Port: ";
  constexpr std::string_view device_separator = ", Device: ";
  std::vector<ServiceEntry> services;
  std::optional<Pending> pending;
  for (std::string_view raw : output_lines(listing)) {
    std::string_view line = trim_unicode(raw);
    if (line.empty()) continue;
    if (line.starts_with(port_prefix)) {
      if (!pending) continue;
      Pending service = std::move(*pending);
      pending.reset();
      std::string_view rest = line.substr(port_prefix.size());
      while (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
      std::size_t sep = rest.find(device_separator);
      if (sep == std::string_view::npos) continue;
      std::string_view port = rest.substr(0, sep);
      std::string_view device = rest.substr(sep + device_separator.size());
      auto wired = port_kind(port, device);
      if (!wired || !valid_device_name(device) || !valid_service_name(service.name)) continue;
      services.push_back({std::move(service.name), std::string(device), *wired, service.disabled});
      continue;
    }
    if (line.front() == '(') {
      std::size_t close = line.find(") ", 1);
      if (close == std::string_view::npos) continue;
      std::string_view mark = line.substr(1, close - 1);
      bool disabled = mark == "*";
      if (!disabled && !all_digits(mark)) continue;
      pending = Pending{std::string(trim_unicode(line.substr(close + 2))), disabled};
    }
  }
  return services;
}

}  // namespace kolvex::platform
