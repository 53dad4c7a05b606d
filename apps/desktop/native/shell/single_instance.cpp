#include "single_instance.hpp"

#include <QDir>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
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

std::expected<std::string, std::string> instance_folder(const std::optional<std::string>& runtime_dir,
                                                        const std::string& temp_dir, uid_t uid) {
  if (runtime_dir && runtime_dir->starts_with('/') && check_owner_only_folder(*runtime_dir, uid)) return *runtime_dir;
  auto folder = fmt::format("{}/kolvex-run-{}", temp_dir, uid);
  // In a shared temporary folder someone else may have made it first: it is
  // then refused, never used or changed.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("{}: {}", folder, std::strerror(errno)));
  if (auto ok = check_owner_only_folder(folder, uid); !ok) return std::unexpected(ok.error());
  return folder;
}

std::expected<QString, std::string> instance_socket() {
  std::optional<std::string> runtime;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) runtime = r;
  auto folder = instance_folder(runtime, QDir::tempPath().toStdString(), ::geteuid());
  if (!folder) return std::unexpected(folder.error());
  return QString::fromStdString(*folder) + '/' + instance_name();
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

bool same_user(const QLocalSocket& s) {
  auto uid = peer_uid(static_cast<int>(s.socketDescriptor()));
  return uid && *uid == ::geteuid();
}

}  // namespace

QStringList SingleInstance::links_from(const QStringList& args) {
  QStringList out;
  for (const auto& a : args) {
    if (out.size() >= 16) break;
    if (a.startsWith("kolvex:") && a.toUtf8().size() <= 2048) out << a;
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
  auto payload = links_from(args).join('\n').toUtf8() + "\n\n";
  socket.write(payload);
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::listen(const QString& socket_path, std::function<void(QStringList)> on_launch) {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socket_path)) {
    // Nobody of this user answered hand_over, so whatever is there was left
    // by a crash (or is a stranger's, which has no business in this folder).
    QLocalServer::removeServer(socket_path);
    if (!server_->listen(socket_path)) return false;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this, on_launch] {
    while (auto* c = server_->nextPendingConnection()) {
      if (!same_user(*c)) {
        c->abort();
        c->deleteLater();
        continue;
      }
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(c, &QLocalSocket::readyRead, c, [c, buffer] {
        *buffer += c->readAll();
        if (buffer->size() > 64 * 1024) c->abort();
      });
      QObject::connect(c, &QLocalSocket::disconnected, c, [c, buffer, on_launch] {
        on_launch(links_from(QString::fromUtf8(*buffer).split('\n', Qt::SkipEmptyParts)));
        c->deleteLater();
      });
    }
  });
  return true;
}

}  // namespace kolvex::shell
