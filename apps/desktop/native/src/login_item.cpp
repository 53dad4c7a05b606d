#include <kolvex/app/login_item.hpp>

namespace kolvex::app {
namespace {

std::string xml_text(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::filesystem::path launch_agent_path(const std::filesystem::path& home) {
  return home / "Library/LaunchAgents" / (std::string(launch_agent_label) + ".plist");
}

std::string launch_agent_plist(std::string_view program) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "  <key>Label</key>\n  <string>" +
         std::string(launch_agent_label) +
         "</string>\n"
         "  <key>ProgramArguments</key>\n  <array>\n    <string>" +
         xml_text(program) +
         "</string>\n    <string>--minimized</string>\n  </array>\n"
         "  <key>RunAtLoad</key>\n  <true/>\n"
         "</dict>\n</plist>\n";
}

}  // namespace kolvex::app
