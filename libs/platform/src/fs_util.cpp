#include "fs_util.hpp"

#include <charconv>
#include <climits>
#include <cerrno>
#include <cstdlib>

#include <kolvex/platform/system_paths.hpp>

namespace kolvex::platform {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string join_path(std::string_view a, std::string_view b) {
  std::string out(a);
  while (!out.empty() && out.back() == '/') out.pop_back();
  out.push_back('/');
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  out.append(b);
  return out;
}

std::string_view name_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string_view last_component(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parent_path(std::string_view path) {
  // Only absolute paths have a parent here; callers compare it with folders.
  if (path.empty() || path.front() != '/') return std::string();
  auto parts = path_components(path);
  if (parts.size() <= 1) return std::string(1, '/');
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    out.push_back('/');
    out.append(parts[i]);
  }
  return out;
}

bool same_path(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty() || a.front() != '/' || b.front() != '/') return false;
  return path_components(a) == path_components(b);
}

bool strictly_below(std::string_view path, std::string_view folder) {
  if (path.empty() || folder.empty() || path.front() != '/' || folder.front() != '/') return false;
  auto p = path_components(path), f = path_components(folder);
  if (p.size() <= f.size()) return false;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (p[i] != f[i]) return false;
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace kolvex::platform

namespace kolvex::platform {

std::optional<std::uint32_t> read_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool resolves_as_written(const SystemPaths& paths, std::string_view logical_folder) {
  char buf[PATH_MAX];
  if (!::realpath(paths.root().c_str(), buf)) return false;
  const std::string real_root = buf;
  std::string logical(logical_folder);
  for (;;) {
    if (::realpath(paths.host_path(logical).c_str(), buf)) {
      std::string want = real_root == "/" ? logical : (logical == "/" ? real_root : real_root + logical);
      return std::string(buf) == want;
    }
    if (errno != ENOENT) return false;
    auto parent = parent_path(logical);
    if (parent.empty() || parent == logical) return false;
    logical = parent;
  }
}

}  // namespace kolvex::platform
