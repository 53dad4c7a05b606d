#include <kolvex/platform/admin.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <kolvex/platform/runners.hpp>

namespace kolvex::platform {

namespace {

constexpr std::array<std::string_view, 4> proxy_names = {"web", "secure_web", "socks", "auto"};
constexpr std::array<std::string_view, 4> proxy_debug_names = {"Web", "SecureWeb", "Socks", "Auto"};
constexpr std::array<std::string_view, 4> proxy_read_args = {
    "-getwebproxy", "-getsecurewebproxy", "-getsocksfirewallproxy", "-getautoproxyurl"};
constexpr std::array<std::string_view, 4> proxy_switch_args = {
    "-setwebproxystate", "-setsecurewebproxystate", "-setsocksfirewallproxystate",
    "-setautoproxystate"};

constexpr std::string_view networksetup = "/usr/sbin/networksetup";

std::size_t index(ProxyKind kind) { return static_cast<std::size_t>(kind) % 4; }

// Characters written as \u{..} in the debug form: controls and the invisible
// format characters.
bool unprintable(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// Decodes well-formed UTF-8 (utf8_lossy output); one code point per call.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  char32_t c = b(i);
  std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = 1;
  if (len == 2) c = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
  if (len == 3) c = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
  if (len == 4) {
    c = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
  }
  i += len;
  return c;
}

std::string on_off(bool on) { return on ? "on" : "off"; }

// A tool's path in the script: as it stands on the real system, else the
// stand-in under the root as one quoted word.
std::string tool(const SystemPaths& paths, std::string_view logical) {
  if (paths.root_is_real()) return std::string(logical);
  return shell_quote(paths.host_path(logical));
}

std::string servers_text(const std::vector<Ipv4>& servers, std::string_view separator) {
  std::string text;
  for (const auto& s : servers) {
    if (!text.empty()) text += separator;
    text += s.to_string();
  }
  return text;
}

std::string applescript_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  std::string quoted;
  quoted.reserve(out.size());
  for (char c : out) {
    if (c == '"') {
      quoted += "\\\"";
    } else {
      quoted += c;
    }
  }
  return quoted;
}

// The service or device an op needs in the listing, if any.
bool listed(const AdminOp& op, const std::vector<ServiceEntry>& services) {
  auto has_service = [&](const std::string& name) {
    return std::any_of(services.begin(), services.end(),
                       [&](const ServiceEntry& s) { return s.name == name; });
  };
  return std::visit(
      [&](const auto& o) -> bool {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, AdminOp::ServiceEnabled> ||
                      std::is_same_v<T, AdminOp::SetDns> ||
                      std::is_same_v<T, AdminOp::ProxyState>) {
          return has_service(o.service);
        } else if constexpr (std::is_same_v<T, AdminOp::RenewDhcp>) {
          return std::any_of(services.begin(), services.end(),
                             [&](const ServiceEntry& s) { return s.device == o.device; });
        } else {
          return true;
        }
      },
      op.value);
}

}  // namespace

std::string_view to_name(ProxyKind kind) { return proxy_names[index(kind)]; }

template <>
std::optional<ProxyKind> from_name<ProxyKind>(std::string_view name) {
  for (std::size_t i = 0; i < proxy_names.size(); ++i) {
    if (proxy_names[i] == name) return static_cast<ProxyKind>(i);
  }
  return std::nullopt;
}

std::string_view proxy_read_arg(ProxyKind kind) { return proxy_read_args[index(kind)]; }
std::string_view proxy_switch_arg(ProxyKind kind) { return proxy_switch_args[index(kind)]; }

std::string debug_quoted(std::string_view text) {
  std::string valid = utf8_lossy(text);
  std::string out = "\"";
  std::size_t i = 0;
  while (i < valid.size()) {
    std::size_t start = i;
    char32_t c = next_code_point(valid, i);
    switch (c) {
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      default: break;
    }
    if (unprintable(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      out.append(valid, start, i - start);
    }
  }
  out += '"';
  return out;
}

std::string to_string(const AdminOp& op) {
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, AdminOp::FlushDns>) {
          return "FlushDns";
        } else if constexpr (std::is_same_v<T, AdminOp::RestartBluetooth>) {
          return "RestartBluetooth";
        } else if constexpr (std::is_same_v<T, AdminOp::RebuildSpotlight>) {
          return "RebuildSpotlight";
        } else if constexpr (std::is_same_v<T, AdminOp::RemoveFontCaches>) {
          return "RemoveFontCaches";
        } else if constexpr (std::is_same_v<T, AdminOp::ServiceEnabled>) {
          return fmt::format("ServiceEnabled {{ service: {}, on: {} }}", debug_quoted(o.service), o.on);
        } else if constexpr (std::is_same_v<T, AdminOp::RenewDhcp>) {
          return fmt::format("RenewDhcp {{ device: {} }}", debug_quoted(o.device));
        } else if constexpr (std::is_same_v<T, AdminOp::SetDns>) {
          return fmt::format("SetDns {{ service: {}, servers: [{}] }}", debug_quoted(o.service),
                             servers_text(o.servers, ", "));
        } else {
          return fmt::format("ProxyState {{ service: {}, kind: {}, on: {} }}", debug_quoted(o.service),
                             proxy_debug_names[index(o.kind)], o.on);
        }
      },
      op.value);
}

std::string admin_command_line(const AdminOp& op, const SystemPaths& paths) {
  return std::visit(
      [&](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, AdminOp::FlushDns>) {
          return fmt::format("{} -flushcache; {} -HUP mDNSResponder",
                             tool(paths, "/usr/bin/dscacheutil"), tool(paths, "/usr/bin/killall"));
        } else if constexpr (std::is_same_v<T, AdminOp::RestartBluetooth>) {
          return fmt::format("{} -x bluetoothd; true", tool(paths, "/usr/bin/pkill"));
        } else if constexpr (std::is_same_v<T, AdminOp::RebuildSpotlight>) {
          std::string mdutil = tool(paths, "/usr/bin/mdutil");
          return fmt::format(
              "{} -E / && {{ [ ! -d {} ] || {} -E /System/Volumes/Data >/dev/null 2>&1; true; }}",
              mdutil, tool(paths, "/System/Volumes/Data"), mdutil);
        } else if constexpr (std::is_same_v<T, AdminOp::RemoveFontCaches>) {
          std::string atsutil = tool(paths, "/usr/bin/atsutil");
          return fmt::format("{} databases -remove; {} server -shutdown; {} server -ping", atsutil,
                             atsutil, atsutil);
        } else if constexpr (std::is_same_v<T, AdminOp::ServiceEnabled>) {
          return fmt::format("{} -setnetworkserviceenabled {} {}", tool(paths, networksetup),
                             shell_quote(o.service), on_off(o.on));
        } else if constexpr (std::is_same_v<T, AdminOp::RenewDhcp>) {
          return fmt::format("{} set {} DHCP", tool(paths, "/usr/sbin/ipconfig"), shell_quote(o.device));
        } else if constexpr (std::is_same_v<T, AdminOp::SetDns>) {
          std::string servers = o.servers.empty() ? "Empty" : servers_text(o.servers, " ");
          return fmt::format("{} -setdnsservers {} {}", tool(paths, networksetup),
                             shell_quote(o.service), servers);
        } else {
          return fmt::format("{} {} {} {}", tool(paths, networksetup), proxy_switch_arg(o.kind),
                             shell_quote(o.service), on_off(o.on));
        }
      },
      op.value);
}

std::string admin_script(std::string_view script) {
  return fmt::format("do shell script \"{}\" with prompt \"{}\" with administrator privileges",
                     applescript_escaped(script), applescript_escaped(admin_prompt));
}

HostResult<std::string> askpass_script(std::string_view words_path) {
  std::string valid = utf8_lossy(words_path);
  bool unsafe = valid != words_path;
  for (std::size_t i = 0; i < valid.size() && !unsafe;) {
    char32_t c = next_code_point(valid, i);
    unsafe = c == U'\'' || c == U'"' || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 ||
             c == 0x2029;
  }
  if (unsafe) {
    return fail(HostError::os("cannot write a password dialog for the path " + debug_quoted(words_path)));
  }
  return fmt::format(
      "#!/bin/sh\n"
      "exec /usr/bin/osascript -l JavaScript -e 'var app = Application.currentApplication(); "
      "app.includeStandardAdditions = true;var words = "
      "$.NSString.stringWithContentsOfFileEncodingError(\"{}\", $.NSUTF8StringEncoding, "
      "null).js;app.displayDialog(words, {{defaultAnswer: \"\", hiddenAnswer: true, withTitle: "
      "\"Kolvex\", withIcon: \"caution\"}}).textReturned'\n",
      applescript_escaped(valid));
}

bool running_as_superuser() { return ::getuid() == 0; }

HostResult<void> run_admin_ops(const AdminContext& context, std::span<const AdminOp> ops) {
  if (ops.empty()) return {};
  auto listing = run_command(context.runner, context.paths, std::string(networksetup),
                             {"-listnetworkserviceorder"});
  if (!listing) return fail(std::move(listing.error()));
  const std::vector<ServiceEntry> services = parse_service_order(*listing);
  for (const AdminOp& op : ops) {
    if (!listed(op, services)) return fail(HostError::not_found(to_string(op)));
  }
  std::string script;
  for (const AdminOp& op : ops) {
    if (!script.empty()) script += " && ";
    script += admin_command_line(op, context.paths);
  }
  const std::string program = context.superuser ? "/bin/sh" : "/usr/bin/osascript";
  const std::vector<std::string> args =
      context.superuser ? std::vector<std::string>{"-c", script}
                        : std::vector<std::string>{"-e", admin_script(script)};
  auto ran = run_tool(context.runner, context.paths, program, args);
  if (!ran) return fail(std::move(ran.error()));
  if (ran->status.success()) return {};
  std::string err = utf8_lossy(ran->err);
  if (err.find("-128") != std::string::npos) return fail(HostError::needs_admin());
  std::string_view text = trim_unicode(err);
  // A shell or prompt that failed without a word still says how it ended.
  if (text.empty()) return fail(HostError::os(program + ": " + exit_status_text(ran->status)));
  return fail(HostError::os(std::string(text)));
}

}  // namespace kolvex::platform
