#pragma once
#include <QSocketNotifier>
#include <QStringList>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kolvex::shell {

// Keeps one running Kolvex per application-data folder: journal, state files
// and web data have one writer. Everything lives in the folder "run" of the
// data folder, which every launch of this user finds alike, however it was
// started. The first launch takes an exclusive lock there and holds it for
// its life, and only then listens on a local socket beside it; a launch that
// cannot take the lock hands its kolvex: links over on that socket and ends.
// Each side checks that the other runs as the same user where the system can
// tell, since a link may carry a family join code. Each link crosses as one
// frame (its length, then its bytes), so a link holding a line break stays
// one link.
inline constexpr const char* kInstanceLock = "kolvex.lock";
inline constexpr const char* kInstanceSocket = "kolvex.socket";

// Fine when `path` is a folder itself (not a link to one) that belongs to
// `uid` and that no one else may enter, read or write.
std::expected<void, std::string> check_owner_only_folder(const std::string& path, uid_t uid);

// The folder "run" that Kolvex makes for itself, owner-only, in the
// application-data folder `data_dir`. A shared temporary folder is never
// used: another user could make the folder there first and so keep every
// launch from finding the running one. An error when it cannot be trusted.
std::expected<std::string, std::string> instance_folder(
    const std::expected<std::filesystem::path, std::string>& data_dir, uid_t uid);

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

  // Taken; nothing when another process holds it; an error when the lock
  // file cannot be used (it is then not a regular file of this user, or the
  // folder refuses it).
  static std::expected<std::optional<InstanceLock>, std::string> take(const std::string& folder, uid_t uid);

  // The same, held on the application-data folder itself: a folder of this
  // user, which every launch has whatever the run folder holds. An error
  // when it is not such a folder or cannot be locked.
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
    // Why one of the two locks could not be used, when the other was held.
    std::string refused;
  };
  // Takes the lock of the data folder `data_dir` and that of the run folder
  // `folder`, or hands the links among `args` over to the Kolvex that holds
  // either, trying again for up to `patience` while that one is still
  // starting up to listen (or ending, which frees them). Both are taken
  // where they can be: a launch that can use only one of them still keeps
  // out one that can use only the other, and a Kolvex of an earlier version
  // that knew the run folder's lock only. An error when neither can be used:
  // this launch could not keep another out.
  static std::expected<Claim, std::string> claim(const std::expected<std::filesystem::path, std::string>& data_dir,
                                                 const std::expected<std::string, std::string>& folder,
                                                 const QStringList& args, std::chrono::milliseconds patience);

  // True when the Kolvex listening in `folder`, of this user, took the links.
  static bool hand_over(const std::string& folder, const QStringList& args);

  // Starts listening in `folder`; only the holder of its lock may, so a
  // socket found there was left by an instance that ended and is replaced.
  // `on_launch` gets the links of each later launch of this user, from the
  // event loop. The error says why nothing listens.
  std::expected<void, std::string> listen(const std::string& folder, std::function<void(QStringList)> on_launch);

  // The links a launch may pass on: only kolvex: links, at most 16, each at
  // most 2048 bytes. The rest of a second launch's command line is untrusted
  // and dropped.
  static QStringList links_from(const QStringList& args);

  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

 private:
  void accept_launches();

  int listener_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void(QStringList)> on_launch_;
};

// The user at the other end of a connected local socket, where the system
// tells; nothing when it cannot.
std::optional<uid_t> peer_uid(int fd);

}  // namespace kolvex::shell
