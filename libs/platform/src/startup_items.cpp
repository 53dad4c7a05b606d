#include <kolvex/platform/startup_items.hpp>
#include <kolvex/platform/mac_host.hpp>

#include <dirent.h>
#include <fmt/format.h>

#include <kolvex/platform/runners.hpp>

#include "fs_util.hpp"
#include "plist_reader.hpp"

namespace kolvex::platform {

namespace {

constexpr std::size_t max_label_bytes = 200;
// Agent files are small; anything bigger is not one.
constexpr std::size_t max_agent_bytes = 1u << 20;

std::string_view trim_ascii(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > max_label_bytes) return false;
  if (label.front() == '-' || label.front() == '.') return false;
  for (char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool valid_startup_id(std::string_view id) {
  return id.starts_with(startup_id_prefix) && valid_label(id.substr(startup_id_prefix.size()));
}

std::vector<std::string> parse_launchctl_disabled(std::string_view output) {
  std::vector<std::string> labels;
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = trim_ascii(output.substr(start, end - start));
    start = end + 1;
    auto arrow = line.find("=>");
    if (arrow == std::string_view::npos) continue;
    std::string_view left = trim_ascii(line.substr(0, arrow));
    std::string_view right = trim_ascii(line.substr(arrow + 2));
    if (left.size() < 2 || left.front() != '"' || left.back() != '"') continue;
    if (right != "disabled" && right != "true") continue;
    labels.emplace_back(left.substr(1, left.size() - 2));
  }
  return labels;
}

std::optional<LaunchAgent> parse_launch_agent(std::string_view bytes) {
  auto doc = PlistDoc::parse(bytes);
  if (!doc || !plist_is_dict(doc->root())) return std::nullopt;
  plist_t root = doc->root();
  auto label = plist_text(plist_at(root, "Label"));
  if (!label) return std::nullopt;
  bool starts = plist_flag(plist_at(root, "RunAtLoad")) == true;
  if (!starts) {
    plist_t keep = plist_at(root, "KeepAlive");
    starts = plist_flag(keep) == true || plist_is_dict(keep);
  }
  if (!starts || !valid_label(*label)) return std::nullopt;
  LaunchAgent agent;
  agent.label = std::move(*label);
  agent.program = plist_text(plist_at(root, "Program"));
  if (!agent.program) {
    plist_t args = plist_at(root, "ProgramArguments");
    if (plist_is_array(args) && plist_array_get_size(args) > 0)
      agent.program = plist_text(plist_array_get_item(args, 0));
  }
  agent.disabled = plist_flag(plist_at(root, "Disabled")).value_or(false);
  return agent;
}

std::string startup_name(const std::optional<std::string>& program, const std::string& label) {
  if (!program) return label;
  std::string_view path = *program;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    auto slash = path.find('/', start);
    pieces.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (auto piece : pieces) {
    if (!piece.ends_with(".app")) continue;
    if (piece.size() > 4) return std::string(piece.substr(0, piece.size() - 4));
    break;  // a bare ".app" piece decides nothing; later pieces are not looked at
  }
  if (!pieces.back().empty()) return std::string(pieces.back());
  return label;
}

std::vector<StartupEntry> read_launch_agents(const SystemPaths& paths, const std::string& home,
                                             const std::vector<std::string>& disabled) {
  const std::pair<std::string, bool> folders[] = {
      {join_path(home, "Library/LaunchAgents"), false}, {"/Library/LaunchAgents", true}};
  std::vector<StartupEntry> entries;
  for (const auto& [folder, needs_admin] : folders) {
    const std::string host_folder = paths.host_path(folder);
    DIR* dir = ::opendir(host_folder.c_str());
    if (dir == nullptr) continue;
    while (dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (name == "." || name == ".." || name_extension(name) != "plist") continue;
      auto bytes = read_file_limited(join_path(host_folder, name), max_agent_bytes);
      if (!bytes) continue;
      auto agent = parse_launch_agent(*bytes);
      if (!agent) continue;
      std::string id = fmt::format("LA:{}", agent->label);
      bool seen = false;
      for (const auto& existing : entries) seen = seen || existing.id == id;
      if (seen) continue;
      bool enabled = !agent->disabled;
      for (const auto& label : disabled)
        if (label == agent->label) enabled = false;
      entries.push_back(StartupEntry{std::move(id), startup_name(agent->program, agent->label),
                                     std::nullopt, needs_admin, enabled});
    }
    ::closedir(dir);
  }
  return entries;
}

HostResult<std::vector<StartupEntry>> list_startup_items(const CommandRunner& runner,
                                                         const SystemPaths& paths, unsigned uid) {
  std::vector<std::string> disabled;
  // Without the override list every agent not disabled in its own file counts
  // as enabled; the listing goes on.
  if (auto out = run_command(runner, paths, "/bin/launchctl", {"print-disabled", fmt::format("gui/{}", uid)}))
    disabled = parse_launchctl_disabled(*out);
  auto home = paths.home();
  if (!home) return fail(home.error());
  return read_launch_agents(paths, *home, disabled);
}

HostResult<void> switch_startup_item(const CommandRunner& runner, const SystemPaths& paths,
                                     unsigned uid, const std::string& id, bool enabled) {
  if (!valid_startup_id(id)) return fail(HostError::not_found(id));
  auto items = list_startup_items(runner, paths, uid);
  if (!items) return fail(items.error());
  bool listed = false;
  for (const auto& item : *items) listed = listed || item.id == id;
  if (!listed) return fail(HostError::not_found(id));
  const std::string label = id.substr(startup_id_prefix.size());
  auto done = run_command(runner, paths, "/bin/launchctl",
                          {enabled ? "enable" : "disable", fmt::format("gui/{}/{}", uid, label)});
  if (!done) return fail(done.error());
  return {};
}

HostResult<std::vector<StartupEntry>> MacHost::startup_items() {
  return list_startup_items(*runner_, paths_, config_.user_id());
}

HostResult<void> MacHost::set_startup_item_enabled(const std::string& id, bool enabled) {
  return switch_startup_item(*runner_, paths_, config_.user_id(), id, enabled);
}

}  // namespace kolvex::platform
