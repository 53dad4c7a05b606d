// The tray menu, clicked the way a desktop panel clicks it: over the session
// bus, through the status-item and menu protocols that panels speak.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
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

#include "devtools.hpp"
#include "test_display.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kolvex::shell::testing::free_tcp_port;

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
  bool running() const {
    siginfo_t info{};
    return pid > 0 && (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                       info.si_pid != pid);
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

// Whether something listens on the local socket at `path`.
bool listening(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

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

// "Quit Kolvex" from the tray ends the program with status 0 and at once,
// whatever it is still doing: here with nothing running, and while a print
// job's lp is still busy (a stand-in that sleeps). The next launch is then
// the one Kolvex.
TEST(Tray, QuitInTheTrayMenuEndsTheProgramWithStatusZero) {
  int argc = 1;
  char name[] = "tray_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  for (const bool printing : {false, true}) {
    SCOPED_TRACE(printing ? "while lp runs" : "with nothing running");
    TempDir tmp;
    kolvex::testsupport::SimMac sim;
    const auto lp_pid_file = tmp.path / "lp.pid";
    {
      std::ofstream lp(fs::path(sim.root()) / "usr/bin/lp", std::ios::trunc);
      lp << "#!/bin/sh\necho $$ > '" << lp_pid_file.string() << ".part' && mv '" << lp_pid_file.string() << ".part' '"
         << lp_pid_file.string() << "'\nexec sleep 300\n";
    }
    ::chmod((fs::path(sim.root()) / "usr/bin/lp").c_str(), 0755);
    struct LpReaper {
      fs::path file;
      ~LpReaper() {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) ::kill(pid, SIGKILL);
      }
    } lp_reaper{lp_pid_file};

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

    auto conn = QDBusConnection::connectToBus(QString::fromStdString(bus_address),
                                              printing ? "panel-printing" : "panel");
    ASSERT_TRUE(conn.isConnected()) << conn.lastError().message().toStdString();
    TrayWatcher watcher;
    ASSERT_TRUE(conn.registerObject("/StatusNotifierWatcher", &watcher,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                        QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(conn.registerService("org.kde.StatusNotifierWatcher"));

    const int port = free_tcp_port();
    const std::vector<std::string> env{"DISPLAY=:" + display, "DBUS_SESSION_BUS_ADDRESS=" + bus_address,
                                       "QT_QPA_PLATFORM=xcb", "XDG_CURRENT_DESKTOP=", "QT_QPA_PLATFORMTHEME="};
    auto with_port = env;
    with_port.push_back("QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port));
    Child kolvex;
    kolvex.pid = Child::start({KOLVEX_BINARY, "--root", sim.root(), "--minimized"}, with_port, tmp.path / "kolvex.txt");
    ASSERT_TRUE(pump_until([&] { return !watcher.registered.isEmpty(); }, 90s)) << slurp(tmp.path / "kolvex.txt");
    const auto item = watcher.registered.first();

    // The item's menu, as the panel would read it before drawing it.
    QString menu_path;
    ASSERT_TRUE(pump_until(
        [&] {
          auto get =
              QDBusMessage::createMethodCall(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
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

    if (printing) {
      // The print job, asked for from the page; its lp does not end.
      ASSERT_TRUE(pump_until(
          [&] {
            kolvex::shell::testing::DevTools tools;
            return tools.connect(port) && tools.evaluate("typeof window.__KOLVEX__.invoke") == "function" &&
                   tools.send("window.__KOLVEX__.invoke('print_test_page', '{}')");
          },
          60s))
          << slurp(tmp.path / "kolvex.txt");
      ASSERT_TRUE(pump_until([&] { return fs::exists(lp_pid_file); }, 60s)) << slurp(tmp.path / "kolvex.txt");
    }

    auto click = QDBusMessage::createMethodCall(item, menu_path, "com.canonical.dbusmenu", "Event");
    click << *quit << QString("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
    conn.call(click, QDBus::Block, 5000);
    // At once: nothing is waited for. The limit allows for a machine busy
    // with other work.
    auto status = kolvex.wait_exit(printing ? 20s : 60s);
    ASSERT_TRUE(status.has_value()) << "still running after Quit Kolvex\n" << slurp(tmp.path / "kolvex.txt");
    EXPECT_EQ(*status, 0) << slurp(tmp.path / "kolvex.txt");
    if (!printing) continue;

    // The print job is left to finish on its own.
    std::ifstream pid_in(lp_pid_file);
    pid_t lp_pid = 0;
    ASSERT_TRUE(pid_in >> lp_pid);
    EXPECT_EQ(::kill(lp_pid, 0), 0) << "lp was ended";

    // The next launch is the one Kolvex: one after it hands over to it.
    Child again;
    again.pid = Child::start({KOLVEX_BINARY, "--root", sim.root(), "--minimized"}, env, tmp.path / "again.txt");
    const auto socket = fs::path(sim.root()) / "Users/ann/Library/Application Support/com.kolvex.app/run/kolvex.socket";
    ASSERT_TRUE(pump_until([&] { return listening(socket) || !again.running(); }, 60s)) << slurp(tmp.path / "again.txt");
    Child third;
    third.pid = Child::start({KOLVEX_BINARY, "--root", sim.root(), "--minimized", "kolvex://open/scan"}, env,
                             tmp.path / "third.txt");
    auto third_status = third.wait_exit(60s);
    ASSERT_TRUE(third_status.has_value()) << "two run at once\n" << slurp(tmp.path / "third.txt");
    EXPECT_EQ(*third_status, 0) << slurp(tmp.path / "third.txt");
    EXPECT_TRUE(again.running()) << slurp(tmp.path / "again.txt");
  }
}

#include "tray_test.moc"
