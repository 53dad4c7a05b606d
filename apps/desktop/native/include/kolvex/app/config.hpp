#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kolvex::app {

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Kolvex";
  double width = 1120, height = 720;
  double min_width = 960, min_height = 640;
  bool visible = false;  // shown by set-up unless started with --minimized
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// One shell command the page may call, with the window pattern it is granted to.
struct AllowedCommand {
  std::string command;  // "plugin:window|minimize"
  std::string window;   // "main"
};

struct UpdaterConfig {
  std::string endpoint;
  std::string pubkey;  // minisign public key, base64 text
};

// The configuration compiled into the program.
struct AppConfig {
  std::string product_name = "Kolvex";
  std::string version = "0.9.25";
  std::string identifier = "com.kolvex.app";
  std::string package_name = "kolvex-app";
  std::string description = "Kolvex desktop app";
  WindowConfig window;
  std::map<std::string, std::string> csp;  // directive -> value
  std::vector<std::string> csp_no_extend;  // directives the shell must not extend
  std::map<std::string, nlohmann::json> plugins;  // plug-in name -> settings
  std::vector<AllowedCommand> allowed;
  Icon icon;

  bool has_updater() const { return plugins.contains("updater"); }
  std::optional<UpdaterConfig> updater() const;
  // The policy as one header value, directives in name order.
  std::string csp_header() const;
  // Whether the page of `window` may call the shell command `command`.
  bool allows(std::string_view window, std::string_view command) const;
};

// Builds the configuration; throws only on an allocation failure.
AppConfig build_context();

// Where the product's services live. Kept in one place so tests and a
// different build can point them elsewhere.
struct ServiceOrigins {
  static constexpr std::string_view api = "https://api.kolvex.app";
  static constexpr std::string_view site = "https://kolvex.app";
  static constexpr std::string_view speed_test = "https://speed.cloudflare.com";
};

}  // namespace kolvex::app
