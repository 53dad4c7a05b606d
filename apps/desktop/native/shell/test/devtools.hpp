#pragma once
// The web engine's remote-debugging side, as much as the tests need to run a
// script in the program's own page.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace kolvex::shell::testing {

// A loopback port for a program's debugging side, free when asked for and
// kept for this test alone. It lies below the range the system hands out to
// outgoing connections, so no connection of a test running beside this one
// can take it before the program binds it; a lock file per port, held until
// this test's process ends, keeps every other test from choosing it.
inline int free_tcp_port() {
  int lowest_outgoing = 32768;
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  if (int low = 0; range >> low && low > 11000) lowest_outgoing = low;
  const int first = 10000;
  const int count = std::max(lowest_outgoing - first, 1000);
  const std::filesystem::path folder = "/tmp/kolvex-test-ports";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::minstd_rand pick(static_cast<unsigned>(::getpid()) * 2654435761u ^
                        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int port = first + static_cast<int>(pick() % static_cast<unsigned>(count));
    const int held = ::open((folder / std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (held < 0) continue;
    if (::flock(held, LOCK_EX | LOCK_NB) != 0) {
      ::close(held);
      continue;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return port;  // the lock stays held: `held` is left open
    ::close(held);
  }
  return -1;
}

inline int connect_tcp(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

inline bool read_exactly(int fd, std::string& out, std::size_t count) {
  out.resize(count);
  std::size_t got = 0;
  while (got < count) {
    auto n = ::read(fd, out.data() + got, count - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// An HTTP head, read up to its blank line.
inline std::string read_head(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1) head.push_back(c);
  return head;
}

// The web engine's remote-debugging side, as much as it takes to run a script
// in the program's own page: its list of pages over HTTP, then one page's
// WebSocket.
class DevTools {
 public:
  ~DevTools() {
    if (fd_ >= 0) ::close(fd_);
  }

  // False while the engine does not answer or shows no page of the program.
  bool connect(int port) {
    int http = connect_tcp(port);
    if (http < 0) return false;
    std::string path;
    if (send_all(http, "GET /json/list HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
      auto head = read_head(http);
      auto at = head.find("Content-Length:");
      std::string body;
      if (at != std::string::npos && read_exactly(http, body, std::stoul(head.substr(at + 15)))) {
        auto pages = nlohmann::json::parse(body, nullptr, false);
        if (pages.is_array())
          for (const auto& page : pages)
            if (page.value("url", "").starts_with("app://localhost") && page.contains("webSocketDebuggerUrl")) {
              auto ws = page["webSocketDebuggerUrl"].get<std::string>();
              path = ws.substr(ws.find('/', std::string("ws://").size()));
            }
      }
    }
    ::close(http);
    if (path.empty()) return false;
    fd_ = connect_tcp(port);
    if (fd_ < 0) return false;
    send_all(fd_, "GET " + path +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: a29sdmV4LXRlc3Qta2V5IQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    return read_head(fd_).starts_with("HTTP/1.1 101");
  }

  // The value of `expression` in the page, once any promise it gives has
  // settled; nothing when it failed.
  std::optional<nlohmann::json> evaluate(const std::string& expression) {
    const int id = next_id_;
    if (!send(expression)) return std::nullopt;
    for (;;) {
      auto message = read_message();
      if (!message) return std::nullopt;
      auto answer = nlohmann::json::parse(*message, nullptr, false);
      if (!answer.is_object() || answer.value("id", 0) != id) continue;
      if (!answer.contains("result") || answer["result"].contains("exceptionDetails")) return std::nullopt;
      return answer["result"]["result"].value("value", nlohmann::json());
    }
  }

  // Asks the page to run `expression` and does not wait for its answer: for
  // what may end the page before the answer could come.
  bool send(const std::string& expression) {
    nlohmann::json call{{"id", next_id_++},
                        {"method", "Runtime.evaluate"},
                        {"params", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}}};
    return send_text(call.dump());
  }

 private:
  // One masked text frame; the mask of zeros leaves the bytes as they are.
  bool send_text(const std::string& text) {
    std::string frame{'\x81'};
    if (text.size() < 126) {
      frame.push_back(static_cast<char>(0x80 | text.size()));
    } else {
      frame.push_back(static_cast<char>(0x80 | 126));
      frame.push_back(static_cast<char>(text.size() >> 8));
      frame.push_back(static_cast<char>(text.size() & 0xff));
    }
    frame.append(4, '\0');
    return send_all(fd_, frame + text);
  }

  std::optional<std::string> read_message() {
    std::string message, head, more;
    for (;;) {
      if (!read_exactly(fd_, head, 2)) return std::nullopt;
      std::uint64_t size = static_cast<unsigned char>(head[1]) & 0x7f;
      int extra = size == 126 ? 2 : size == 127 ? 8 : 0;
      if (extra > 0) {
        if (!read_exactly(fd_, more, static_cast<std::size_t>(extra))) return std::nullopt;
        size = 0;
        for (unsigned char b : more) size = size << 8 | b;
      }
      if (!read_exactly(fd_, more, size)) return std::nullopt;
      message += more;
      if (static_cast<unsigned char>(head[0]) & 0x80) return message;
    }
  }

  int fd_ = -1;
  int next_id_ = 1;
};

}  // namespace kolvex::shell::testing
