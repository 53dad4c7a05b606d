#pragma once
#include <QLocalServer>
#include <QStringList>

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kolvex::shell {

// Keeps one running instance per user. The first instance listens on a local
// socket in a folder only its owner can reach; a later launch hands over its
// kolvex: links and ends. Each side checks that the other runs as the same
// user where the system can tell, since a link may carry a family join code.
// Each link crosses as one frame (its length, then its bytes), so a link
// holding a line break stays one link.
class SingleInstance {
 public:
  // True when another instance of this user answered and took the links;
  // this process should then end with status 0. `socket` is a full path.
  static bool hand_over(const QString& socket, const QStringList& args);
  // Starts listening; a socket left behind by a crashed instance is removed
  // first. `on_launch` gets the links of each later launch of this user.
  // The error says why nothing listens.
  std::expected<void, std::string> listen(const QString& socket, std::function<void(QStringList)> on_launch);

  // The links a launch may pass on: only kolvex: links, at most 16, each at
  // most 2048 bytes. The rest of a second launch's command line is untrusted
  // and dropped.
  static QStringList links_from(const QStringList& args);

 private:
  std::unique_ptr<QLocalServer> server_;
};

QString instance_name();

// Fine when `path` is a folder itself (not a link to one) that belongs to
// `uid` and that no one else may enter, read or write.
std::expected<void, std::string> check_owner_only_folder(const std::string& path, uid_t uid);

// The folder for the instance socket: the per-user runtime folder when it is
// set and owner-only, else the folder "run" that Kolvex makes for itself in
// the application-data folder `data_dir`. A shared temporary folder is never
// used: another user could make the folder there first and so keep every
// launch from finding the running one. An error when neither can be trusted.
std::expected<std::string, std::string> instance_folder(
    const std::optional<std::string>& runtime_dir,
    const std::expected<std::filesystem::path, std::string>& data_dir, uid_t uid);

// The full path of this user's instance socket, from the process environment
// and the application-data folder (which must exist).
std::expected<QString, std::string> instance_socket(const std::expected<std::filesystem::path, std::string>& data_dir);

// The user at the other end of a connected local socket, where the system
// tells; nothing when it cannot.
std::optional<uid_t> peer_uid(int fd);

}  // namespace kolvex::shell
