#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <kolvex/platform/host_error.hpp>

namespace kolvex::platform {

// Where the system's files are and whose home folder we serve.
//
// Every path the platform layer hands out or takes back is the logical macOS
// path ("/Users/ann/Downloads/a.pdf"); only the moment of file access, or of
// starting a tool, maps it under the system root. On a Mac the root is "/"
// and the mapping is the identity; elsewhere the root is a folder that holds
// a simulated Mac.
class SystemPaths {
 public:
  // `root` is an absolute folder ("/" on a Mac). `home` is the owner's home
  // folder as a logical path; it is kept only when it has the form
  // /Users/<name> (a trailing "/" is dropped), else home() answers
  // Unsupported.
  SystemPaths(std::string root, std::optional<std::string> home);

  // The running Mac: root "/", which nothing outside the program can move,
  // and the home folder from HOME (see home_dir).
  static SystemPaths this_mac();

  const std::string& root() const { return root_; }
  bool root_is_real() const { return root_ == "/"; }

  // The owner's home folder, or Unsupported.
  HostResult<std::string> home() const;

  // The file system path of a logical path. "." and ".." are resolved by
  // text first, so no logical path reaches above the root.
  std::string host_path(std::string_view logical) const;
  // The logical path of a file system path under the root; absent for a
  // path outside it.
  std::optional<std::string> logical_path(std::string_view host) const;

 private:
  std::string root_;
  std::optional<std::string> home_;
};

}  // namespace kolvex::platform
