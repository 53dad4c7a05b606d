#include "shell.hpp"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <thread>

#include <kolvex/actions/journal.hpp>
#include <kolvex/app/assets.hpp>
#include <kolvex/app/config.hpp>
#include <kolvex/app/load_history.hpp>
#include <kolvex/app/router.hpp>
#include <kolvex/app/setup.hpp>
#include <kolvex/app/updater.hpp>
#include <kolvex/platform/command_runner.hpp>
#include <kolvex/platform/machine_facts.hpp>
#include <kolvex/platform/mac_host.hpp>

#include "autostart.hpp"
#include "bridge.hpp"
#include "engine_switches.hpp"
#include "open_outside.hpp"
#include "page_policy.hpp"
#include "shell_handle.hpp"
#include "single_instance.hpp"
#include "startup_notice.hpp"
#include "system_events.hpp"

// Qt's clean-up routines, which QCoreApplication's destructor runs; exported
// by QtCore, declared in none of its public headers.
Q_CORE_EXPORT void qt_call_post_routines();

namespace kolvex::shell {
namespace {

const QString kOrigin = QStringLiteral("app://localhost");

// How long a launch keeps trying to reach the Kolvex that holds the lock:
// one that has just taken it listens a moment later, and one that is ending
// lets it go.
constexpr std::chrono::milliseconds kHandOverPatience{5000};

// How long a quit or restart waits for a fix's step in hand to get its row
// in the journal. A step's change and its row are milliseconds apart; one
// still changing the computer after this is cut off.
constexpr std::chrono::milliseconds kStepPatience{1500};

// Builds the configuration on a thread with an 8 MiB stack, as the build of
// a large generated configuration needs. Answers false when it failed.
bool build_config(app::AppConfig& out) {
  struct Job {
    app::AppConfig* out;
    bool ok = false;
  } job{&out};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
#if defined(__APPLE__)
    pthread_setname_np("kolvex-config");  // the Mac names only the calling thread
#else
    pthread_setname_np(pthread_self(), "kolvex-config");
#endif
    try {
      if (std::getenv("KOLVEX_TEST_FAIL_CONFIG")) throw std::runtime_error("configuration refused");
      *j->out = app::build_context();
      j->ok = true;
    } catch (...) {
      j->ok = false;
    }
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &job) != 0) {
    pthread_attr_destroy(&attr);
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return false;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.ok)
    std::fputs("thread 'kolvex-config' failed: the generated configuration failed during its creation\n", stderr);
  return job.ok;
}

// Serves the embedded page. Unknown paths, escapes and dot segments are
// not found; a damaged row fails the request instead of the program.
class AssetHandler final : public QWebEngineUrlSchemeHandler {
 public:
  explicit AssetHandler(std::string csp, QObject* parent) : QWebEngineUrlSchemeHandler(parent), csp_(std::move(csp)) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto url = job->requestUrl();
    if (url.host() != "localhost" || url.hasQuery() || url.hasFragment()) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto path = url.path(QUrl::FullyEncoded).toStdString();
    auto bytes = app::lookup_asset(path);
    if (!bytes) {
      job->fail(bytes.error() == app::AssetMiss::not_found ? QWebEngineUrlRequestJob::UrlNotFound
                                                           : QWebEngineUrlRequestJob::RequestFailed);
      return;
    }
    auto mime = app::mime_type(path == "/" ? "/index.html" : path);
    if (mime == "text/html") {
      auto page = with_policy(std::move(*bytes), csp_);
      if (!page) {
        std::cerr << "The page " << path << " was not served: " << page.error() << '\n';
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
      }
      *bytes = std::move(*page);
    }
    auto data = QByteArray::fromStdString(*bytes);
    auto* buffer = new QBuffer(job);
    buffer->setData(data);
    job->reply(QByteArray(mime.data(), static_cast<int>(mime.size())), buffer);
  }

 private:
  std::string csp_;
};

// The page may not leave the program's origin; web and mail links open in
// the owner's own programs.
class Page final : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    // A target="_blank" link or window.open: the address it asks for is
    // enough. No page is made for it, so none is left behind, whether it
    // names an address or none (about:blank).
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [](QWebEngineNewWindowRequest& request) { open_outside(request.requestedUrl()); });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool main_frame) override {
    if (url.scheme() == "app" && url.host() == "localhost") return true;
    if (main_frame) open_outside(url);
    return false;
  }
  // Without a page from here the engine asks newWindowRequested, which opens
  // nothing unless told to.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

 private:
  static void open_outside(const QUrl& url) {
    auto s = url.scheme();
    if (s == "http" || s == "https" || s == "mailto" || s == "tel") open_in_owners_program(url);
  }
};

class MainWindow final : public QMainWindow {
 public:
  std::function<void()> on_hidden;
  bool tray = false;

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (tray) {
      hide();
      if (on_hidden) on_hidden();
    } else {
      // Without a tray there is no way back to a hidden window.
      showMinimized();
    }
  }
};

class QtTasks final : public app::TaskPool {
 public:
  void spawn(std::function<void()> job) override { QThreadPool::globalInstance()->start(std::move(job)); }
};

struct Options {
  bool minimized = false;
  std::optional<std::string> sim_root;
  std::optional<std::string> sim_home;  // the simulated Mac's owner's home folder
  std::optional<QString> self_check;  // screenshot file
  QStringList links;
};

Options parse_options(const QStringList& args) {
  Options o;
  std::vector<std::string> all;
  for (const auto& a : args) all.push_back(a.toStdString());
  o.minimized = app::started_minimized(all);
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == "--root" && i + 1 < args.size()) o.sim_root = args[++i].toStdString();
#ifndef __APPLE__
    else if (args[i] == "--home" && i + 1 < args.size()) o.sim_home = args[++i].toStdString();
#endif
    else if (args[i] == "--self-check" && i + 1 < args.size()) o.self_check = args[++i];
  }
  o.links = SingleInstance::links_from(args.mid(1));
  return o;
}

QIcon make_icon(const app::Icon& icon) { return to_qicon(icon).value_or(QIcon()); }

// Ends the process with `status` without waiting for anything still
// running: commands, tasks on the thread pool (which the application's
// clean-up would wait for) and the programs they started. The system then
// frees the instance locks, and nothing of this run is left working on the
// data. A program such as lp that is still running is left to finish on its
// own; it holds nothing of Kolvex's. A fix cut off half-way is rolled back
// from the journal at the next start.
// The web engine's end, which Qt runs among the application's clean-up
// routines; the application's own end would first wait for every task on
// the thread pool. Chromium writes the storage of the profiles let go and
// ends its threads and helper processes.
void end_web_engine() { qt_call_post_routines(); }

[[noreturn]] void leave(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(status);
}

// Starts the program file `exe` again in this process, with the arguments
// of this run except its links, so no second instance ever sees the first one
// still running; the locks and the listening socket go with this run's
// program. Where it cannot, the process ends.
[[noreturn]] void restart(const std::string& exe, const std::vector<std::string>& args) {
  auto again = restart_arguments(args);
  std::vector<char*> list;
  for (auto& a : again) list.push_back(a.data());
  list.push_back(nullptr);
  // Not every library opens its files close-on-exec; the new program gets
  // none of this run's.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  platform::close_on_exec_from_3();
  ::execv(exe.c_str(), list.data());
  std::cerr << "could not restart: " << std::strerror(errno) << std::endl;
  leave(1);
}

// The program until it ends. Past the start it does not return: its end is
// leave or restart.
int run_program(int argc, char** argv) {
  QElapsedTimer started;
  started.start();
  bool tracing = false;
  for (int i = 1; i < argc; ++i) tracing = tracing || std::strcmp(argv[i], "--self-check") == 0;
  // The self-check reports how long each stage of the start took.
  auto stage = [&started, tracing](const char* what) {
    if (tracing) std::cerr << "self-check: " << what << " at " << started.elapsed() << " ms" << std::endl;
  };
  app::AppConfig config;
  if (!build_config(config)) return 101;

  // Before the web engine can read them: what outside settings may do to it
  // is fixed when the program is built.
  auto engine_args = confine_process_engine_switches(std::vector<std::string>(argv, argv + argc));
  std::vector<char*> qt_argv;
  for (auto& a : engine_args) qt_argv.push_back(a.data());
  int qt_argc = static_cast<int>(qt_argv.size());
  qt_argv.push_back(nullptr);

  // Chromium refuses to start as root with its sandbox on.
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);

  // The page needs nothing from the computer's files: everything it shows is
  // served from the program or comes through the bridge. Its scheme is
  // therefore not a local one: a local page may read file:// addresses,
  // and then only its content security policy would stand in the way of
  // page script. Like any web page, it reaches the product's web API and
  // the speed test through their CORS answers.
  QWebEngineUrlScheme scheme("app");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);

  stage("configuration built");
  QApplication qapp(qt_argc, qt_argv.data());
  // The web engine lists its graphics set-up on every start; that is for
  // Qt's own developers. QT_LOGGING_RULES still brings it back.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  stage("application made");
  // Taken now: after an update has replaced the bundle, this path names the
  // new program.
  const auto own_file = QCoreApplication::applicationFilePath().toStdString();
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(QString::fromStdString(config.product_name));
  auto opts = parse_options(QApplication::arguments());

  // Plug-ins, in order: the updater (only when configured) comes before the
  // single-instance hand-over, so a broken updater entry stops every start.
  std::shared_ptr<app::Updater> updater;
  if (config.has_updater()) {
    auto u = app::Updater::from_config(config);
    if (!u) {
      std::cerr << "Failed to initialise the updater: " << u.error() << '\n';
      return 1;
    }
    updater = std::make_shared<app::Updater>(std::move(*u));
  }
  auto paths = app::system_paths_for(opts.sim_root, opts.sim_home);
  auto data = app::data_dir(paths, config);

  // One Kolvex per data folder: the locks are taken, and the socket listened
  // on, before the journal, the state files or the web data are opened. Each
  // start recovers interrupted fixes from the journal, so a launch that
  // could keep no other out does not run at all, and tells the owner why.
  // Links of later launches that come before the page is made wait for it.
  QStringList early_links;
  std::function<void(const QStringList&)> open_later_links;
  // Held until the process ends: the program never returns from its event
  // loop's end (see leave below), so nothing of this run can still be
  // working on the data when the next Kolvex takes them.
  std::vector<InstanceLock> instance_locks;
  SingleInstance instance;
  // Without a data folder, what names this simulated Mac or this user's
  // missing home folder keeps its launches together.
  const auto place_key = data ? data->string() : paths.host_path("/") + "\n(no home folder)";
  auto place = instance_place(data, place_key, ::geteuid());
  if (!place) {
    std::cerr << "Kolvex cannot run safely (" << place.error().detail << "), so it does not start\n";
    const auto notice = place.error().kind == Unsafe::foreign_data_folder ? StartupNotice::data_folder_of_another_user
                        : place.error().kind == Unsafe::open_data_folder  ? StartupNotice::data_folder_open_to_others
                                                                           : StartupNotice::no_private_place;
    show_startup_notice(notice, QString::fromStdString(place.error().path));
    return 1;
  }
  for (const auto& what : place->mended) std::cerr << what << '\n';
  auto claim = SingleInstance::claim(data, *place, opts.links, kHandOverPatience);
  if (!claim) {
    std::cerr << "Kolvex cannot lock " << place->folder << " (" << claim.error() << "), so it does not start\n";
    show_startup_notice(StartupNotice::no_private_place, QString());
    return 1;
  }
  if (claim->kind == SingleInstance::Claim::handed_over) return 0;
  if (claim->kind == SingleInstance::Claim::unanswered) {
    std::cerr << "Kolvex already runs for " << place->folder << " but did not take this launch's links within "
              << kHandOverPatience.count() / 1000 << " s; this launch ends\n";
    show_startup_notice(StartupNotice::not_answering, QString());
    return 1;
  }
  instance_locks = std::move(claim->locks);
  for (const auto& what : claim->mended) std::cerr << what << '\n';
  auto on_launch = [&early_links, &open_later_links](const QStringList& links) {
    if (open_later_links) open_later_links(links);
    else early_links += links;
  };
  auto listening = instance.listen(place->folder, on_launch);
  if (!listening)
    std::cerr << "Cannot listen for later launches (" << listening.error()
              << "): each of them will end without reaching this one\n";
  if (!place->beacon.empty())
    if (auto also = instance.listen(place->beacon, on_launch); !also)
      std::cerr << "Cannot listen in " << place->beacon << " too (" << also.error() << ")\n";
  // The data folder was made owner-only by instance_place, before the web
  // engine can make it for its profile with looser rights. Nothing in one
  // Kolvex cannot trust is used: it then runs without a journal and keeps
  // its web data in memory only. In one it can, what another user put there
  // is set aside before anything in it is opened.
  if (data && !place->data_trusted) data = std::unexpected(std::string("the data folder cannot be trusted"));
  if (data)
    for (const auto& what : keep_data_folder_private(*data, ::geteuid())) std::cerr << what << '\n';
  const bool data_usable = data.has_value();

  // Host, journal, voice and the rest of the managed state are made on a
  // thread of their own while this one sets up the window and the web engine,
  // which keeps it busy for a quarter of a second. Nothing here touches Qt.
  // Where no thread can be started, they are made when first asked for.
  auto managed_made = std::async(std::launch::async | std::launch::deferred, [&paths, &data, has_updater = updater != nullptr] {
    auto runner = platform::make_posix_runner();
    platform::MacHostConfig host_config;
    platform::use_machine_facts(host_config, runner, paths);
    auto host = std::make_shared<platform::MacHost>(runner, paths, host_config);
    auto managed = app::make_managed_state(host, data, has_updater);
    if (auto home = paths.home()) managed.state->home = *home;
    return std::pair(std::move(managed), std::move(host));
  });
  app::install_notification_delegate();

  // Tray, when the desktop has one.
  MainWindow window;
  window.setWindowTitle(QString::fromStdString(config.window.title));
  window.setWindowIcon(make_icon(config.icon));
  auto show_window = [&window] {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
  };
  std::unique_ptr<QSystemTrayIcon> tray;
  QMenu tray_menu;
  QAction* open_item = tray_menu.addAction("Open Kolvex");
  QAction* quit_item = tray_menu.addAction("Quit Kolvex");
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray = std::make_unique<QSystemTrayIcon>(make_icon(config.icon));
    tray->setToolTip("Kolvex");
    QObject::connect(open_item, &QAction::triggered, show_window);
    QObject::connect(quit_item, &QAction::triggered, [] { QApplication::exit(0); });
    tray->setContextMenu(&tray_menu);
    QObject::connect(tray.get(), &QSystemTrayIcon::activated, [show_window](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::Trigger) show_window();
    });
    tray->show();
    window.tray = true;
  }

  // Window size from the screen it opens on.
  if (auto* screen = QGuiApplication::primaryScreen()) {
    auto area = screen->availableGeometry();
    auto size = app::main_window_size(area.width(), area.height(), 1.0);
    window.setMinimumSize(static_cast<int>(size.width), static_cast<int>(size.height));
    window.resize(static_cast<int>(size.width), static_cast<int>(size.height));
    window.move(area.center() - window.rect().center());
  }

  stage("window and tray made");
  // The web view with its own persistent profile, so the owner's
  // preferences survive a restart.
  auto* profile = data_usable ? new QWebEngineProfile(QStringLiteral("kolvex"), &qapp) : new QWebEngineProfile(&qapp);
  if (data_usable) {
    profile->setPersistentStoragePath(QString::fromStdString((*data / "webview").string()));
    profile->setCachePath(QString::fromStdString((*data / "webview-cache").string()));
  }
#ifndef __APPLE__
  // The page looks after the simulated Mac, so it speaks as it would on a
  // Mac (menu-bar wording, Mac settings names).
  auto ua = profile->httpUserAgent();
  ua.replace(QRegularExpression("\\(X11; Linux [^)]*\\)"), "(Macintosh; Intel Mac OS X 13_0)");
  profile->setHttpUserAgent(ua);
#endif
  profile->installUrlSchemeHandler("app", new AssetHandler(config.csp_header(), profile));
  QWebEngineScript adapter;
  adapter.setName("kolvex-bridge");
  adapter.setInjectionPoint(QWebEngineScript::DocumentCreation);
  adapter.setWorldId(QWebEngineScript::MainWorld);
  adapter.setRunsOnSubFrames(false);
  adapter.setSourceCode(page_adapter_script());
  profile->scripts()->insert(adapter);

  stage("profile made");
  auto [managed, host] = managed_made.get();
  // For the tests: a fix's step, once its change is made, waits until the
  // quit waits for it before its row is written, so a test can quit at that
  // moment.
  if (std::getenv("KOLVEX_TEST_HOLD_STEP_UNTIL_QUIT") && managed.state->journal) {
    auto& steps = managed.state->journal->conn->steps();
    steps.after_change = [&steps] {
      std::cerr << "a fix step's change is made; its row waits for the quit" << std::endl;
      steps.wait_for_the_end(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    };
  }
  std::thread(app::load_sampler, host, managed.watch).detach();
  stage("managed state made");
  auto* view = new QWebEngineView(&window);
  auto* page = new Page(profile, view);
  // The page's own tones play without a press first, as a program's sounds
  // do: the tone of an automatic check that found something comes while the
  // owner may not have touched the window since it started.
  page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  view->setPage(page);
  window.setCentralWidget(view);

  QtTasks tasks;
  PageEvents events;
  QtAppHandle handle(data, &events, config.icon);
  handle.window = &window;
  handle.view = view;
  handle.open_item = open_item;
  handle.quit_item = quit_item;
  handle.attach_tray(tray.get());
  handle.update_service = updater;
  app::Router router(managed, handle, tasks);
  auto* bridge = new Bridge(config, router, page, &window);
  events.attach(bridge);
  handle.show = show_window;
  bridge->open_links(opts.links);
  bridge->on_minimize = [&window] { window.showMinimized(); };
  bridge->on_close = [&window] { window.close(); };
  bridge->on_toggle_maximize = [&window] { window.isMaximized() ? window.showNormal() : window.showMaximized(); };
  bridge->is_maximized = [&window] { return window.isMaximized(); };
  bridge->set_autostart = set_autostart;
  bridge->autostart_enabled = autostart_enabled;
  bridge->notify = [&tray](const QString& title, const QString& body) {
    if (tray) tray->showMessage(title, body);
  };
  window.on_hidden = [bridge] { bridge->dispatch_event("hidden-to-tray", "null"); };

  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("kolvex"), bridge);
  page->setWebChannel(channel);

  // A later launch's links and those the system opens with Kolvex come the
  // same way: the window comes to the front and the page gets them.
  auto links_opened = [show_window, bridge](const QStringList& links) {
    show_window();
    bridge->open_links(links);
  };
  open_later_links = links_opened;
  if (!early_links.isEmpty()) links_opened(std::exchange(early_links, {}));
#ifdef __APPLE__
  constexpr bool dock = true;
#else
  constexpr bool dock = false;
#endif
  qapp.installEventFilter(new SystemEvents(
      {.links_opened = links_opened,
       .window_shown = [&window] { return window.isVisible() && !window.isMinimized(); },
       .reopen = show_window},
      dock, &window));

  stage("web view made");
  QObject::connect(page, &QWebEnginePage::loadFinished, page, [stage](bool) { stage("page loaded"); });
  page->load(QUrl(kOrigin + "/index.html"));
  if (!opts.minimized || opts.self_check) show_window();

  if (opts.self_check) {
    // The first command the page itself sends marks the moment the program
    // is of use; the start-up benchmark times it.
    QObject::connect(
        bridge, &Bridge::answered, bridge,
        [stage](int, bool, const QString&) {
          stage("first command answered");
          std::cout << "self-check: first command answered" << std::endl;
        },
        Qt::SingleShotConnection);
    // Runs a full check through the page's own bridge, then saves a picture
    // of the window and ends.
    auto file = *opts.self_check;
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [page](bool) {
      page->runJavaScript(
          "(function () {"
          "  var k = window.__KOLVEX__, steps = [];"
          "  k.setEventSink(function (ev, id, p) { if (ev === 'scan-step') steps.push(JSON.parse(p)); });"
          "  var t0 = performance.now();"
          "  k.invoke('plugin:event|listen', JSON.stringify({event: 'scan-step', target: {kind: 'Any'}, handler: 0}))"
          "   .then(function () { return k.invoke('scan', '{}'); })"
          "   .then(function (r) { window.__kolvexCheck = {ok: true, steps: steps, answer: r}; },"
          "         function (e) { window.__kolvexCheck = {ok: false, steps: steps, answer: String(e)}; })"
          "   .then(function () { window.__kolvexCheckMs = Math.round(performance.now() - t0); });"
          "})();");
    });
    auto* poll = new QTimer(&window);
    // The count lives in the handler: this block ends long before the timer
    // first fires.
    QObject::connect(poll, &QTimer::timeout, [&, poll, page, file, waited = 0]() mutable {
      waited += 20;
      if (waited > 120000) {
        std::cerr << "self-check: no answer from the check\n";
        QApplication::exit(1);
        return;
      }
      page->runJavaScript("JSON.stringify(window.__kolvexCheck || null)", [&, poll, file](const QVariant& v) {
        auto text = v.toString();
        if (text.isEmpty() || text == "null" || !poll->isActive()) return;
        poll->stop();
        stage("answer read");
        std::cout << "self-check answer: " << text.toStdString() << std::endl;
        page->runJavaScript("window.__kolvexCheckMs", [](const QVariant& ms) {
          std::cerr << "self-check: the check took " << ms.toInt() << " ms in the page" << std::endl;
        });
        // Then the owner's way: past the welcome screen and a check from the
        // home screen, so the picture shows what the check found. That waits a
        // second, in which the program rests as started: the start benchmark
        // reads its memory then.
        page->runJavaScript(
            "(function () {"
            "  function press(label) {"
            "    var b = Array.prototype.find.call(document.querySelectorAll('button'),"
            "      function (x) { return x.textContent.trim() === label && !x.disabled; });"
            "    if (b) b.click();"
            "    return !!b;"
            "  }"
            "  setTimeout(function () { press('Get started'); }, 1000);"
            "  setTimeout(function () { press('Check my computer'); }, 1800);"
            "})();");
        QTimer::singleShot(9000, [&window, file, text] {
          bool saved = window.grab().save(file);
          std::cout << (saved ? "self-check: window saved to " : "self-check: could not save ")
                    << file.toStdString() << std::endl;
          bool ok = text.contains("\"ok\":true");
          QApplication::exit(ok && saved ? 0 : 1);
        });
      });
    });
    // Read often: the time to the answer is what the start benchmark measures.
    poll->start(20);
  }

  const int status = QApplication::exec();
  // The end. A later launch now waits for this process to end, which frees
  // the locks, rather than hand its links to a loop that no longer runs.
  instance.stop_listening();
  // No step of a fix begins from here on; the one in hand, if any, gets its
  // row while the web engine ends.
  const auto steps_by = std::chrono::steady_clock::now() + kStepPatience;
  actions::StepGuard* steps = managed.state->journal ? &managed.state->journal->conn->steps() : nullptr;
  if (steps) steps->stop();
  // The page and its profile are let go while everything they use is still
  // there, then the web engine ends as at the application's end: it writes
  // what the page stored, which it otherwise keeps for seconds, and its
  // helper processes end.
  window.hide();
  delete view;
  delete profile;
  end_web_engine();
  if (steps && !steps->wait_idle(steps_by))
    std::cerr << "A fix was still changing the computer after " << kStepPatience.count()
              << " ms; the next start rolls back what the journal holds of it\n";
  if (handle.restart_requested()) restart(own_file, std::vector<std::string>(argv, argv + argc));
  leave(status);
}

}  // namespace

int run(int argc, char** argv) { return run_program(argc, argv); }

}  // namespace kolvex::shell
