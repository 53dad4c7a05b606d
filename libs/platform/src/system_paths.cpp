#include <kolvex/platform/system_paths.hpp>

#include <filesystem>

#include <kolvex/platform/runners.hpp>

namespace kolvex::platform {

SystemPaths::SystemPaths(std::string root, std::optional<std::string> home)
    : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  if (root_.empty()) root_.assign(1, '/');
  if (home) {
    if (auto checked = home_dir_from(home->c_str())) home_ = std::move(*checked);
  }
}

SystemPaths SystemPaths::this_mac() {
  auto home = home_dir();
  return SystemPaths("/", home ? std::optional<std::string>(std::move(*home)) : std::nullopt);
}

HostResult<std::string> SystemPaths::home() const {
  if (!home_) return fail(HostError::unsupported());
  return *home_;
}

std::string SystemPaths::host_path(std::string_view logical) const {
  std::string path(logical);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (path.find("/.") != std::string::npos) {
    // "/.." of the root is the root itself, as on the real system.
    path = std::filesystem::path(path).lexically_normal().string();
  }
  if (root_is_real()) return path;
  return root_ + path;
}

std::optional<std::string> SystemPaths::logical_path(std::string_view host) const {
  if (host.empty() || host.front() != '/') return std::nullopt;
  if (root_is_real()) return std::string(host);
  if (host.substr(0, root_.size()) != root_) return std::nullopt;
  std::string_view rest = host.substr(root_.size());
  if (rest.empty()) return std::string("/");
  if (rest.front() != '/') return std::nullopt;  // a sibling such as <root>x
  return std::string(rest);
}

}  // namespace kolvex::platform
