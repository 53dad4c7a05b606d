#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <kolvex/base/curl_library.hpp>
#include <kolvex/voice/models.hpp>

namespace kolvex::voice {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

struct Transfer {
  const base::CurlLibrary* api = nullptr;
  CURL* curl = nullptr;
  fs::path part;
  bool sent_range = false;
  DownloadProgress* progress = nullptr;
  int fd = -1;
  bool opened = false;
  long status = 0;
  bool cancelled = false;
  bool bad_status = false;
  std::uint64_t expected = 0;  // the model's size: a body that would pass it is refused
  std::uint64_t have = 0;      // bytes in the ".part" file
  bool too_long = false;
  std::string error;  // a file error, already worded

  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }

  // Opens the ".part" file once the answer's status is known. Only a partial
  // answer to a request that asked for a range may extend the file; anything
  // else starts it afresh.
  bool open_part() {
    opened = true;
    const bool append = status == 206 && sent_range;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    fd = ::open(part.c_str(), flags, 0666);
    if (fd < 0) {
      error = errno_text(errno);
      return false;
    }
    if (append) {
      struct stat st {};
      if (::fstat(fd, &st) != 0) {
        error = errno_text(errno);
        return false;
      }
      have = static_cast<std::uint64_t>(st.st_size);
    } else {
      have = 0;
      progress->done.store(0);
    }
    return true;
  }

  bool write_all(const char* data, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        error = errno_text(errno);
        return false;
      }
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t.opened) {
    t.api->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
    if (t.status < 200 || t.status > 299) {
      t.bad_status = true;
      return 0;
    }
    if (!t.open_part()) return 0;
  }
  if (t.progress->cancel.load()) {
    t.cancelled = true;
    return 0;
  }
  // A server that keeps sending is stopped at the first byte past the size,
  // not when it chooses to end.
  if (n > t.expected - std::min(t.have, t.expected)) {
    t.too_long = true;
    return 0;
  }
  if (!t.write_all(data, n)) return 0;
  t.have += n;
  t.progress->done.fetch_add(n);
  return n;
}

// Lets a cancel take effect while the server sends nothing at all; without it
// a stalled connection could be neither finished nor stopped.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.progress->cancel.load()) {
    t.cancelled = true;
    return 1;
  }
  return 0;
}

std::expected<void, std::string> fetch(const std::string& url, std::uint64_t start, std::uint64_t size,
                                       Transfer& t) {
  auto lib = base::curl_library();
  if (!lib) return std::unexpected(lib.error());
  const auto& api = **lib;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(api.easy_init(), api.easy_cleanup);
  if (!curl) return std::unexpected(std::string("could not create the HTTP client"));
  t.api = &api;
  t.curl = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string range;
  api.easy_setopt(t.curl, CURLOPT_URL, url.c_str());
  api.easy_setopt(t.curl, CURLOPT_ERRORBUFFER, errbuf);
  api.easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT, 20L);
  api.easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(t.curl, CURLOPT_MAXREDIRS, 10L);
  api.easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, on_body);
  api.easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
  api.easy_setopt(t.curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  api.easy_setopt(t.curl, CURLOPT_XFERINFODATA, &t);
  api.easy_setopt(t.curl, CURLOPT_NOPROGRESS, 0L);
  if (start > 0 && start < size) {
    range = fmt::format("{}-", start);
    api.easy_setopt(t.curl, CURLOPT_RANGE, range.c_str());
    t.sent_range = true;
  }
  const CURLcode rc = api.easy_perform(t.curl);

  if (t.cancelled) return std::unexpected(std::string("cancelled"));
  if (t.too_long) return std::unexpected(fmt::format("download: the server sent more than {} bytes", size));
  if (!t.error.empty()) return std::unexpected(t.error);
  if (!t.opened) api.easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
  if (t.bad_status || (rc == CURLE_OK && (t.status < 200 || t.status > 299))) {
    return std::unexpected(fmt::format("download: HTTP {} {}", t.status, reason_phrase(t.status)));
  }
  if (rc != CURLE_OK) {
    return std::unexpected(errbuf[0] ? std::string(errbuf) : std::string(api.easy_strerror(rc)));
  }
  // A 2xx answer without a body still replaces the ".part" file.
  if (!t.opened && !t.open_part()) return std::unexpected(t.error);
  return {};
}

}  // namespace

std::expected<void, std::string> download_model(const ModelTable& table, ModelKind kind,
                                                const fs::path& data_dir, DownloadProgress progress) {
  const ModelFile& model = row(table, kind);
  const fs::path part = part_path(table, kind, data_dir);
  std::error_code ec;
  fs::create_directories(voice_dir(data_dir), ec);
  if (ec) return std::unexpected(ec.message());

  std::uint64_t start = 0;
  if (auto have = fs::file_size(part, ec); !ec) start = std::min<std::uint64_t>(have, model.size);
  progress.done.store(start);
  progress.total.store(model.size);

  {
    Transfer t;
    t.part = part;
    t.progress = &progress;
    t.expected = model.size;
    if (auto got = fetch(model.url, start, model.size, t); !got) {
      // What came past the size is no start to resume from.
      if (t.too_long) fs::remove(part, ec);
      return got;
    }
    if (t.fd >= 0 && ::close(std::exchange(t.fd, -1)) != 0) return std::unexpected(errno_text(errno));
  }

  if (!verify_model_file(part, model)) {
    fs::remove(part, ec);
    return std::unexpected(std::string("the downloaded file is not the expected model"));
  }
  fs::rename(part, model_path(table, kind, data_dir), ec);
  if (ec) return std::unexpected(ec.message());
  const ModelKind other = kind == ModelKind::Turbo ? ModelKind::Small : ModelKind::Turbo;
  fs::remove(model_path(table, other, data_dir), ec);
  fs::remove(part_path(table, other, data_dir), ec);
  fs::remove(slow_marker(data_dir), ec);
  return {};
}

}  // namespace kolvex::voice
