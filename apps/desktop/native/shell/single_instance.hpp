#pragma once
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data_place.hpp"

namespace kolvex::shell {

// Keeps one running Kolvex per application-data folder: journal, state files
// and web data have one writer. Everything lives in a private folder of this
// user, "run" in the data folder, which every launch of this user finds
// alike, however it was started. The first launch takes an exclusive lock on
// that folder and holds it for its life, and only then listens on a local
// socket in it; a launch that cannot take the lock hands its kolvex: links
// over on that socket and ends. The one Kolvex locks and listens in a second
// private folder too, outside the data folder and named after it (see
// InstancePlace::beacon), so that a later launch still finds it when the
// data folder changes under it. Each side checks that the other runs as the
// same user where the system can tell, since a link may carry a family join
// code. Each link crosses as one frame (its length, then its bytes), so a
// link holding a line break stays one link.
inline constexpr const char* kInstanceLock = "kolvex.lock";
inline constexpr const char* kInstanceSocket = "kolvex.socket";

// The lock of the Kolvex of one run folder, held while this object lives. It
// is not inherited by programs this one starts.
class InstanceLock {
 public:
  InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  InstanceLock& operator=(InstanceLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~InstanceLock();

  // The lock of the run folder itself: taken; nothing when another process
  // holds it; an error when the folder is not a private folder of this user.
  static std::expected<std::optional<InstanceLock>, std::string> take_folder(const std::string& folder, uid_t uid);

  // The lock file in the run folder, which Kolvex versions before the
  // folder's own lock knew alone. Only the holder of the folder's lock comes
  // here, so what stands in its place is put right (`mended` says so): a
  // link, a pipe, a folder or another user's file is set aside and the file
  // made anew, and a file open to others made private.
  static std::expected<std::optional<InstanceLock>, std::string> take(const std::string& folder, uid_t uid,
                                                                     std::vector<std::string>* mended = nullptr);

  // The same, held on the application-data folder itself, which every launch
  // has whatever its run folder holds. Taken only where no other user may
  // open the folder (a folder they may read they could also lock): nothing
  // is taken, and no error given, for a folder open to others.
  static std::expected<std::optional<InstanceLock>, std::string> take_data_folder(const std::string& data_dir,
                                                                                 uid_t uid);

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  // Locks `fd`, which names `path`, or closes it.
  static std::expected<std::optional<InstanceLock>, std::string> lock_or_close(int fd, const std::string& path);
  int fd_;
};

// The address of the instance socket in `folder`. Where the folder's path is
// too long for a socket address (about a hundred bytes), the same folder is
// reached by a shorter way where the system has one; else an error saying
// the path is too long. `held` keeps open what that way needs, for as long
// as the address is used.
struct SocketAddress {
  sockaddr_un addr{};
  socklen_t size = 0;
  std::shared_ptr<void> held;
};
std::expected<SocketAddress, std::string> instance_address(const std::string& folder, uid_t uid);

// Each system's own part.
//
// A shorter path to the instance socket of `folder`, whose own path is too
// long for a socket address, where the system has one; `held` keeps open
// what the path needs for as long as it is used.
struct ShortSocketPath {
  std::string path;
  std::shared_ptr<void> held;
};
std::optional<ShortSocketPath> short_socket_path(const std::string& folder, uid_t uid);

class SingleInstance {
 public:
  // How a launch went: it holds the locks and is the one Kolvex; another
  // Kolvex of this data folder took its links; or another holds a lock but
  // never answered.
  struct Claim {
    enum Kind { first, handed_over, unanswered } kind;
    std::vector<InstanceLock> locks;
    // What was put right on the way, each a sentence for the log.
    std::vector<std::string> mended;
  };
  // Takes the lock of the run folder `place.folder` (and of the data folder
  // `data_dir` where no other user may open it, the lock file of earlier
  // versions, and the lock of `place.beacon`), or hands the links among
  // `args` over to the Kolvex that holds any of them, trying again for up
  // to `patience` while that one is still starting up to listen (or ending,
  // which frees them). An error when the run folder cannot be locked at all.
  static std::expected<Claim, std::string> claim(const std::expected<std::filesystem::path, std::string>& data_dir,
                                                 const InstancePlace& place, const QStringList& args,
                                                 std::chrono::milliseconds patience);

  // True when the Kolvex listening in `folder`, of this user, took the links.
  static bool hand_over(const std::string& folder, const QStringList& args);

  // Starts listening in `folder`, and goes on listening there for as long
  // as this object lives, binding its socket again should it be removed;
  // it may be called for several folders. Only the holder of its lock may,
  // so a socket found there was left by an instance that ended and is
  // replaced. `on_launch` gets the links of each later launch of this user,
  // from the event loop. The error says why nothing listens.
  std::expected<void, std::string> listen(const std::string& folder, std::function<void(QStringList)> on_launch);

  // Listens no more, while the locks stay held until the process ends: a
  // later launch then waits for this one to end instead of handing its links
  // to a Kolvex that would never read them.
  void stop_listening();

  // The links a launch may pass on: only kolvex: links, at most 16, each at
  // most 2048 bytes. The rest of a second launch's command line is untrusted
  // and dropped.
  static QStringList links_from(const QStringList& args);

  SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

 private:
  struct Listener {
    std::string folder;
    dev_t folder_dev = 0;  // of the folder when it was first listened in
    ino_t folder_ino = 0;
    int fd = -1;
    dev_t dev = 0;  // of the socket it is bound to
    ino_t ino = 0;
    std::unique_ptr<QSocketNotifier> notifier;
  };
  // A later launch's connection whose message has not all come yet.
  struct Pending {
    int fd = -1;
    QByteArray bytes;
    std::chrono::steady_clock::time_point since;
    std::unique_ptr<QSocketNotifier> notifier;
  };
  std::expected<void, std::string> bind_listener(Listener& l);
  void accept_launches(Listener& l);
  // Reads what has come on `p`; true when it is done with, one way or the
  // other, and may be dropped.
  bool read_pending(Pending& p);
  void drop(std::list<Pending>::iterator it);
  void keep_listening();

  std::list<Listener> listeners_;
  std::list<Pending> pending_;
  QTimer keeper_;
  std::function<void(QStringList)> on_launch_;
};

// The user at the other end of a connected local socket, where the system
// tells; nothing when it cannot.
std::optional<uid_t> peer_uid(int fd);

}  // namespace kolvex::shell
