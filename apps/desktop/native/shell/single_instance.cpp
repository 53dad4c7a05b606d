#include "single_instance.hpp"

#include <QLocalSocket>

#include <unistd.h>

#include <cstdlib>

namespace kolvex::shell {

QString instance_name() {
  // Tests run their own instances side by side with the owner's.
  if (const char* name = std::getenv("KOLVEX_INSTANCE_NAME"); name && *name) return QString::fromUtf8(name);
  return QStringLiteral("kolvex-%1").arg(::getuid());
}

QStringList SingleInstance::links_from(const QStringList& args) {
  QStringList out;
  for (const auto& a : args) {
    if (out.size() >= 16) break;
    if (a.startsWith("kolvex:") && a.toUtf8().size() <= 2048) out << a;
  }
  return out;
}

bool SingleInstance::hand_over(const QString& name, const QStringList& args) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(500)) return false;
  auto payload = links_from(args).join('\n').toUtf8() + "\n\n";
  socket.write(payload);
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::listen(const QString& name, std::function<void(QStringList)> on_launch) {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    // Nobody answered hand_over, so whatever is there was left by a crash.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) return false;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this, on_launch] {
    while (auto* c = server_->nextPendingConnection()) {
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
