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
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include <kolvex/actions/journal.hpp>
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

// A desktop session of the test's own: a session bus on which the test is
// the panel that shows status items, and a display.
class Desktop {
 public:
  Desktop(const fs::path& folder, const QString& name) : folder_(folder), name_(name) {
    bus_path_ = folder / "bus";
    bus_address_ = "unix:path=" + bus_path_.string();
    bus_.pid = Child::start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus_address_}, {},
                            folder / "bus.txt");
    std::tie(xvfb_.pid, display_) = kolvex::shell::testing::start_test_display(folder / "xvfb.txt");
  }
  ~Desktop() { QDBusConnection::disconnectFromBus(name_); }

  // Empty once the bus and the display are up and the test is the panel on
  // the bus; otherwise what went wrong.
  std::string start_panel() {
    if (display_.empty()) return "no display: " + slurp(folder_ / "xvfb.txt");
    if (!pump_until([&] { return fs::exists(bus_path_); }, 60s)) return "no bus: " + slurp(folder_ / "bus.txt");
    conn_ = QDBusConnection::connectToBus(QString::fromStdString(bus_address_), name_);
    if (!conn_.isConnected()) return conn_.lastError().message().toStdString();
    if (!conn_.registerObject("/StatusNotifierWatcher", &watcher_,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                  QDBusConnection::ExportAllProperties) ||
        !conn_.registerService("org.kde.StatusNotifierWatcher"))
      return "the panel could not register";
    return {};
  }

  // What a program started on this desktop needs in its environment; with
  // a port, its web engine's debugging side listens there.
  std::vector<std::string> env(int port = 0) const {
    std::vector<std::string> out{"DISPLAY=:" + display_, "DBUS_SESSION_BUS_ADDRESS=" + bus_address_,
                                 "QT_QPA_PLATFORM=xcb", "XDG_CURRENT_DESKTOP=", "QT_QPA_PLATFORMTHEME="};
    if (port > 0) out.push_back("QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port));
    return out;
  }

  // Waits for the next status item to come and for its menu, as the panel
  // would read it before drawing it; false when they do not come in time.
  bool wait_for_menu() {
    const auto before = watcher_.registered.size();
    if (!pump_until([&] { return watcher_.registered.size() > before; }, 90s)) return false;
    item_ = watcher_.registered.last();
    if (!pump_until(
            [&] {
              auto get = QDBusMessage::createMethodCall(item_, "/StatusNotifierItem",
                                                        "org.freedesktop.DBus.Properties", "Get");
              get << QString("org.kde.StatusNotifierItem") << QString("Menu");
              auto reply = conn_.call(get, QDBus::Block, 5000);
              if (reply.type() != QDBusMessage::ReplyMessage) return false;
              menu_path_ =
                  reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
              return !menu_path_.isEmpty() && menu_path_ != "/NO_DBUSMENU";
            },
            60s))
      return false;
    return pump_until(
        [&] {
          auto layout = QDBusMessage::createMethodCall(item_, menu_path_, "com.canonical.dbusmenu", "GetLayout");
          layout << 0 << -1 << QStringList{};
          auto reply = conn_.call(layout, QDBus::Block, 5000);
          if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return false;
          quit_ = find_item(reply.arguments().at(1).value<QDBusArgument>(), "Quit Kolvex");
          open_ = find_item(reply.arguments().at(1).value<QDBusArgument>(), "Open Kolvex");
          return quit_.has_value();
        },
        60s);
  }

  bool offers_open() const { return open_.has_value(); }

  // Clicks "Quit Kolvex" as the panel does.
  void click_quit() {
    auto click = QDBusMessage::createMethodCall(item_, menu_path_, "com.canonical.dbusmenu", "Event");
    click << *quit_ << QString("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
    conn_.call(click, QDBus::Block, 5000);
  }

 private:
  fs::path folder_;
  QString name_;
  fs::path bus_path_;
  std::string bus_address_;
  std::string display_;
  Child bus_, xvfb_;
  QDBusConnection conn_{QString()};
  TrayWatcher watcher_;
  QString item_, menu_path_;
  std::optional<int> quit_, open_;
};

// The value of `expression` in a running program's page, once its page
// answers, or nothing after a minute.
std::optional<nlohmann::json> in_page(int port, const std::string& expression) {
  std::optional<nlohmann::json> value;
  pump_until(
      [&] {
        kolvex::shell::testing::DevTools tools;
        if (!tools.connect(port) || tools.evaluate("typeof window.__KOLVEX__.invoke") != "function") return false;
        value = tools.evaluate(expression);
        return value.has_value();
      },
      60s);
  return value;
}

fs::path data_folder_of(const kolvex::testsupport::SimMac& sim) {
  return fs::path(sim.root()) / "Users/ann/Library/Application Support/com.kolvex.app";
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

    Desktop desktop(tmp.path, printing ? "panel-printing" : "panel");
    const auto problem = desktop.start_panel();
    ASSERT_TRUE(problem.empty()) << problem;
    const int port = free_tcp_port();
    Child kolvex;
    kolvex.pid = Child::start({KOLVEX_BINARY, "--root", sim.root(), "--minimized"}, desktop.env(port),
                              tmp.path / "kolvex.txt");
    ASSERT_TRUE(desktop.wait_for_menu()) << slurp(tmp.path / "kolvex.txt");
    EXPECT_TRUE(desktop.offers_open()) << "the menu offers to open the window";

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

    desktop.click_quit();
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
    again.pid =
        Child::start({KOLVEX_BINARY, "--root", sim.root(), "--minimized"}, desktop.env(), tmp.path / "again.txt");
    const auto socket = data_folder_of(sim) / "run/kolvex.socket";
    ASSERT_TRUE(pump_until([&] { return listening(socket) || !again.running(); }, 60s)) << slurp(tmp.path / "again.txt");
    Child third;
    third.pid = Child::start({KOLVEX_BINARY, "--root", sim.root(), "--minimized", "kolvex://open/scan"},
                             desktop.env(), tmp.path / "third.txt");
    auto third_status = third.wait_exit(60s);
    ASSERT_TRUE(third_status.has_value()) << "two run at once\n" << slurp(tmp.path / "third.txt");
    EXPECT_EQ(*third_status, 0) << slurp(tmp.path / "third.txt");
    EXPECT_TRUE(again.running()) << slurp(tmp.path / "again.txt");
  }
}

// What the page keeps in its storage (conversations, answers, drafts, the
// owner's settings) is there at the next start when the owner quits from
// the tray right after the page stored it: half a second after, and at
// once. The web engine writes its storage on a timer of seconds of its own.
TEST(Tray, WhatThePageStoredJustBeforeQuitIsThereAtTheNextStart) {
  int argc = 1;
  char name[] = "tray_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TempDir tmp;
  kolvex::testsupport::SimMac sim;
  Desktop desktop(tmp.path, "panel-storage");
  const auto problem = desktop.start_panel();
  ASSERT_TRUE(problem.empty()) << problem;

  const int port = free_tcp_port();
  Child kolvex;
  kolvex.pid =
      Child::start({KOLVEX_BINARY, "--root", sim.root(), "--minimized"}, desktop.env(port), tmp.path / "first.txt");
  ASSERT_TRUE(desktop.wait_for_menu()) << slurp(tmp.path / "first.txt");
  const std::string stamp = std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  ASSERT_EQ(in_page(port, "localStorage.setItem('kx.quitTest.early', 'early " + stamp + "'); 'stored'"), "stored")
      << slurp(tmp.path / "first.txt");
  std::this_thread::sleep_for(500ms);  // the moment the owner takes to quit
  ASSERT_EQ(in_page(port, "localStorage.setItem('kx.quitTest.last', 'last " + stamp + "'); 'stored'"), "stored");
  const auto asked = std::chrono::steady_clock::now();
  desktop.click_quit();
  auto status = kolvex.wait_exit(60s);
  ASSERT_TRUE(status.has_value()) << "still running after Quit Kolvex\n" << slurp(tmp.path / "first.txt");
  EXPECT_EQ(*status, 0) << slurp(tmp.path / "first.txt");
  std::cout << "Quit took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()
            << " ms\n";

  const int again_port = free_tcp_port();
  Child again;
  again.pid =
      Child::start({KOLVEX_BINARY, "--root", sim.root(), "--minimized"}, desktop.env(again_port), tmp.path / "again.txt");
  auto kept = in_page(again_port,
                      "JSON.stringify([localStorage.getItem('kx.quitTest.early'), localStorage.getItem('kx.quitTest.last')])");
  ASSERT_TRUE(kept.has_value()) << slurp(tmp.path / "again.txt");
  EXPECT_EQ(*kept, nlohmann::json(nlohmann::json::array({"early " + stamp, "last " + stamp}).dump()))
      << slurp(tmp.path / "first.txt");
}

// A quit from the tray that comes while a fix's step has changed the
// computer and its row is not yet written (the program holds the step there
// for the test until the quit begins): the quit waits for the row, ends with
// status 0, and the next start rolls the step back.
TEST(Tray, AQuitAsAFixStepChangesTheComputerLeavesItForTheNextStartToUndo) {
  int argc = 1;
  char name[] = "tray_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TempDir tmp;
  kolvex::testsupport::SimMac sim;
  // A Mac on which the item does not stay off: the fix would fail its check
  // and take its change back, so nothing but the quit's own wait can leave
  // the change recorded, whenever the quit ends the process.
  ASSERT_TRUE(fs::remove(fs::path(sim.root()) / ".sim/effect/bin/launchctl"));
  Desktop desktop(tmp.path, "panel-fix");
  const auto problem = desktop.start_panel();
  ASSERT_TRUE(problem.empty()) << problem;

  const int port = free_tcp_port();
  auto env = desktop.env(port);
  env.push_back("KOLVEX_TEST_HOLD_STEP_UNTIL_QUIT=1");
  Child kolvex;
  kolvex.pid = Child::start({KOLVEX_BINARY, "--root", sim.root(), "--minimized"}, env, tmp.path / "first.txt");
  ASSERT_TRUE(desktop.wait_for_menu()) << slurp(tmp.path / "first.txt");
  ASSERT_TRUE(in_page(port, "window.__KOLVEX__.invoke('apply_fixes', JSON.stringify({fixes: [{finding_id: 'f', "
                            "recipe_id: 'disable_startup_items', params: {items: ['LA:com.vendor.helper']}}]})); 'asked'")
                  .has_value())
      << slurp(tmp.path / "first.txt");
  ASSERT_TRUE(pump_until(
      [&] { return slurp(tmp.path / "first.txt").find("a fix step's change is made") != std::string::npos; }, 60s))
      << slurp(tmp.path / "first.txt");
  desktop.click_quit();
  auto status = kolvex.wait_exit(60s);
  ASSERT_TRUE(status.has_value()) << "still running after Quit Kolvex\n" << slurp(tmp.path / "first.txt");
  EXPECT_EQ(*status, 0) << slurp(tmp.path / "first.txt");

  auto calls_to = [&sim](const std::string& verb) {
    int n = 0;
    for (const auto& call : sim.calls())
      if (call.size() >= 3 && call[0] == "/bin/launchctl" && call[1] == verb && call[2].ends_with("/com.vendor.helper"))
        ++n;
    return n;
  };
  ASSERT_EQ(calls_to("disable"), 1) << "the step made no change\n" << slurp(fs::path(sim.root()) / ".sim/calls.log");
  EXPECT_EQ(calls_to("enable"), 0);
  {
    auto db = kolvex::actions::JournalDb::open(data_folder_of(sim));
    ASSERT_TRUE(db.has_value()) << db.error();
    auto ids = (*db)->entry_ids_with_status(kolvex::actions::EntryStatus::applying);
    ASSERT_TRUE(ids.has_value() && ids->size() == 1) << "the fix is not left applying";
    auto entry = (*db)->load_entry(ids->front());
    ASSERT_TRUE(entry.has_value()) << entry.error().display();
    ASSERT_EQ(entry->steps.size(), 1u) << "the changed step has no row";
  }

  // The next start turns the item back on and closes the entry.
  Child again;
  again.pid =
      Child::start({KOLVEX_BINARY, "--root", sim.root(), "--minimized"}, desktop.env(), tmp.path / "again.txt");
  std::optional<kolvex::actions::JournalEntry> after;
  EXPECT_TRUE(pump_until(
      [&] {
        auto db = kolvex::actions::JournalDb::open(data_folder_of(sim));
        if (!db) return false;
        auto ids = (*db)->recent_entry_ids();
        if (!ids || ids->empty()) return false;
        auto entry = (*db)->load_entry(ids->front());
        if (!entry || entry->status == kolvex::actions::EntryStatus::applying) return false;
        after = std::move(*entry);
        return true;
      },
      60s))
      << slurp(tmp.path / "again.txt");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->status, kolvex::actions::EntryStatus::failed);
  ASSERT_EQ(after->steps.size(), 1u);
  EXPECT_TRUE(after->steps[0].undone);
  EXPECT_EQ(calls_to("enable"), 1) << "the item was not turned back on";
  EXPECT_TRUE(again.running()) << slurp(tmp.path / "again.txt");
}

#include "tray_test.moc"
