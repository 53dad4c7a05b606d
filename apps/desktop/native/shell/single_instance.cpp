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
#include <algorithm>
#include <atomic>
#include <thread>

#include <kolvex/platform/file_id.hpp>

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

namespace {

std::string error_text(int err) { return std::strerror(err); }

// A name beside `name` in the folder `dir`, for what is set aside.
std::string aside_name(const std::string& name) {
  static std::atomic<unsigned> count{0};
  return fmt::format(".{}.unfit-{}-{}", name, ::getpid(), count++);
}

// Moves what stands at `name` in the folder `dir` out of the way, unless it
// has become a folder meanwhile (another launch may just have made the right
// one there): it replaces a file made for it, which the system does only
// for what is not a folder. What was set aside is then removed, as a link
// or a file is removed: it is not followed. False when nothing was moved.
bool set_aside_unless_folder(int dir, const std::string& name) {
  const auto aside = aside_name(name);
  int fd = ::openat(dir, aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  const bool moved = ::renameat(dir, name.c_str(), dir, aside.c_str()) == 0;
  ::unlinkat(dir, aside.c_str(), 0);
  return moved;
}

// A folder `name` of `uid` in the folder `dir` (`dir_path` names it), made
// owner-only when it is missing and made so again when it is open to
// others. A file or a link in its place is removed and the folder made anew
// where `mend_in_place` (no one else may write in `dir`); elsewhere the name
// is taken and an error says so. Any other error too when the folder cannot
// be had.
struct FolderMiss {
  bool taken = false;  // the name holds something that is not ours to mend
  std::string why;
};
std::expected<std::string, FolderMiss> private_folder_in(int dir, const std::string& dir_path, const std::string& name,
                                                        uid_t uid, bool mend_in_place,
                                                        std::vector<std::string>& mended) {
  const auto path = dir_path + '/' + name;
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (::mkdirat(dir, name.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(FolderMiss{false, fmt::format("{}: {}", path, error_text(errno))});
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (err == ENOENT) continue;  // set aside by another launch a moment ago
      if (err != ELOOP && err != ENOTDIR)
        return std::unexpected(FolderMiss{false, fmt::format("{}: {}", path, error_text(err))});
      if (!mend_in_place)
        return std::unexpected(FolderMiss{true, fmt::format("{} is not a folder", path)});
      if (set_aside_unless_folder(dir, name))
        mended.push_back(fmt::format("{} was not a folder; it was made anew", path));
      continue;
    }
    struct stat st {};
    const int got = ::fstat(fd, &st);
    if (got != 0 || st.st_uid != uid) {
      ::close(fd);
      return std::unexpected(
          FolderMiss{true, got != 0 ? fmt::format("{}: {}", path, error_text(errno))
                                    : fmt::format("{} belongs to user {}", path, st.st_uid)});
    }
    if ((st.st_mode & 077) != 0) {
      if (::fchmod(fd, 0700) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(FolderMiss{false, fmt::format("{} is open to other users (mode {:04o}) and stays so: {}",
                                                             path, st.st_mode & 07777, error_text(err))});
      }
      mended.push_back(
          fmt::format("{} was open to other users (mode {:04o}); it was made private again", path, st.st_mode & 07777));
    }
    ::close(fd);
    return path;
  }
  return std::unexpected(FolderMiss{false, fmt::format("{} keeps changing", path)});
}

}  // namespace

std::expected<InstancePlace, Unsafe> instance_place(const std::expected<std::filesystem::path, std::string>& data_dir,
                                                   const std::string& key, uid_t uid) {
  InstancePlace place;
  std::string why_not_data;
  if (data_dir) {
    const auto data = data_dir->string();
    // A link to the folder is followed, as every launch follows it alike.
    int dir = ::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      struct stat st {};
      if (::fstat(dir, &st) != 0 || st.st_uid != uid) {
        ::close(dir);
        return std::unexpected(Unsafe{Unsafe::foreign_data_folder, data,
                                      fmt::format("{} belongs to user {}", data, st.st_uid)});
      }
      // Others who may write in it could swap anything in it; that the
      // folder is Kolvex's own makes it Kolvex's to close.
      if ((st.st_mode & 022) != 0) {
        if (::fchmod(dir, st.st_mode & 07755) != 0) {
          const int err = errno;
          ::close(dir);
          return std::unexpected(Unsafe{Unsafe::open_data_folder, data,
                                        fmt::format("{} is open to other users (mode {:04o}): {}", data,
                                                    st.st_mode & 07777, error_text(err))});
        }
        place.mended.push_back(fmt::format("{} could be changed by other users (mode {:04o}); it no longer can", data,
                                           st.st_mode & 07777));
      }
      auto run = private_folder_in(dir, data, "run", uid, true, place.mended);
      ::close(dir);
      if (run) {
        place.folder = std::move(*run);
        return place;
      }
      why_not_data = run.error().why;
    } else {
      why_not_data = fmt::format("{}: {}", data, error_text(errno));
    }
  } else {
    why_not_data = fmt::format("no application-data folder: {}", data_dir.error());
  }

  // A place of its own outside the data folder, found alike by every launch
  // for the same data folder.
  auto base = private_base(uid);
  if (!base)
    return std::unexpected(Unsafe{Unsafe::no_private_place, data_dir ? data_dir->string() : std::string(),
                                  why_not_data + "; and this user has no private folder to use instead"});
  int dir = ::open(base->path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0)
    return std::unexpected(Unsafe{Unsafe::no_private_place, base->path,
                                  fmt::format("{}; {}: {}", why_not_data, base->path, error_text(errno))});
  const auto stem = fmt::format("kolvex-{}-{}", uid, platform::file_id(key));
  std::string last;
  // In a shared folder another user may have taken a name first; the first
  // name that is ours, or free, is the same for every launch. Names are
  // never taken back from us there (its sticky bit).
  constexpr int kNames = 16;
  std::vector<std::string> names;
  for (int i = 0; i < (base->shared ? kNames : 1); ++i) names.push_back(i == 0 ? stem : fmt::format("{}-{}", stem, i));
  // One already ours first, so a name freed before it does not split the
  // launches that come later.
  for (const auto& name : names) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
      std::swap(names.front(), *std::find(names.begin(), names.end(), name));
      break;
    }
  }
  for (const auto& name : names) {
    auto run = private_folder_in(dir, base->path, name, uid, !base->shared, place.mended);
    if (run) {
      ::close(dir);
      place.folder = std::move(*run);
      place.mended.push_back(fmt::format("{}; Kolvex keeps track of itself in {} instead", why_not_data, place.folder));
      return place;
    }
    last = run.error().why;
    if (!run.error().taken) break;
  }
  ::close(dir);
  return std::unexpected(Unsafe{Unsafe::no_private_place, base->path, fmt::format("{}; {}", why_not_data, last)});
}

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
    const std::expected<std::filesystem::path, std::string>& data_dir, const std::string& folder,
    const QStringList& args, std::chrono::milliseconds patience) {
  const auto uid = ::geteuid();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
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
      if (data_dir) {
        // Where others may open it, or it is no folder, it is not locked.
        auto data = InstanceLock::take_data_folder(data_dir->string(), uid);
        if (data && *data) claim.locks.push_back(std::move(**data));
        else if (data) held_elsewhere = true;
      }
    } else {
      held_elsewhere = true;
    }
    if (!held_elsewhere) return claim;
    claim.locks.clear();  // the other Kolvex stays the one
    if (hand_over(folder, args)) return Claim{Claim::handed_over, {}, {}};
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
  // Whatever is at this place was left by an instance that has ended, or
  // put there by this user: the running one holds the lock, and only it gets
  // here. A folder there is set aside whole.
  if (::unlink(address->addr.sun_path) != 0 && errno != ENOENT && ::rmdir(address->addr.sun_path) != 0 &&
      errno != ENOENT) {
    const auto aside = fmt::format("{}/.{}.unfit-{}", folder, kInstanceSocket, ::getpid());
    ::rename((folder + '/' + kInstanceSocket).c_str(), aside.c_str());
  }
  if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address->addr), address->size) != 0 ||
      ::listen(socket.fd, 16) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  listener_ = std::exchange(socket.fd, -1);
  on_launch_ = std::move(on_launch);
  notifier_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(listener_), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { accept_launches(); });
  return {};
}

void SingleInstance::stop_listening() {
  notifier_.reset();
  if (listener_ >= 0) ::close(std::exchange(listener_, -1));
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
