// The tray menu, clicked the way a desktop panel clicks it: over the session
// bus, through the status-item and menu protocols that panels speak.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <kolvex/testsupport/sim_macos.hpp>

#include "test_display.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The panel's side of the status-item protocol: it accepts the program's
// item and says that a host is there to show it.
class TrayWatcher final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
  Q_PROPERTY(int ProtocolVersion READ protocol_version)

 public:
  QStringList registered;
  bool host_registered() const { return true; }
  QStringList items() const { return registered; }
  int protocol_version() const { return 0; }

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& item, const QDBusMessage& message) {
    // An item names its bus service, or only its object path on the caller's.
    registered << (item.startsWith('/') ? message.service() : item);
    Q_EMIT StatusNotifierItemRegistered(registered.last());
  }
  void RegisterStatusNotifierHost(const QString&) {}

 Q_SIGNALS:
  void StatusNotifierItemRegistered(const QString& item);
  void StatusNotifierHostRegistered();
};

namespace {

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("kolvex-tray-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

// A child process that is killed, with its group, when the test ends.
struct Child {
  pid_t pid = -1;
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  static pid_t start(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& out) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      for (auto& e : env) ::putenv(e.data());
      if (FILE* f = std::fopen(out.c_str(), "w")) {
        ::dup2(::fileno(f), 1);
        ::dup2(::fileno(f), 2);
      }
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    return pid;
  }
  // Exit status once the child ends within `limit`, else nothing.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return std::nullopt;
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Looks through a menu layout, (ia{sv}av), for the item labelled `label`.
std::optional<int> find_item(const QDBusArgument& node, const QString& label) {
  int id = 0;
  QVariantMap props;
  node.beginStructure();
  node >> id >> props;
  std::optional<int> found;
  if (props.value("label").toString() == label) found = id;
  node.beginArray();
  while (!node.atEnd()) {
    QDBusVariant child;
    node >> child;
    if (!found) found = find_item(child.variant().value<QDBusArgument>(), label);
  }
  node.endArray();
  node.endStructure();
  return found;
}

// Runs the event loop until `done` or the limit; false on time-out.
template <class F>
bool pump_until(F done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

}  // namespace

TEST(Tray, QuitInTheTrayMenuEndsTheProgramWithStatusZero) {
  int argc = 1;
  char name[] = "tray_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TempDir tmp;
  kolvex::testsupport::SimMac sim;

  // A session bus and a display of the test's own.
  auto bus_path = tmp.path / "bus";
  auto bus_address = "unix:path=" + bus_path.string();
  Child bus;
  bus.pid = Child::start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus_address}, {},
                         tmp.path / "bus.txt");
  Child xvfb;
  std::string display;
  std::tie(xvfb.pid, display) = kolvex::shell::testing::start_test_display(tmp.path / "xvfb.txt");
  ASSERT_FALSE(display.empty()) << slurp(tmp.path / "xvfb.txt");
  ASSERT_TRUE(pump_until([&] { return fs::exists(bus_path); }, 60s)) << slurp(tmp.path / "bus.txt");

  auto conn = QDBusConnection::connectToBus(QString::fromStdString(bus_address), "panel");
  ASSERT_TRUE(conn.isConnected()) << conn.lastError().message().toStdString();
  TrayWatcher watcher;
  ASSERT_TRUE(conn.registerObject("/StatusNotifierWatcher", &watcher,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                      QDBusConnection::ExportAllProperties));
  ASSERT_TRUE(conn.registerService("org.kde.StatusNotifierWatcher"));

  Child kolvex;
  kolvex.pid = Child::start(
      {KOLVEX_BINARY, "--root", sim.root(), "--minimized"},
      {"DISPLAY=:" + display, "DBUS_SESSION_BUS_ADDRESS=" + bus_address, "QT_QPA_PLATFORM=xcb",
       "XDG_CURRENT_DESKTOP=",
       "QT_QPA_PLATFORMTHEME="},
      tmp.path / "kolvex.txt");
  ASSERT_TRUE(pump_until([&] { return !watcher.registered.isEmpty(); }, 90s)) << slurp(tmp.path / "kolvex.txt");
  const auto item = watcher.registered.first();

  // The item's menu, as the panel would read it before drawing it.
  QString menu_path;
  ASSERT_TRUE(pump_until(
      [&] {
        auto get = QDBusMessage::createMethodCall(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
        get << QString("org.kde.StatusNotifierItem") << QString("Menu");
        auto reply = conn.call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage) return false;
        menu_path = reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
        return !menu_path.isEmpty() && menu_path != "/NO_DBUSMENU";
      },
      60s))
      << slurp(tmp.path / "kolvex.txt");

  std::optional<int> quit, open;
  ASSERT_TRUE(pump_until(
      [&] {
        auto layout = QDBusMessage::createMethodCall(item, menu_path, "com.canonical.dbusmenu", "GetLayout");
        layout << 0 << -1 << QStringList{};
        auto reply = conn.call(layout, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return false;
        auto root = reply.arguments().at(1).value<QDBusArgument>();
        quit = find_item(root, "Quit Kolvex");
        open = find_item(reply.arguments().at(1).value<QDBusArgument>(), "Open Kolvex");
        return quit.has_value();
      },
      60s));
  EXPECT_TRUE(open.has_value()) << "the menu offers to open the window";

  auto click = QDBusMessage::createMethodCall(item, menu_path, "com.canonical.dbusmenu", "Event");
  click << *quit << QString("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
  conn.call(click, QDBus::Block, 5000);
  auto status = kolvex.wait_exit(60s);
  ASSERT_TRUE(status.has_value()) << "still running after Quit Kolvex\n" << slurp(tmp.path / "kolvex.txt");
  EXPECT_EQ(*status, 0) << slurp(tmp.path / "kolvex.txt");
}

#include "tray_test.moc"
