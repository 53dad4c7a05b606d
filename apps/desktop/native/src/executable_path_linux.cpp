#include <kolvex/app/notify.hpp>

#include <unistd.h>

#include <memory>

namespace kolvex::app {

std::optional<std::string> executable_path() {
  std::string buf(4096, '\0');
  auto n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

namespace {

// No notification center here: the desktop shell brings its own notifier.
class NoNotifier final : public Notifier {
 public:
  bool available() override { return false; }
  void post(const std::string&, const std::string&, const std::string&) override {}
  NotifyStatus status(std::chrono::steady_clock::time_point) override { return NotifyStatus::unknown; }
  void open_settings() override {}
};

}  // namespace

std::shared_ptr<Notifier> system_notifier() {
  static auto notifier = std::make_shared<NoNotifier>();
  return notifier;
}

void install_notification_delegate() {}

}  // namespace kolvex::app
