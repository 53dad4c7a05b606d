#pragma once
// Real servers on 127.0.0.1 for the network tests and the network benchmark:
// a UDP responder and a TCP server, each answering one client at a time on a
// thread of its own, with whatever reply the test scripts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kolvex::testnet {

inline sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

inline std::uint16_t port_of(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

inline int bound_socket(int type) {
  int fd = ::socket(AF_INET, type, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  auto a = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// A port on which nothing listens: bound once, then released.
inline std::uint16_t closed_port() {
  int fd = bound_socket(SOCK_STREAM);
  auto port = port_of(fd);
  ::close(fd);
  return port;
}

// Answers each datagram it receives through `reply`, which gets the query and
// the sender and sends whatever it likes from `fd` (or from another socket).
class UdpResponder {
 public:
  using Reply = std::function<void(int fd, const std::string& query, const sockaddr_in& from)>;

  explicit UdpResponder(Reply reply) : reply_(std::move(reply)) {
    fd_ = bound_socket(SOCK_DGRAM);
    port_ = port_of(fd_);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  ~UdpResponder() {
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> queries() {
    std::lock_guard lock(mu_);
    return queries_;
  }

 private:
  void run(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      std::string q(buf, static_cast<std::size_t>(n));
      {
        std::lock_guard lock(mu_);
        queries_.push_back(q);
      }
      reply_(fd_, q, from);
    }
  }

  Reply reply_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mu_;
  std::vector<std::string> queries_;
  std::jthread thread_;
};

// Accepts connections one after another; `serve` gets the connected socket,
// what the client sent before its blank line, and a stop token that ends
// when the server is destroyed.
class TcpServer {
 public:
  using Serve = std::function<void(int fd, const std::string& request, std::stop_token stop)>;

  explicit TcpServer(Serve serve) : serve_(std::move(serve)) {
    fd_ = bound_socket(SOCK_STREAM);
    ::listen(fd_, 16);
    port_ = port_of(fd_);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  ~TcpServer() {
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

  // Sends all of `bytes`; false when the client went away.
  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  void run(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string req;
      char buf[1024];
      // A busy machine may take its time between connecting and sending;
      // only the test's end or a long silence stops the reading.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (req.find("\r\n\r\n") == std::string::npos && !stop.stop_requested() &&
             std::chrono::steady_clock::now() < until) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 20) <= 0) continue;
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mu_);
        requests_.push_back(req);
      }
      serve_(c, req, stop);
      ::close(c);
    }
  }

  Serve serve_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::jthread thread_;
};

}  // namespace kolvex::testnet
