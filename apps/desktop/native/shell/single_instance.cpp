#include "single_instance.hpp"

#include <QTimer>
#include <QtEndian>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <algorithm>
#include <thread>

#include <kolvex/platform/file_id.hpp>

#include <fmt/format.h>

namespace kolvex::shell {

using namespace std::chrono_literals;


InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::optional<InstanceLock>, std::string> InstanceLock::take_folder(const std::string& folder,
                                                                                 uid_t uid) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", folder, std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != uid || (st.st_mode & 077) != 0) {
    ::close(fd);
    return std::unexpected(fmt::format("{} is not a private folder of this user", folder));
  }
  return lock_or_close(fd, folder);
}

std::expected<std::optional<InstanceLock>, std::string> InstanceLock::take(const std::string& folder, uid_t uid,
                                                                          std::vector<std::string>* mended) {
  const auto path = folder + '/' + kInstanceLock;
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return std::unexpected(fmt::format("{}: {}", folder, std::strerror(errno)));
  for (int attempt = 0;; ++attempt) {
    // Close-on-exec: a program started from here must not keep the lock
    // after Kolvex has ended. Not blocking, so a pipe in its place is not
    // waited on.
    int fd = ::openat(dir, kInstanceLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    const int err = fd < 0 ? errno : 0;
    struct stat st {};
    const bool fine = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == uid;
    if (fine) {
      ::close(dir);
      if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) == 0 && mended)
        mended->push_back(fmt::format("{} was open to other users; it was made private again", path));
      return lock_or_close(fd, path);
    }
    if (fd >= 0) ::close(fd);
    const auto why = fd < 0 ? fmt::format("{}: {}", path, std::strerror(err))
                            : fmt::format("{} is not a file of this user", path);
    if (attempt > 0 || !mended) {
      ::close(dir);
      return std::unexpected(why);
    }
    // A folder is moved aside whole (its contents may be anything), what
    // else stands there is removed without being followed.
    const auto aside = aside_name(kInstanceLock);
    const bool gone = ::unlinkat(dir, kInstanceLock, 0) == 0 || ::unlinkat(dir, kInstanceLock, AT_REMOVEDIR) == 0 ||
                      ::renameat(dir, kInstanceLock, dir, aside.c_str()) == 0;
    if (!gone) {
      ::close(dir);
      return std::unexpected(why);
    }
    mended->push_back(fmt::format("{}; it was made anew", why));
  }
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
  // Kolvex from ever starting: the run folder's lock, which only this user
  // can reach, is enough there.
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

// A notifier may be let go from its own signal: it is switched off now and
// deleted once the event loop is back.
void retire(std::unique_ptr<QSocketNotifier>& n) {
  if (!n) return;
  n->setEnabled(false);
  n.release()->deleteLater();
}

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
    const std::expected<std::filesystem::path, std::string>& data_dir, const InstancePlace& place,
    const QStringList& args, std::chrono::milliseconds patience) {
  const auto uid = ::geteuid();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  const auto& folder = place.folder;
  for (unsigned turn = 0;; ++turn) {
    Claim claim{Claim::first, {}, {}};
    bool held_elsewhere = false;
    // The run folder's own lock decides; the others keep out a launch that
    // found another run folder (the data folder's, as it was changed while
    // this one ran) and a Kolvex of an earlier version.
    auto own = InstanceLock::take_folder(folder, uid);
    if (!own) return std::unexpected(own.error());
    if (*own) {
      claim.locks.push_back(std::move(**own));
      auto file = InstanceLock::take(folder, uid, &claim.mended);
      if (file && *file) claim.locks.push_back(std::move(**file));
      else if (file) held_elsewhere = true;
      else claim.mended.push_back(file.error());
      if (data_dir && place.data_trusted) {
        // Where others may open it, or it is no folder, it is not locked.
        auto data = InstanceLock::take_data_folder(data_dir->string(), uid);
        if (data && *data) claim.locks.push_back(std::move(**data));
        else if (data) held_elsewhere = true;
      }
      if (!held_elsewhere && !place.beacon.empty()) {
        // Gone since it was found, it only leaves this Kolvex harder to
        // find; the run folder decides.
        auto beacon = InstanceLock::take_folder(place.beacon, uid);
        if (beacon && *beacon) claim.locks.push_back(std::move(**beacon));
        else if (beacon) held_elsewhere = true;
      }
    } else {
      held_elsewhere = true;
    }
    if (!held_elsewhere) return claim;
    claim.locks.clear();  // the other Kolvex stays the one
    if (hand_over(folder, args) || (!place.beacon.empty() && hand_over(place.beacon, args)))
      return Claim{Claim::handed_over, {}, {}};
    if (std::chrono::steady_clock::now() >= deadline) return Claim{Claim::unanswered, {}, {}};
    // Twin launches that each hold a lock the other wants let go and meet
    // again at different moments.
    std::this_thread::sleep_for(40ms + std::chrono::milliseconds((::getpid() + turn * 7) % 23));
  }
}

namespace {

// How many later launches may be half-read at once, and for how long each:
// a launch sends its message as soon as it is connected and then closes,
// within its own limit of two seconds. Connections that send nothing
// cannot use up this process's files, or keep a launch from getting in.
constexpr std::size_t kMaxPending = 32;
constexpr auto kPendingLimit = 3s;
// How often the sockets are looked at, and bound again when removed.
constexpr auto kKeepEvery = 1s;
// A turn of the event loop accepts no more than this many.
constexpr int kAcceptsPerTurn = 64;

}  // namespace

SingleInstance::SingleInstance() {
  QObject::connect(&keeper_, &QTimer::timeout, &keeper_, [this] { keep_listening(); });
}

SingleInstance::~SingleInstance() { stop_listening(); }

std::expected<void, std::string> SingleInstance::bind_listener(Listener& l) {
  auto address = instance_address(l.folder, ::geteuid());
  if (!address) return std::unexpected(address.error());
  Fd socket{local_socket()};
  if (socket.fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  // Whatever is at this place was left by an instance that has ended, or
  // put there by this user: the running one holds the lock, and only it gets
  // here. A folder there is set aside whole.
  if (::unlink(address->addr.sun_path) != 0 && errno != ENOENT && ::rmdir(address->addr.sun_path) != 0 &&
      errno != ENOENT) {
    const auto aside = fmt::format("{}/{}", l.folder, aside_name(kInstanceSocket));
    ::rename((l.folder + '/' + kInstanceSocket).c_str(), aside.c_str());
  }
  if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address->addr), address->size) != 0 ||
      ::listen(socket.fd, 16) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  struct stat st {};
  if (::lstat(address->addr.sun_path, &st) == 0) {
    l.dev = st.st_dev;
    l.ino = st.st_ino;
  }
  if (l.fd >= 0) {
    retire(l.notifier);
    ::close(l.fd);
  }
  l.fd = std::exchange(socket.fd, -1);
  l.notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(l.fd), QSocketNotifier::Read);
  QObject::connect(l.notifier.get(), &QSocketNotifier::activated, l.notifier.get(), [this, &l] { accept_launches(l); });
  return {};
}

std::expected<void, std::string> SingleInstance::listen(const std::string& folder,
                                                       std::function<void(QStringList)> on_launch) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::unexpected(fmt::format("{}: {}", folder, std::strerror(errno)));
  auto& l = listeners_.emplace_back();
  l.folder = folder;
  l.folder_dev = st.st_dev;
  l.folder_ino = st.st_ino;
  if (auto bound = bind_listener(l); !bound) {
    listeners_.pop_back();
    return bound;
  }
  on_launch_ = std::move(on_launch);
  if (!keeper_.isActive()) keeper_.start(std::chrono::duration_cast<std::chrono::milliseconds>(kKeepEvery));
  return {};
}

void SingleInstance::keep_listening() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = pending_.begin(); it != pending_.end();) {
    auto next = std::next(it);
    if (now - it->since > kPendingLimit) drop(it);
    it = next;
  }
  // A socket removed, or replaced, while this Kolvex runs would leave later
  // launches with no one to hand over to.
  for (auto& l : listeners_) {
    auto address = instance_address(l.folder, ::geteuid());
    if (!address) continue;
    struct stat st {};
    if (::lstat(address->addr.sun_path, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == l.dev && st.st_ino == l.ino)
      continue;
    // Not where the folder itself is gone or another stands in its place
    // (one this Kolvex holds no lock of): a later launch finds this Kolvex
    // by its other folder then.
    struct stat folder {};
    if (::stat(l.folder.c_str(), &folder) != 0 || folder.st_dev != l.folder_dev || folder.st_ino != l.folder_ino)
      continue;
    (void)bind_listener(l);
  }
}

void SingleInstance::stop_listening() {
  keeper_.stop();
  while (!pending_.empty()) drop(pending_.begin());
  for (auto& l : listeners_) {
    retire(l.notifier);
    if (l.fd >= 0) ::close(std::exchange(l.fd, -1));
  }
  listeners_.clear();
}

void SingleInstance::drop(std::list<Pending>::iterator it) {
  retire(it->notifier);
  if (it->fd >= 0) ::close(it->fd);
  pending_.erase(it);
}

bool SingleInstance::read_pending(Pending& p) {
  char buf[4096];
  for (;;) {
    const auto n = ::recv(p.fd, buf, sizeof buf, 0);
    if (n > 0) {
      // More than any launch sends is dropped, links and all; the launch
      // still brings the window forward.
      if (p.bytes.size() + n > kMaxMessage) {
        if (on_launch_) on_launch_({});
        return true;
      }
      p.bytes.append(buf, static_cast<qsizetype>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // The message is whole once the other launch has closed its end.
    if (n == 0 && on_launch_) on_launch_(links_from(unframe_links(p.bytes)));
    return true;
  }
}

void SingleInstance::accept_launches(Listener& l) {
  for (int turn = 0; turn < kAcceptsPerTurn; ++turn) {
    const int fd = ::accept(l.fd, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of files: the oldest waiting connection makes room, and the
        // rest wait a moment rather than wake this loop at once again.
        if (!pending_.empty()) drop(pending_.begin());
        l.notifier->setEnabled(false);
        QTimer::singleShot(100ms, l.notifier.get(), [n = l.notifier.get()] { n->setEnabled(true); });
      }
      return;  // none waiting
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (!same_user(fd)) {
      ::close(fd);
      continue;
    }
    Pending p{fd, {}, std::chrono::steady_clock::now(), nullptr};
    // A launch has usually sent all and closed by now.
    if (read_pending(p)) {
      ::close(fd);
      continue;
    }
    if (pending_.size() >= kMaxPending) drop(pending_.begin());
    auto& added = pending_.emplace_back(std::move(p));
    added.notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), QSocketNotifier::Read);
    auto it = std::prev(pending_.end());
    QObject::connect(added.notifier.get(), &QSocketNotifier::activated, added.notifier.get(), [this, it] {
      if (read_pending(*it)) drop(it);
    });
  }
}

}  // namespace kolvex::shell
