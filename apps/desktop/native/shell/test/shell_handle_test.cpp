// The shell's side of the tray, window and notification commands, on Qt's
// offscreen platform: real menu actions, tray icon and window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QPrinter>
#include <QWebEngineView>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <thread>

#include <kolvex/app/router.hpp>

#include "shell_handle.hpp"

using namespace kolvex;
using kolvex::shell::QtAppHandle;
using nlohmann::json;

namespace {

class Threads final : public app::TaskPool {
 public:
  void spawn(std::function<void()> job) override { threads_.emplace_back(std::move(job)); }
  void join() {
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  ~Threads() override { join(); }

 private:
  std::vector<std::thread> threads_;
};

app::Icon grey_icon() {
  app::Icon icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    icon.rgba[i] = 100, icon.rgba[i + 1] = 100, icon.rgba[i + 2] = 100, icon.rgba[i + 3] = 255;
  }
  return icon;
}

QColor tray_pixel(const QSystemTrayIcon& tray, int x, int y) {
  return tray.icon().pixmap(QSize(32, 32)).toImage().pixelColor(x, y);
}

// One Qt application for the whole test; the shell's objects around it.
struct Rig {
  int argc = 1;
  char name[16] = "shell_handle";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> qapp;
  kolvex::RecordingSink sink;
  std::unique_ptr<QtAppHandle> handle;
  QMenu* menu = nullptr;
  QAction *open = nullptr, *quit = nullptr;
  QSystemTrayIcon* tray = nullptr;
  QWidget* window = nullptr;
  app::Managed managed;
  Threads pool;
  std::unique_ptr<app::Router> router;

  Rig() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web view's engine runs as root only without its sandbox.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qapp = std::make_unique<QApplication>(argc, argv);
    handle = std::make_unique<QtAppHandle>(std::unexpected(std::string("no home")), &sink, grey_icon());
    menu = new QMenu;
    open = menu->addAction("Open Kolvex");
    quit = menu->addAction("Quit Kolvex");
    tray = new QSystemTrayIcon(*shell::to_qicon(grey_icon()));
    tray->setToolTip("Kolvex");
    window = new QWidget;
    handle->open_item = open;
    handle->quit_item = quit;
    handle->window = window;
    handle->show = [w = window] { w->show(); };
    handle->attach_tray(tray);
    managed.menu = std::make_shared<app::TrayMenu>();
    router = std::make_unique<app::Router>(managed, *handle, pool);
  }
  ~Rig() {
    pool.join();
    delete tray;
    delete menu;
    delete window;
    handle.reset();
    qapp.reset();
  }

  app::Answer call(std::string_view command, const json& args) {
    std::optional<app::Answer> got;
    std::mutex m;
    EXPECT_TRUE(router->invoke(command, args, [&](app::Answer a) {
      std::lock_guard lock(m);
      got = std::move(a);
    }));
    pool.join();
    return got.value_or(std::unexpected(std::string("no answer")));
  }
};

}  // namespace

TEST(ShellHandle, TrayCommandsReachTheRealMenuAndIcon) {
  Rig rig;
  const app::Answer null_answer = nlohmann::ordered_json(nullptr);
  EXPECT_EQ(rig.call("tray_labels", {{"open", "Åbn Kolvex"}, {"quit", "Q&A"}, {"tooltip", "Kolvex (da)"}}),
            null_answer);
  EXPECT_EQ(rig.open->text().toStdString(), "Åbn Kolvex");
  EXPECT_EQ(rig.quit->text().toStdString(), "Q&&A");  // shown as "Q&A", no mnemonic
  EXPECT_EQ(rig.tray->toolTip().toStdString(), "Kolvex (da)");
  EXPECT_EQ(rig.managed.menu->open, "Åbn Kolvex");

  EXPECT_EQ(rig.call("tray_attention", {{"on", true}, {"tooltip", "News"}}), null_answer);
  EXPECT_EQ(tray_pixel(*rig.tray, 22, 22), QColor(229, 165, 10, 255));
  EXPECT_EQ(tray_pixel(*rig.tray, 31, 22), QColor(59, 24, 56, 255));
  EXPECT_EQ(tray_pixel(*rig.tray, 2, 2), QColor(100, 100, 100, 255));
  EXPECT_EQ(rig.tray->toolTip().toStdString(), "News");
  EXPECT_EQ(rig.call("tray_attention", {{"on", false}, {"tooltip", "Kolvex"}}), null_answer);
  EXPECT_EQ(tray_pixel(*rig.tray, 22, 22), QColor(100, 100, 100, 255));

  // Without a web view there is nothing to print.
  EXPECT_EQ(rig.call("print_window", json::object()),
            app::Answer(std::unexpected(std::string("current webview is not a WebviewWindow"))));
  // The tray cannot show messages here, so nothing is allowed or posted.
  EXPECT_EQ(rig.call("mac_notify_status", json::object()), app::Answer(nlohmann::ordered_json("unknown")));
  EXPECT_EQ(rig.call("mac_notify", {{"title", "T"}, {"body", "B"}}), null_answer);

  // Window requests may come from any thread and are carried out in order.
  rig.window->show();
  std::thread([&] { rig.handle->hide_main_window(); }).join();
  QCoreApplication::processEvents();
  EXPECT_FALSE(rig.window->isVisible());
  rig.handle->show_main_window();
  QCoreApplication::processEvents();
  EXPECT_TRUE(rig.window->isVisible());

  // A restart ends the event loop normally and leaves the new start to run().
  EXPECT_FALSE(rig.handle->restart_requested());
  ASSERT_TRUE(rig.handle->restart());
  QTimer::singleShot(10000, [] { QCoreApplication::exit(3); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(rig.handle->restart_requested());
}

TEST(ShellHandle, ARestartedProgramComesBackWithItsWindowAndWithoutTheFirstLaunchsLinks) {
  using V = std::vector<std::string>;
  struct Case {
    V args, want;
  } cases[] = {
      {{"kolvex", "--minimized"}, {"kolvex"}},
      {{"kolvex", "--root", "/sim", "--minimized", "kolvex://join/ABCD1234"}, {"kolvex", "--root", "/sim"}},
      {{"kolvex", "kolvex://open/scan", "--root", "/sim", "kolvex:family/join?code=123456"},
       {"kolvex", "--root", "/sim"}},
      {{"kolvex", "--Minimized", "https://x.example", "Kolvex-notes"},
       {"kolvex", "--Minimized", "https://x.example", "Kolvex-notes"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::restart_arguments(c.args), c.want);
}

TEST(ShellHandle, IconsWhosePixelsDoNotFillThemAreRefused) {
  Rig rig;  // pictures need the application
  EXPECT_TRUE(shell::to_qicon(grey_icon()));
  EXPECT_FALSE(shell::to_qicon(app::Icon{32, 32, std::vector<std::uint8_t>(100)}));
  EXPECT_FALSE(shell::to_qicon(app::Icon{0, 0, {}}));
}

// Kept last: the web engine starts once per process.
TEST(ShellHandle, PrintsTheWebViewToThePrinterTheOwnerChose) {
  Rig rig;
  auto pdf = std::filesystem::temp_directory_path() / ("kolvex-print-" + std::to_string(::getpid()) + ".pdf");
  auto* view = new QWebEngineView(rig.window);
  rig.handle->view = view;
  QEventLoop loaded;
  QObject::connect(view, &QWebEngineView::loadFinished, &loaded, [&](bool) { loaded.quit(); });
  view->setHtml("<html><body><h1>Kolvex test page</h1></body></html>");
  QTimer::singleShot(60000, &loaded, &QEventLoop::quit);
  loaded.exec();

  int asked = 0;
  rig.handle->choose_printer = [&](QPrinter& printer) {
    ++asked;
    if (asked == 1) return false;  // the owner cancels
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    return true;
  };
  const app::Answer null_answer = nlohmann::ordered_json(nullptr);
  EXPECT_EQ(rig.call("print_window", json::object()), null_answer);
  EXPECT_FALSE(std::filesystem::exists(pdf));

  std::optional<bool> finished;
  QEventLoop printed;
  QObject::connect(view, &QWebEngineView::printFinished, &printed, [&](bool ok) {
    finished = ok;
    printed.quit();
  });
  EXPECT_EQ(rig.call("print_window", json::object()), null_answer);
  // A second request while the first one prints is refused, not queued.
  EXPECT_EQ(rig.call("print_window", json::object()),
            app::Answer(std::unexpected(std::string("the window is already being printed"))));
  QTimer::singleShot(60000, &printed, &QEventLoop::quit);
  printed.exec();
  ASSERT_TRUE(finished.has_value()) << "the print never finished";
  EXPECT_TRUE(*finished);
  std::ifstream in(pdf, std::ios::binary);
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
  // Once done, the window can be printed again.
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.call("print_window", json::object()), null_answer);
  QEventLoop again;
  QObject::connect(view, &QWebEngineView::printFinished, &again, [&](bool) { again.quit(); });
  QTimer::singleShot(60000, &again, &QEventLoop::quit);
  again.exec();
  EXPECT_EQ(asked, 3);
  std::filesystem::remove(pdf);
}
