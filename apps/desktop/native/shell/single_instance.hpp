#pragma once
#include <QLocalServer>
#include <QStringList>

#include <functional>
#include <memory>

namespace kolvex::shell {

// Keeps one running instance per user. The first instance listens on a local
// socket; a later launch hands over its kolvex: links and ends.
class SingleInstance {
 public:
  // True when another instance answered and took the links; this process
  // should then end with status 0.
  static bool hand_over(const QString& name, const QStringList& args);
  // Starts listening; a socket left behind by a crashed instance is removed
  // first. `on_launch` gets the links of each later launch.
  bool listen(const QString& name, std::function<void(QStringList)> on_launch);

  // The links a launch may pass on: only kolvex: links, at most 16, each at
  // most 2048 bytes. The rest of a second launch's command line is untrusted
  // and dropped.
  static QStringList links_from(const QStringList& args);

 private:
  std::unique_ptr<QLocalServer> server_;
};

QString instance_name();

}  // namespace kolvex::shell
