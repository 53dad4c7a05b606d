#include "single_instance.hpp"

#include <QLocalSocket>
#include <QtEndian>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>

#include <fmt/format.h>

namespace kolvex::shell {

using namespace std::chrono_literals;

std::expected<void, std::string> check_owner_only_folder(const std::string& path, uid_t uid) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(fmt::format("{}: {}", path, std::strerror(errno)));
  if (S_ISLNK(st.st_mode)) return std::unexpected(fmt::format("{} is a symbolic link", path));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a folder", path));
  if (st.st_uid != uid) return std::unexpected(fmt::format("{} belongs to user {}", path, st.st_uid));
  if ((st.st_mode & 077) != 0)
    return std::unexpected(fmt::format("{} is open to other users (mode {:04o})", path, st.st_mode & 07777));
  return {};
}

std::expected<std::string, std::string> instance_folder(
    const std::expected<std::filesystem::path, std::string>& data_dir, uid_t uid) {
  if (!data_dir) return std::unexpected(fmt::format("no application-data folder: {}", data_dir.error()));
  auto folder = (*data_dir / "run").string();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("{}: {}", folder, std::strerror(errno)));
  if (auto ok = check_owner_only_folder(folder, uid); !ok) return std::unexpected(ok.error());
  return folder;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::optional<InstanceLock>, std::string> InstanceLock::take(const std::string& folder, uid_t uid) {
  const auto path = folder + '/' + kInstanceLock;
  // Close-on-exec: a program started from here must not keep the lock after
  // Kolvex has ended. Not blocking, so a pipe in its place is not waited on.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", path, std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != uid) {
    ::close(fd);
    return std::unexpected(fmt::format("{} is not a file of this user", path));
  }
  return lock_or_close(fd, path);
}

std::expected<std::optional<InstanceLock>, std::string> InstanceLock::take_data_folder(const std::string& data_dir,
                                                                                      uid_t uid) {
  // A link to the folder is followed, as every launch follows it alike.
  int fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", data_dir, std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) {
    ::close(fd);
    return std::unexpected(fmt::format("{} is not a folder of this user", data_dir));
  }
  // Another user who may open the folder could hold its lock and so keep
  // Kolvex from ever starting.
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    return std::unexpected(fmt::format("{} is open to other users (mode {:04o})", data_dir, st.st_mode & 07777));
  }
  return lock_or_close(fd, data_dir);
}

std::expected<std::optional<InstanceLock>, std::string> InstanceLock::lock_or_close(int fd, const std::string& path) {
  int rc = 0;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return std::optional<InstanceLock>(InstanceLock(fd));
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return std::optional<InstanceLock>();
  return std::unexpected(fmt::format("{}: {}", path, std::strerror(err)));
}

std::expected<SocketAddress, std::string> instance_address(const std::string& folder, uid_t uid) {
  SocketAddress a;
  constexpr std::size_t kRoom = sizeof a.addr.sun_path;
  auto path = folder + '/' + kInstanceSocket;
  // A longer path would be cut short by the system, or refused.
  if (path.size() >= kRoom) {
    auto shorter = short_socket_path(folder, uid);
    if (!shorter || shorter->path.size() >= kRoom)
      return std::unexpected(fmt::format("{} is too long for a local socket ({} bytes)", path, path.size()));
    path = std::move(shorter->path);
    a.held = std::move(shorter->held);
  }
  a.addr.sun_family = AF_UNIX;
  std::memcpy(a.addr.sun_path, path.data(), path.size());
  a.addr.sun_path[path.size()] = '\0';
  a.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return a;
}

namespace {

// What links_from lets through, and so what one hand-over may carry.
constexpr qsizetype kMaxLinks = 16;
constexpr qsizetype kMaxLinkBytes = 2048;
constexpr qsizetype kMaxMessage = kMaxLinks * (4 + kMaxLinkBytes);

#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

bool same_user(int fd) {
  auto uid = peer_uid(fd);
  return uid && *uid == ::geteuid();
}

QByteArray frame_links(const QStringList& links) {
  QByteArray out;
  for (const auto& l : links) {
    auto bytes = l.toUtf8();
    char size[4];
    qToBigEndian(static_cast<quint32>(bytes.size()), size);
    out.append(size, 4).append(bytes);
  }
  return out;
}

// A frame cut short or longer than any link may be ends the reading: what
// follows it cannot be told apart from its bytes.
QStringList unframe_links(const QByteArray& message) {
  QStringList out;
  qsizetype at = 0;
  while (out.size() < kMaxLinks && message.size() - at >= 4) {
    auto size = static_cast<qsizetype>(qFromBigEndian<quint32>(message.constData() + at));
    at += 4;
    if (size > kMaxLinkBytes || message.size() - at < size) break;
    out << QString::fromUtf8(message.constData() + at, size);
    at += size;
  }
  return out;
}

// A socket of this process only, not blocking, so that no wait here outlasts
// its limit and no program started from here inherits it.
int local_socket() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
#if defined(SO_NOSIGPIPE)
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
  return fd;
}

bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

QStringList SingleInstance::links_from(const QStringList& args) {
  QStringList out;
  for (const auto& a : args) {
    if (out.size() >= kMaxLinks) break;
    if (a.startsWith("kolvex:") && a.toUtf8().size() <= kMaxLinkBytes) out << a;
  }
  return out;
}

bool SingleInstance::hand_over(const std::string& folder, const QStringList& args) {
  auto address = instance_address(folder, ::geteuid());
  if (!address) return false;
  Fd socket{local_socket()};
  if (socket.fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address->addr), address->size) != 0) {
    // A queue of waiting launches that is full is met again on the next try.
    if (errno != EINPROGRESS || !wait_for(socket.fd, POLLOUT, deadline)) return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  }
  // Not this user's Kolvex: it gets nothing.
  if (!same_user(socket.fd)) return false;
  const auto message = frame_links(links_from(args));
  qsizetype sent = 0;
  while (sent < message.size()) {
    const auto n = ::send(socket.fd, message.constData() + sent, static_cast<std::size_t>(message.size() - sent),
                          kSendFlags);
    if (n > 0) {
      sent += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(socket.fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  // The running one reads the message whole once this end is closed.
  return true;
}

std::expected<SingleInstance::Claim, std::string> SingleInstance::claim(
    const std::expected<std::filesystem::path, std::string>& data_dir,
    const std::expected<std::string, std::string>& folder, const QStringList& args,
    std::chrono::milliseconds patience) {
  const auto uid = ::geteuid();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    Claim claim{Claim::first, {}, {}};
    bool held_elsewhere = false;
    auto refuse = [&claim](const std::string& why) {
      claim.refused += (claim.refused.empty() ? "" : "; ") + why;
    };
    auto add = [&](std::expected<std::optional<InstanceLock>, std::string> lock) {
      if (!lock) refuse(lock.error());
      else if (*lock) claim.locks.push_back(std::move(**lock));
      else held_elsewhere = true;
    };
    if (data_dir) {
      add(InstanceLock::take_data_folder(data_dir->string(), uid));
    } else {
      refuse(fmt::format("no application-data folder: {}", data_dir.error()));
    }
    // Without a data folder the run folder's error says the same.
    if (folder) add(InstanceLock::take(*folder, uid));
    else if (data_dir) refuse(folder.error());

    if (!held_elsewhere) {
      if (claim.locks.empty()) return std::unexpected(claim.refused);
      return claim;
    }
    claim.locks.clear();  // the other Kolvex stays the one
    if (folder && hand_over(*folder, args)) return Claim{Claim::handed_over, {}, {}};
    if (std::chrono::steady_clock::now() >= deadline) return Claim{Claim::unanswered, {}, {}};
    std::this_thread::sleep_for(50ms);
  }
}

SingleInstance::~SingleInstance() {
  notifier_.reset();
  if (listener_ >= 0) ::close(listener_);
}

std::expected<void, std::string> SingleInstance::listen(const std::string& folder,
                                                       std::function<void(QStringList)> on_launch) {
  auto address = instance_address(folder, ::geteuid());
  if (!address) return std::unexpected(address.error());
  Fd socket{local_socket()};
  if (socket.fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  // Whatever is at this place was left by an instance that has ended: the
  // running one holds the lock, and only it gets here.
  ::unlink(address->addr.sun_path);
  if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address->addr), address->size) != 0 ||
      ::listen(socket.fd, 16) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  listener_ = std::exchange(socket.fd, -1);
  on_launch_ = std::move(on_launch);
  notifier_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(listener_), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { accept_launches(); });
  return {};
}

void SingleInstance::accept_launches() {
  for (;;) {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // none waiting
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (!same_user(fd)) {
      ::close(fd);
      continue;
    }
    auto* c = new QLocalSocket(notifier_.get());
    if (!c->setSocketDescriptor(fd)) {
      ::close(fd);
      delete c;
      continue;
    }
    // The message may come in pieces; it is read whole once the other
    // launch has closed its end. More than any launch sends is dropped.
    struct Message {
      QByteArray bytes;
      bool too_long = false;
    };
    auto message = std::make_shared<Message>();
    auto take = [c, message] {
      message->bytes += c->read(kMaxMessage + 1 - message->bytes.size());
      if (message->bytes.size() > kMaxMessage) {
        message->too_long = true;
        message->bytes.clear();
        c->abort();
      }
    };
    QObject::connect(c, &QLocalSocket::readyRead, c, take);
    QObject::connect(c, &QLocalSocket::disconnected, c, [this, c, message, take] {
      if (!message->too_long) take();
      if (on_launch_) on_launch_(message->too_long ? QStringList() : links_from(unframe_links(message->bytes)));
      c->deleteLater();
    });
  }
}

}  // namespace kolvex::shell
