#include <kolvex/base/foreign_file.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kolvex {
namespace {

std::unexpected<ReadRefusal> refuse(int code) { return std::unexpected(ReadRefusal{code, std::strerror(code)}); }

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<int, ReadRefusal> open_regular_file(const std::filesystem::path& path) {
  // Non-blocking so that opening a FIFO with no writer returns at once; the
  // flag changes nothing for the regular files that are read.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (f.fd < 0) return refuse(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return refuse(errno);
  if (!S_ISREG(st.st_mode)) return refuse(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  return std::exchange(f.fd, -1);
}

std::expected<std::string, ReadRefusal> read_foreign_file(const std::filesystem::path& path, std::size_t limit) {
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  Fd f{*opened};
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return refuse(errno);
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return refuse(EFBIG);
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return refuse(errno);
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > limit - out.size()) return refuse(EFBIG);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

bool is_regular_file_path(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kolvex
