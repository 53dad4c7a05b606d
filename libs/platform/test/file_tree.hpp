#pragma once
// A throw-away system root for tests that touch real files.
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kolvex::platform::testing {

class FileTree {
 public:
  FileTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kolvex-tree-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~FileTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  FileTree(const FileTree&) = delete;
  FileTree& operator=(const FileTree&) = delete;

  const std::string& root() const { return root_; }
  // The file system path of a logical path.
  std::string host(const std::string& logical) const { return root_ + logical; }

  void mkdir(const std::string& logical) const { std::filesystem::create_directories(host(logical)); }

  // Writes a file (making its folders) and answers its host path.
  std::string write(const std::string& logical, const std::string& content = "x") const {
    std::filesystem::create_directories(std::filesystem::path(host(logical)).parent_path());
    std::ofstream(host(logical), std::ios::binary) << content;
    return host(logical);
  }

  // A file of `bytes` that takes no disk space.
  std::string sparse(const std::string& logical, std::uint64_t bytes) const {
    std::string path = write(logical, "");
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
    ::close(fd);
    return path;
  }

  void link(const std::string& target, const std::string& logical) const {
    std::filesystem::create_directories(std::filesystem::path(host(logical)).parent_path());
    std::filesystem::create_symlink(target, host(logical));
  }

  // Sets the modification time in whole seconds since the epoch.
  void set_mtime(const std::string& logical, std::int64_t secs) const {
    struct timespec times[2] = {{secs, 0}, {secs, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, host(logical).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  // The same for a file system path outside any tree.
  static void write_at(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static void sparse_at(const std::string& path, std::uint64_t bytes) {
    write_at(path, "");
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes)), 0);
  }

  bool exists(const std::string& logical) const {
    struct stat st{};
    return ::lstat(host(logical).c_str(), &st) == 0;
  }

 private:
  std::string root_;
};

// A recorded macOS tool output from test/fixtures.
inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KOLVEX_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kolvex::platform::testing
