#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for download tests: one request per
// connection, with the misbehaviours real servers and networks show.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kolvex::voice::testing {

class HttpServer {
 public:
  // Endless: no length given, the body sent over and over until the client
  // hangs up.
  enum class Mode { HonourRanges, IgnoreRanges, AlwaysPartial, Status, BreakOff, ShortBody, Drip, Silent, Endless };

  std::string body;
  Mode mode = Mode::HonourRanges;
  int status = 404;                // for Mode::Status
  std::size_t break_after = 0;     // body bytes sent before BreakOff / ShortBody end
  std::chrono::milliseconds drip{20};

  HttpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  std::string url(const std::string& path = "/model.bin") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The Range header of every request, "" where there was none.
  std::vector<std::string> ranges() {
    std::lock_guard lock(m_);
    return ranges_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      answer(c);
      ::close(c);
    }
  }

  bool send_all(int c, std::string_view s) {
    while (!s.empty()) {
      const ssize_t n = ::send(c, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void answer(int c) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      req.append(buf, static_cast<std::size_t>(n));
    }
    std::string range;
    if (auto at = req.find("\r\nRange: bytes="); at != std::string::npos) {
      at += 15;
      range = req.substr(at, req.find("\r\n", at) - at);
    }
    {
      std::lock_guard lock(m_);
      ranges_.push_back(range);
    }
    std::size_t from = 0;
    if (!range.empty()) from = std::stoul(range.substr(0, range.find('-')));

    auto head = [&](int code, const char* reason, std::size_t length, std::string extra = "") {
      send_all(c, "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: " +
                      std::to_string(length) + "\r\n" + extra + "Connection: close\r\n\r\n");
    };
    switch (mode) {
      case Mode::Status:
        head(status, "Whatever", 0);
        return;
      case Mode::IgnoreRanges:
        head(200, "OK", body.size());
        send_all(c, body);
        return;
      case Mode::AlwaysPartial:
        head(206, "Partial Content", body.size() - from,
             "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                 std::to_string(body.size()) + "\r\n");
        send_all(c, std::string_view(body).substr(from));
        return;
      case Mode::BreakOff:
        head(200, "OK", body.size());
        send_all(c, std::string_view(body).substr(0, break_after));
        return;
      case Mode::ShortBody:
        head(200, "OK", break_after);
        send_all(c, std::string_view(body).substr(0, break_after));
        return;
      case Mode::Drip:
        head(200, "OK", body.size());
        for (std::size_t i = 0; i < body.size() && !stop_; i += 16) {
          send_all(c, std::string_view(body).substr(i, 16));
          std::this_thread::sleep_for(drip);
        }
        return;
      case Mode::Silent:
        head(200, "OK", body.size());
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
      case Mode::Endless:
        send_all(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        while (!stop_ && send_all(c, body)) {
        }
        return;
      case Mode::HonourRanges:
        if (range.empty()) {
          head(200, "OK", body.size());
          send_all(c, body);
        } else if (from >= body.size()) {
          head(416, "Range Not Satisfiable", 0);
        } else {
          head(206, "Partial Content", body.size() - from,
               "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                   std::to_string(body.size()) + "\r\n");
          send_all(c, std::string_view(body).substr(from));
        }
        return;
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::string> ranges_;
  std::thread thread_;
};

}  // namespace kolvex::voice::testing
