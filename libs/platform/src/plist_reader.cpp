#include "plist_reader.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvex::platform {

std::optional<PlistDoc> PlistDoc::parse(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > max_plist_bytes) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  if (root == nullptr) return std::nullopt;
  PlistDoc doc;
  doc.root_ = root;
  return doc;
}

std::optional<std::string> read_file_limited(const std::string& host_path, std::size_t limit,
                                             std::string* error) {
  const auto fail = [&](int err) -> std::optional<std::string> {
    if (error != nullptr) *error = std::strerror(err);
    return std::nullopt;
  };
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return fail(EFBIG);
  }
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) {
      ::close(fd);
      return fail(EFBIG);
    }
  }
  ::close(fd);
  return out;
}

bool plist_is_dict(plist_t node) { return node != nullptr && plist_get_node_type(node) == PLIST_DICT; }
bool plist_is_array(plist_t node) { return node != nullptr && plist_get_node_type(node) == PLIST_ARRAY; }

plist_t plist_at(plist_t dict, const char* key) {
  if (!plist_is_dict(dict)) return nullptr;
  return plist_dict_get_item(dict, key);
}

std::optional<std::string> plist_text(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  std::uint64_t len = 0;
  const char* p = plist_get_string_ptr(node, &len);
  if (p == nullptr) return std::string();
  return std::string(p, static_cast<std::size_t>(len));
}

std::optional<bool> plist_flag(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
  std::uint8_t v = 0;
  plist_get_bool_val(node, &v);
  return v != 0;
}

std::optional<std::int64_t> plist_unix_date(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATE) return std::nullopt;
  std::int32_t sec = 0, usec = 0;
  plist_get_date_val(node, &sec, &usec);
  // Property-list dates count from 2001-01-01.
  return static_cast<std::int64_t>(sec) + 978307200;
}

}  // namespace kolvex::platform
