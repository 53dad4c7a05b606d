#include <kolvex/app/config.hpp>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace kolvex::app {
namespace {

// The shell facilities and the commands the main window may call on them.
struct Grant {
  std::string_view facility;
  std::vector<std::string_view> commands;
};

const std::vector<Grant>& main_window_grants() {
  static const std::vector<Grant> grants = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "shell_version", "version"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"deep-link", {"get_current"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"notification", {"is_permission_granted", "notify", "request_permission"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",   "available_monitors", "close",         "current_monitor", "cursor_position",
        "get_all_windows", "inner_position",     "inner_size",    "internal_toggle_maximize",
        "is_always_on_top", "is_closable",       "is_decorated",  "is_enabled",      "is_focused",
        "is_fullscreen",   "is_maximizable",     "is_maximized",  "is_minimizable",  "is_minimized",
        "is_resizable",    "is_visible",         "minimize",      "monitor_from_point", "outer_position",
        "outer_size",      "primary_monitor",    "scale_factor",  "scene_identifier", "start_dragging",
        "theme",           "title",              "toggle_maximize"}},
  };
  return grants;
}

// A round teal badge with a white ring: the window and tray icon.
Icon make_icon() {
  Icon icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      double d = std::hypot(x - 15.5, y - 15.5);
      auto* p = &icon.rgba[(y * 32 + x) * 4];
      if (d > 15.5) continue;
      bool ring = d > 9.5 && d < 12.0;
      p[0] = ring ? 255 : 20;
      p[1] = ring ? 255 : 128;
      p[2] = ring ? 255 : 128;
      p[3] = 255;
    }
  }
  return icon;
}

}  // namespace

std::optional<UpdaterConfig> AppConfig::updater() const {
  auto it = plugins.find("updater");
  if (it == plugins.end()) return std::nullopt;
  const auto& s = it->second;
  auto endpoints = s.find("endpoints");
  auto pubkey = s.find("pubkey");
  if (endpoints == s.end() || !endpoints->is_array() || endpoints->empty() || !(*endpoints)[0].is_string() ||
      pubkey == s.end() || !pubkey->is_string())
    return std::nullopt;
  return UpdaterConfig{(*endpoints)[0].get<std::string>(), pubkey->get<std::string>()};
}

std::string AppConfig::csp_header() const {
  std::string out;
  for (const auto& [directive, value] : csp) {
    if (!out.empty()) out += "; ";
    out += directive + " " + value;
  }
  return out;
}

bool AppConfig::allows(std::string_view window_label, std::string_view command) const {
  return std::any_of(allowed.begin(), allowed.end(), [&](const AllowedCommand& a) {
    return a.window == window_label && a.command == command;
  });
}

AppConfig build_context() {
  AppConfig c;
  c.csp = {
      {"base-uri", "'self'"},
      {"connect-src", fmt::format("'self' ipc: http://ipc.localhost {} {}", ServiceOrigins::api,
                                  ServiceOrigins::speed_test)},
      {"default-src", "'self'"},
      {"font-src", "'self' data:"},
      {"form-action", "'none'"},
      {"frame-src", "'none'"},
      {"img-src", "'self' data: blob:"},
      {"media-src", "'self' data: blob:"},
      {"object-src", "'none'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
  };
  c.csp_no_extend = {"style-src"};
  c.plugins["deep-link"] = {{"desktop", {{"schemes", {"kolvex"}}}}};
  c.plugins["updater"] = {
      {"endpoints", {fmt::format("{}/download/latest.json", ServiceOrigins::site)}},
      {"pubkey",
       "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEIzRTkzMTQ0QTUyRURFQkQKUldTOTNpNmxSREhwczErUGdlOWxqdlZO"
       "RHdQb1AzR2Z1U1pMUDkzdFhqYVR2dHhMMmRoTUl2VGEK"}};
  for (const auto& g : main_window_grants())
    for (auto cmd : g.commands) c.allowed.push_back({fmt::format("plugin:{}|{}", g.facility, cmd), "main"});
  // Two window commands are granted twice (by the core set and by the window
  // grant) and so carry two entries.
  c.allowed.push_back({"plugin:window|get_all_windows", "main"});
  c.allowed.push_back({"plugin:window|is_maximized", "main"});
  c.icon = make_icon();
  return c;
}

}  // namespace kolvex::app
