#include "single_instance.hpp"

#include <QLocalSocket>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace kolvex::shell {

QString instance_name() {
  // Tests run their own instances side by side with the owner's. Only a
  // plain name is taken, so the socket never leaves its folder.
  if (const char* name = std::getenv("KOLVEX_INSTANCE_NAME"); name && *name) {
    QString n = QString::fromUtf8(name);
    if (!n.contains('/') && n != "." && n != "..") return n;
  }
  return QStringLiteral("kolvex-%1").arg(::geteuid());
}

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
    const std::optional<std::string>& runtime_dir,
    const std::expected<std::filesystem::path, std::string>& data_dir, uid_t uid) {
  if (runtime_dir && runtime_dir->starts_with('/') && check_owner_only_folder(*runtime_dir, uid)) return *runtime_dir;
  if (!data_dir) return std::unexpected(fmt::format("no application-data folder: {}", data_dir.error()));
  auto folder = (*data_dir / "run").string();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("{}: {}", folder, std::strerror(errno)));
  if (auto ok = check_owner_only_folder(folder, uid); !ok) return std::unexpected(ok.error());
  return folder;
}

std::expected<QString, std::string> instance_socket(const std::expected<std::filesystem::path, std::string>& data_dir) {
  std::optional<std::string> runtime;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) runtime = r;
  auto folder = instance_folder(runtime, data_dir, ::geteuid());
  if (!folder) return std::unexpected(folder.error());
  auto path = QString::fromStdString(*folder) + '/' + instance_name();
  // A longer path would be cut short by the system, or refused.
  if (auto bytes = path.toLocal8Bit().size(); static_cast<std::size_t>(bytes) >= sizeof(sockaddr_un::sun_path))
    return std::unexpected(fmt::format("{} is too long for a local socket ({} bytes)", path.toStdString(), bytes));
  return path;
}

std::optional<uid_t> peer_uid(int fd) {
#if defined(__linux__)
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
  return cred.uid;
#elif defined(__APPLE__)
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(fd, &uid, &gid) != 0) return std::nullopt;
  return uid;
#else
  (void)fd;
  return std::nullopt;
#endif
}

namespace {

// What links_from lets through, and so what one hand-over may carry.
constexpr qsizetype kMaxLinks = 16;
constexpr qsizetype kMaxLinkBytes = 2048;
constexpr qsizetype kMaxMessage = kMaxLinks * (4 + kMaxLinkBytes);

bool same_user(const QLocalSocket& s) {
  auto uid = peer_uid(static_cast<int>(s.socketDescriptor()));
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

}  // namespace

QStringList SingleInstance::links_from(const QStringList& args) {
  QStringList out;
  for (const auto& a : args) {
    if (out.size() >= kMaxLinks) break;
    if (a.startsWith("kolvex:") && a.toUtf8().size() <= kMaxLinkBytes) out << a;
  }
  return out;
}

bool SingleInstance::hand_over(const QString& socket_path, const QStringList& args) {
  QLocalSocket socket;
  socket.connectToServer(socket_path);
  if (!socket.waitForConnected(500)) return false;
  if (!same_user(socket)) {
    // Not this user's Kolvex: it gets nothing, and this launch starts.
    socket.abort();
    return false;
  }
  socket.write(frame_links(links_from(args)));
  while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) {
  }
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
  return true;
}

std::expected<void, std::string> SingleInstance::listen(const QString& socket_path,
                                                       std::function<void(QStringList)> on_launch) {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socket_path)) {
    // Nobody of this user answered hand_over, so whatever is there was left
    // by a crash (or is a stranger's, which has no business in this folder).
    QLocalServer::removeServer(socket_path);
    if (!server_->listen(socket_path)) return std::unexpected(server_->errorString().toStdString());
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this, on_launch] {
    while (auto* c = server_->nextPendingConnection()) {
      if (!same_user(*c)) {
        c->abort();
        c->deleteLater();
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
      QObject::connect(c, &QLocalSocket::disconnected, c, [c, message, take, on_launch] {
        if (!message->too_long) take();
        on_launch(message->too_long ? QStringList() : links_from(unframe_links(message->bytes)));
        c->deleteLater();
      });
    }
  });
  return {};
}

}  // namespace kolvex::shell
