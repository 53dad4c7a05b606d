#include "engine_switches.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace kolvex::shell {
namespace {

bool same_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The engine takes "--name", "-name", "--name=value" and "-name=value" alike.
std::string_view switch_name(std::string_view token) {
  if (token.starts_with("--")) token.remove_prefix(2);
  else if (token.starts_with("-")) token.remove_prefix(1);
  else return {};
  return token.substr(0, token.find('='));
}

bool names_an_address(std::string_view token) {
  return same_ascii_nocase(switch_name(token), "remote-debugging-address");
}

bool passes_command_line(std::string_view token) { return same_ascii_nocase(token, "--webEngineArgs"); }

// The engine's own reading of its switches variable: only blanks separate,
// and double quotes group without ever being part of a switch.
std::vector<std::string> split_flags(std::string_view text) {
  std::vector<std::string> out;
  std::string arg;
  bool quoted = false, in_arg = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      in_arg = true;
    } else if (c == ' ' && !quoted) {
      if (in_arg) out.push_back(std::move(arg));
      arg.clear();
      in_arg = false;
    } else {
      arg += c;
      in_arg = true;
    }
  }
  if (in_arg && !arg.empty()) out.push_back(std::move(arg));
  return out;
}

std::string join_flags(const std::vector<std::string>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out += ' ';
    out += t.find(' ') == std::string::npos ? t : '"' + t + '"';
  }
  return out;
}

}  // namespace

EngineSwitches confine_engine_switches(EngineSwitches in, RemoteDebugging mode) {
  if (mode == RemoteDebugging::refused) {
    in.remote_debugging.reset();
    in.chromium_flags.reset();
    std::erase_if(in.args, [](const std::string& a) { return passes_command_line(a); });
    return in;
  }
  // The engine binds the address before the last colon, or 127.0.0.1 when
  // there is none; its port switch always binds 127.0.0.1.
  if (in.remote_debugging && !in.remote_debugging->empty()) {
    auto& v = *in.remote_debugging;
    auto colon = v.rfind(':');
    v = "127.0.0.1:" + (colon == std::string::npos ? v : v.substr(colon + 1));
  }
  if (in.chromium_flags) {
    auto tokens = split_flags(*in.chromium_flags);
    if (std::erase_if(tokens, [](const std::string& t) { return names_an_address(t); }) > 0)
      in.chromium_flags = join_flags(tokens);
  }
  std::erase_if(in.args, [](const std::string& a) { return names_an_address(a); });
  return in;
}

std::vector<std::string> confine_process_engine_switches(std::vector<std::string> args) {
  constexpr const char* kAddress = "QTWEBENGINE_REMOTE_DEBUGGING";
  constexpr const char* kFlags = "QTWEBENGINE_CHROMIUM_FLAGS";
  EngineSwitches in;
  if (const char* v = std::getenv(kAddress)) in.remote_debugging = v;
  if (const char* v = std::getenv(kFlags)) in.chromium_flags = v;
  in.args = std::move(args);
  auto out = confine_engine_switches(std::move(in), kRemoteDebugging);
  auto put = [](const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  };
  put(kAddress, out.remote_debugging);
  put(kFlags, out.chromium_flags);
  return std::move(out.args);
}

}  // namespace kolvex::shell
