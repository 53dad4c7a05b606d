// The page's one channel object, reached as the page reaches it: a real web
// page loaded from the program's own origin, calls by name with their
// arguments as JSON text, answers read back from the signal the page hears.
// Also what reaches the program from outside while it runs: links opened by
// the system or a later launch, and the Dock icon.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFileOpenEvent>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWidget>
#include <QtEndian>
#include <QThreadPool>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <kolvex/app/config.hpp>
#include <kolvex/app/router.hpp>
#include <kolvex/base/events.hpp>
#include <kolvex/base/strict_json.hpp>

#include <fmt/format.h>

#include "bridge.hpp"
#include "shell_handle.hpp"
#include "single_instance.hpp"
#include "system_events.hpp"

using namespace kolvex;
using nlohmann::json;

namespace {

class BlankPage final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto* body = new QBuffer(job);
    body->setData("<html><head></head><body></body></html>");
    job->reply("text/html", body);
  }
};

// Slow commands run on Qt's thread pool, as in the program.
class PoolTasks final : public app::TaskPool {
 public:
  void spawn(std::function<void()> job) override { QThreadPool::globalInstance()->start(std::move(job)); }
};

struct Answered {
  bool ok = false;
  std::string payload;
};

// One page on app://localhost and the bridge beside it, as the shell builds
// them, over a router that holds no managed state: every command reads its
// arguments and then stops, so odd arguments can be sent to all of them.
struct BridgeRig {
  int argc = 1;
  char name[16] = "bridge_test";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> qapp;
  QWebEngineProfile* profile = nullptr;
  QWebEnginePage* page = nullptr;
  RecordingSink sink;
  std::unique_ptr<shell::QtAppHandle> handle;
  app::AppConfig config = app::build_context();
  app::Managed managed;
  PoolTasks pool;
  std::unique_ptr<app::Router> router;
  std::unique_ptr<shell::Bridge> bridge;
  int next_call = 1;

  BridgeRig() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QWebEngineUrlScheme scheme("app");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qapp = std::make_unique<QApplication>(argc, argv);
    profile = new QWebEngineProfile(qapp.get());
    profile->installUrlSchemeHandler("app", new BlankPage(profile));
    page = new QWebEnginePage(profile, profile);
    QEventLoop loaded;
    QObject::connect(page, &QWebEnginePage::loadFinished, &loaded, [&](bool) { loaded.quit(); });
    page->load(QUrl("app://localhost/index.html"));
    QTimer::singleShot(60000, &loaded, &QEventLoop::quit);
    loaded.exec();
    handle = std::make_unique<shell::QtAppHandle>(std::unexpected(std::string("no data")), &sink,
                                                  app::Icon{1, 1, {0, 0, 0, 255}});
    router = std::make_unique<app::Router>(managed, *handle, pool);
    bridge = std::make_unique<shell::Bridge>(config, *router, page);
  }
  // Sends one call and waits for its one answer.
  std::optional<Answered> call(const std::string& command, const std::string& args_json) {
    const int id = next_call++;
    std::optional<Answered> got;
    int answers = 0;
    QEventLoop wait;
    auto conn = QObject::connect(bridge.get(), &shell::Bridge::answered, &wait,
                                 [&](int call_id, bool ok, const QString& payload) {
                                   if (call_id != id) return;
                                   ++answers;
                                   got = Answered{ok, payload.toStdString()};
                                   wait.quit();
                                 });
    bridge->invoke(QString::fromStdString(command), QString::fromStdString(args_json), id);
    if (!got) {
      QTimer::singleShot(20000, &wait, &QEventLoop::quit);
      wait.exec();
    }
    QCoreApplication::processEvents();
    QObject::disconnect(conn);
    EXPECT_LE(answers, 1) << command;
    return got;
  }
  // The error text of a refused call.
  std::string error(const std::string& command, const std::string& args_json) {
    auto got = call(command, args_json);
    if (!got) return "<no answer>";
    if (got->ok) return "<ok " + got->payload + ">";
    auto text = json::parse(got->payload, nullptr, false);
    return text.is_string() ? text.get<std::string>() : got->payload;
  }
};

// One per process and never torn down: the web engine starts once.
BridgeRig& the_rig() {
  static BridgeRig* rig = new BridgeRig;
  return *rig;
}

// Runs the event loop until `done`, for at most a minute.
bool spin_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    QEventLoop wait;
    QTimer::singleShot(20, &wait, &QEventLoop::quit);
    wait.exec();
  }
  return done();
}

// The script's value, once any promise it gives has settled: page script
// leaves what it found in window.__found.
QString page_value(QWebEnginePage* page, const QString& script) {
  QString out;
  bool answered = false;
  page->runJavaScript(script, [&](const QVariant& v) {
    out = v.toString();
    answered = true;
  });
  spin_until([&] { return answered; });
  return out;
}

// A page as the program builds it: the bridge adapter injected and the
// channel object registered, so calls and events cross the web channel.
struct ChannelPage {
  QWebEnginePage* page;
  shell::Bridge* bridge;

  explicit ChannelPage(BridgeRig& rig) {
    page = new QWebEnginePage(rig.profile, rig.profile);
    QWebEngineScript adapter;
    adapter.setInjectionPoint(QWebEngineScript::DocumentCreation);
    adapter.setWorldId(QWebEngineScript::MainWorld);
    adapter.setSourceCode(shell::page_adapter_script());
    page->scripts().insert(adapter);
    bridge = new shell::Bridge(rig.config, *rig.router, page, page);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("kolvex"), bridge);
    page->setWebChannel(channel);
  }
  void load() {
    bool loaded = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [&](bool) { loaded = true; },
                     Qt::SingleShotConnection);
    page->load(QUrl("app://localhost/index.html"));
    spin_until([&] { return loaded; });
  }
  // Page script through the page's own window.__KOLVEX__; the answer's text.
  QString invoke(const std::string& command, const std::string& args_json) {
    page_value(page, QString::fromStdString("window.__found = undefined; window.__KOLVEX__.invoke(" +
                                            json(command).dump() + ", " + json(args_json).dump() +
                                            ").then((r) => { window.__found = String(r); }, "
                                            "(e) => { window.__found = 'refused ' + JSON.stringify(e); }); 0"));
    QString found;
    spin_until([&] {
      found = page_value(page, "window.__found === undefined ? '<none>' : window.__found");
      return found != "<none>";
    });
    return found;
  }
};

bool send_to_app(QEvent&& event) { return QCoreApplication::sendEvent(QCoreApplication::instance(), &event); }

const char* const kFacilities[] = {
    "plugin:event|listen",          "plugin:event|unlisten",
    "plugin:opener|open_url",       "plugin:deep-link|get_current",
    "plugin:autostart|is_enabled",  "plugin:notification|is_permission_granted",
    "plugin:notification|notify",   "plugin:window|minimize",
    "plugin:window|toggle_maximize", "plugin:window|is_maximized",
};

}  // namespace

TEST(Bridge, FacilityArgumentsOfAWrongTypeAreAnsweredByName) {
  BridgeRig& rig = the_rig();
  struct Case {
    const char *command, *args, *error;
  } cases[] = {
      {"plugin:event|listen", R"({"event":5})",
       "invalid args `event` for command `plugin:event|listen`: invalid type: integer `5`, expected a string"},
      {"plugin:event|listen", R"({})",
       "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key "
       "event"},
      {"plugin:event|unlisten", R"({"event":"scan-step","eventId":"7"})",
       "invalid args `eventId` for command `plugin:event|unlisten`: invalid type: string \"7\", expected i32"},
      {"plugin:event|unlisten", R"({"event":"scan-step","eventId":1.5})",
       "invalid args `eventId` for command `plugin:event|unlisten`: invalid type: floating point `1.5`, expected i32"},
      {"plugin:event|unlisten", R"({"event":"scan-step","eventId":99999999999})",
       "invalid args `eventId` for command `plugin:event|unlisten`: invalid value: integer `99999999999`, expected "
       "i32"},
      {"plugin:event|unlisten", R"({"event":"scan-step","eventId":18446744073709551615})",
       "invalid args `eventId` for command `plugin:event|unlisten`: invalid value: integer `18446744073709551615`, "
       "expected i32"},
      {"plugin:event|unlisten", R"({"event":null,"eventId":1})",
       "invalid args `event` for command `plugin:event|unlisten`: invalid type: null, expected a string"},
      {"plugin:opener|open_url", R"({"url":["https://example.com"]})",
       "invalid args `url` for command `plugin:opener|open_url`: invalid type: sequence, expected a string"},
      {"plugin:notification|notify", R"({"options":"x"})",
       "invalid args `options` for command `plugin:notification|notify`: invalid type: string \"x\", expected a map"},
      {"plugin:notification|notify", R"({"options":{"title":1}})",
       "invalid args `title` for command `plugin:notification|notify`: invalid type: integer `1`, expected a string"},
      {"plugin:notification|notify", R"({"title":"T","body":{}})",
       "invalid args `body` for command `plugin:notification|notify`: invalid type: map, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(rig.error(c.command, c.args), c.error) << c.command << " " << c.args;

  // Well-typed calls still work: a listener is made and ended.
  auto id = rig.call("plugin:event|listen", R"({"event":"scan-step","handler":1})");
  ASSERT_TRUE(id && id->ok) << (id ? id->payload : "");
  auto ended = rig.call("plugin:event|unlisten", R"({"event":"scan-step","eventId":)" + id->payload + "}");
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->ok) << ended->payload;
  auto told = rig.call("plugin:notification|notify", R"({"options":{"title":"T","body":null}})");
  ASSERT_TRUE(told);
  EXPECT_TRUE(told->ok) << told->payload;
}

// The page's own title bar draws maximize or restore from this answer.
TEST(Bridge, TellsWhetherTheWindowIsMaximized) {
  BridgeRig& rig = the_rig();
  for (bool maximized : {true, false}) {
    rig.bridge->is_maximized = [maximized] { return maximized; };
    auto got = rig.call("plugin:window|is_maximized", "{}");
    ASSERT_TRUE(got && got->ok) << (got ? got->payload : "");
    EXPECT_EQ(got->payload, maximized ? "true" : "false");
  }
  rig.bridge->is_maximized = nullptr;
  auto got = rig.call("plugin:window|is_maximized", "{}");
  ASSERT_TRUE(got && got->ok);
  EXPECT_EQ(got->payload, "false");
}

// Odd shapes of arguments sent to every command and every facility: each call
// is answered once and the program goes on.
TEST(Bridge, OddArgumentShapesReachEveryCallWithoutHarm) {
  BridgeRig& rig = the_rig();
  const std::string deep_ok =
      std::string(kolvex::max_json_depth, '[') + std::string(kolvex::max_json_depth, ']');
  const std::string deep_bad = std::string(100000, '[') + std::string(100000, ']');
  const std::vector<std::string> odd = {
      "null", "true", "-1", "1e308", "18446744073709551615", "-9223372036854775809", "\"\"",
      "\"\\u0000\"", "[]", "{}", "[{}]", "{\"\":null}", deep_ok,
  };
  // Every argument name a command or facility reads.
  const char* const keys[] = {"fixes", "params", "recipeId", "id", "topic", "model", "mic", "gain", "lang",
                              "title", "text", "body", "open", "quit", "tooltip", "on", "event", "eventId",
                              "url", "options", "test"};
  std::vector<std::string> names(std::begin(kFacilities), std::end(kFacilities));
  // Restarting reads no argument and would end the event loop the calls wait in.
  for (const auto& c : app::command_table())
    if (c.name != "restart_app") names.emplace_back(c.name);

  for (const auto& name : names) {
    for (const auto& value : odd) {
      std::string every = "{";
      for (const char* k : keys) every += std::string(every.size() > 1 ? "," : "") + "\"" + k + "\":" + value;
      every += "}";
      for (const auto& args : {value, every}) {
        auto got = rig.call(name, args);
        ASSERT_TRUE(got) << name << " " << args.substr(0, 80);
        if (!got->ok) {
          EXPECT_FALSE(json::parse(got->payload, nullptr, false).is_discarded()) << name;
        }
      }
    }
  }
  // Nesting past the cap is refused before any command sees it.
  for (const char* name : {"apply_fixes", "preview_fix", "plugin:event|listen"}) {
    for (const auto& args : {R"({"fixes":)" + deep_bad + "}", R"({"recipeId":"x","params":)" + deep_bad + "}"}) {
      EXPECT_EQ(rig.error(name, args),
                fmt::format("invalid args for command `{}`: nested deeper than {} levels", name,
                            kolvex::max_json_depth));
    }
  }
  // A typed argument error names the argument in a command too.
  EXPECT_EQ(rig.error("undo_fix", R"({"id":"7"})"),
            "invalid args `id` for command `undo_fix`: invalid type: string \"7\", expected i64");
}

// A kolvex: link the system opens with Kolvex (on a Mac: clicked in Mail or a
// browser) arrives as a file-open event. One that comes before the page asks
// is among the links it was opened with; later ones reach it as
// "deep-link://new-url", also while the page has asked but not yet listened.
TEST(SystemEvents, LinksOpenedByTheSystemReachThePageBeforeAndAfterItLoads) {
  BridgeRig& rig = the_rig();
  ChannelPage p(rig);
  int opened = 0;
  shell::SystemEvents events({.links_opened =
                                  [&](const QStringList& links) {
                                    ++opened;
                                    p.bridge->open_links(links);
                                  },
                              .window_shown = [] { return true; },
                              .reopen = nullptr},
                             false);
  rig.qapp->installEventFilter(&events);

  EXPECT_TRUE(send_to_app(QFileOpenEvent(QUrl("kolvex://join/ABCD-2345"))));
  // Neither a file nor a link of another scheme is Kolvex's.
  send_to_app(QFileOpenEvent(QString("/Users/ann/Desktop/report.kolvex")));
  send_to_app(QFileOpenEvent(QUrl("https://kolvex.app/join/WXYZ-6789")));
  send_to_app(QFileOpenEvent(QUrl("file:///Users/ann/kolvex:join")));
  EXPECT_EQ(opened, 1);

  p.load();
  EXPECT_EQ(p.invoke("plugin:deep-link|get_current", "{}"), R"(["kolvex://join/ABCD-2345"])");

  page_value(p.page,
             "window.__links = []; window.__KOLVEX__.setEventSink((ev, id, payload) => {"
             "  if (ev === 'deep-link://new-url') window.__links.push(JSON.parse(payload)); }); 0");
  // Asked, not yet listening: it waits for the listener.
  send_to_app(QFileOpenEvent(QUrl("kolvex://join/EFGH-6789")));
  auto listener = p.invoke("plugin:event|listen", R"({"event":"deep-link://new-url","handler":1})");
  EXPECT_FALSE(listener.startsWith("refused")) << listener.toStdString();
  send_to_app(QFileOpenEvent(QUrl("kolvex://join/JKLM-2345")));
  QString links;
  spin_until([&] {
    links = page_value(p.page, "JSON.stringify(window.__links)");
    return links.count("kolvex:") >= 2;
  });
  EXPECT_EQ(links, R"([["kolvex://join/EFGH-6789"],["kolvex://join/JKLM-2345"]])");
  EXPECT_EQ(opened, 3);
  rig.qapp->removeEventFilter(&events);
}

// A reload of the page ends the page that listened. Links that come while the
// new page loads, and before it listens, are held for it as at start: those
// before it asks are among the links it is opened with, those after wait for
// its listener. What the old page was given is not given again.
TEST(Bridge, LinksReachTheNewPageAfterAReload) {
  BridgeRig& rig = the_rig();
  ChannelPage p(rig);
  p.bridge->open_links({"kolvex://join/AAAA-2345"});
  p.load();
  EXPECT_EQ(p.invoke("plugin:deep-link|get_current", "{}").toStdString(), R"(["kolvex://join/AAAA-2345"])");
  const auto listen_for_links = [&] {
    page_value(p.page,
               "window.__links = []; window.__KOLVEX__.setEventSink((ev, id, payload) => {"
               "  if (ev === 'deep-link://new-url') window.__links.push([id, JSON.parse(payload)]); }); 0");
    auto id = p.invoke("plugin:event|listen", R"({"event":"deep-link://new-url","handler":1})");
    EXPECT_FALSE(id.startsWith("refused")) << id.toStdString();
    return id;
  };
  const auto heard = [&](int count) {
    QString links;
    spin_until([&] {
      links = page_value(p.page, "JSON.stringify(window.__links)");
      return links.count("kolvex:") >= count;
    });
    return links;
  };
  auto old_id = listen_for_links().toStdString();
  p.bridge->open_links({"kolvex://join/BBBB-2345"});
  EXPECT_EQ(heard(1).toStdString(), "[[" + old_id + R"(,["kolvex://join/BBBB-2345"]]])");

  // As the reload starts, before the new page exists; and once it has
  // loaded, before it asks.
  QObject::connect(
      p.page, &QWebEnginePage::loadStarted, p.page, [&] { p.bridge->open_links({"kolvex://join/CCCC-2345"}); },
      Qt::SingleShotConnection);
  bool reloaded = false;
  QObject::connect(p.page, &QWebEnginePage::loadFinished, p.page, [&](bool) { reloaded = true; },
                   Qt::SingleShotConnection);
  p.page->triggerAction(QWebEnginePage::Reload);
  ASSERT_TRUE(spin_until([&] { return reloaded; }));
  p.bridge->open_links({"kolvex://join/DDDD-2345"});
  EXPECT_EQ(p.invoke("plugin:deep-link|get_current", "{}").toStdString(),
            R"(["kolvex://join/CCCC-2345","kolvex://join/DDDD-2345"])");

  // Asked, not yet listening: it waits for the new page's listener, which
  // is the only one now.
  p.bridge->open_links({"kolvex://join/EEEE-2345"});
  auto new_id = listen_for_links().toStdString();
  p.bridge->open_links({"kolvex://join/FFFF-2345"});
  EXPECT_EQ(heard(2).toStdString(), "[[" + new_id + R"(,["kolvex://join/EEEE-2345"]],[)" + new_id +
                          R"(,["kolvex://join/FFFF-2345"]]])");

  // A page that had asked but not yet listened when it went: what waited for
  // it is the next page's to ask for.
  reloaded = false;
  QObject::connect(p.page, &QWebEnginePage::loadFinished, p.page, [&](bool) { reloaded = true; },
                   Qt::SingleShotConnection);
  p.page->triggerAction(QWebEnginePage::Reload);
  ASSERT_TRUE(spin_until([&] { return reloaded; }));
  EXPECT_EQ(p.invoke("plugin:deep-link|get_current", "{}").toStdString(), "null");
  p.bridge->open_links({"kolvex://join/GGGG-2345"});
  reloaded = false;
  QObject::connect(p.page, &QWebEnginePage::loadFinished, p.page, [&](bool) { reloaded = true; },
                   Qt::SingleShotConnection);
  p.page->triggerAction(QWebEnginePage::Reload);
  ASSERT_TRUE(spin_until([&] { return reloaded; }));
  EXPECT_EQ(p.invoke("plugin:deep-link|get_current", "{}").toStdString(), R"(["kolvex://join/GGGG-2345"])");
}

// When a change of the application's state is the owner's click on the Dock
// icon. Qt forces "active" through on that click even when the application
// already is active; on a Mac, becoming active again with the window hidden
// may be the click too, unless it is the program's own start.
TEST(SystemEvents, TellsTheDockIconsClickFromOtherStateChanges) {
  using S = Qt::ApplicationState;
  const S active = Qt::ApplicationActive, inactive = Qt::ApplicationInactive, hidden = Qt::ApplicationHidden;
  struct Step {
    S state;
    bool window_shown;
    bool reopens;
  };
  struct Case {
    const char* what;
    bool mac;
    S start;
    std::vector<Step> steps;
  } cases[] = {
      {"a click while active with the window closed", true, active, {{active, false, true}}},
      {"a click while active with the window in front", false, active, {{active, true, true}}},
      {"the start, then a click", true, inactive, {{active, false, false}, {active, false, true}}},
      {"a click while in the background: activation first", true, inactive,
       {{active, true, false}, {inactive, false, false}, {active, false, true}, {active, false, true}}},
      {"a click while in the background, told only once", true, inactive,
       {{active, true, false}, {inactive, false, false}, {active, false, true}}},
      {"coming back to a shown window is no click", true, inactive,
       {{active, true, false}, {inactive, true, false}, {active, true, false}}},
      {"elsewhere, becoming active is never a click", false, inactive,
       {{active, true, false}, {inactive, false, false}, {active, false, false}, {hidden, false, false},
        {active, false, false}}},
      {"leaving is no click", true, active, {{inactive, false, false}, {hidden, false, false}}},
  };
  for (const auto& c : cases) {
    shell::ReopenWatch watch(c.start, c.mac);
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(watch.reopens(c.steps[i].state, c.steps[i].window_shown), c.steps[i].reopens) << c.what << ", step " << i;
  }
}

// The Dock icon's click as Qt delivers it to the application: the hidden
// window comes back.
TEST(SystemEvents, TheDockIconShowsTheHiddenWindow) {
  BridgeRig& rig = the_rig();
  QWidget window;
  int reopened = 0;
  shell::SystemEvents events({.links_opened = nullptr,
                              .window_shown = [&] { return window.isVisible(); },
                              .reopen =
                                  [&] {
                                    ++reopened;
                                    window.show();
                                  }},
                             false);
  rig.qapp->installEventFilter(&events);
  send_to_app(QApplicationStateChangeEvent(Qt::ApplicationInactive));
  send_to_app(QApplicationStateChangeEvent(Qt::ApplicationActive));
  ASSERT_FALSE(window.isVisible());
  send_to_app(QApplicationStateChangeEvent(Qt::ApplicationActive));
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(reopened, 1);
  rig.qapp->removeEventFilter(&events);
}

namespace {

namespace fs = std::filesystem;

struct InstanceFolder {
  fs::path path = fs::temp_directory_path() / ("kolvex-instance-" + std::to_string(::getpid()));
  InstanceFolder() {
    fs::create_directories(path);
    ::chmod(path.c_str(), 0700);
  }
  ~InstanceFolder() { fs::remove_all(path); }
};

QByteArray frame(const QByteArray& bytes, std::optional<quint32> claimed = std::nullopt) {
  char size[4];
  qToBigEndian(claimed.value_or(static_cast<quint32>(bytes.size())), size);
  return QByteArray(size, 4) + bytes;
}

// Connects to `socket` as another launch would and writes `pieces`, letting
// the running instance read between them, then closes.
void send_pieces(const fs::path& socket, const std::vector<QByteArray>& pieces) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (const auto& piece : pieces) {
    qsizetype sent = 0;
    while (sent < piece.size()) {
      auto n = ::send(fd, piece.constData() + sent, static_cast<std::size_t>(piece.size() - sent), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += n;
    }
    // The instance reads what has come so far before the rest is sent.
    QEventLoop wait;
    QTimer::singleShot(50, &wait, &QEventLoop::quit);
    wait.exec();
  }
  ::close(fd);
}

}  // namespace

// A later launch hands over each of its arguments as one link, whatever it
// holds: one with a line break is one link (which the page then refuses as a
// join link), never two. The running instance reads the message in whatever
// pieces it comes and takes no more than a launch may send.
TEST(SingleInstance, EachArgumentCrossesAsOneLink) {
  the_rig();
  InstanceFolder folder;
  auto socket = folder.path / shell::kInstanceSocket;
  std::vector<QStringList> launches;
  shell::SingleInstance instance;
  ASSERT_TRUE(instance.listen(folder.path.string(), [&](const QStringList& links) { launches.push_back(links); }));
  auto next_launch = [&](std::size_t count) {
    EXPECT_TRUE(spin_until([&] { return launches.size() >= count; })) << "launch " << count;
    return launches.size() >= count ? launches[count - 1] : QStringList{"<none>"};
  };

  const QString broken = "kolvex://join/x\nkolvex://join/ABCD-2345";
  ASSERT_TRUE(shell::SingleInstance::hand_over(folder.path.string(), {"--minimized", broken, "kolvex://open/scan"}));
  EXPECT_EQ(next_launch(1), (QStringList{broken, "kolvex://open/scan"}));

  const QByteArray link = "kolvex://join/EFGH-6789";
  struct Case {
    const char* what;
    std::vector<QByteArray> pieces;
    QStringList links;
  } cases[] = {
      {"one frame in three pieces", {frame(link).left(2), frame(link).mid(2, 10), frame(link).mid(12)}, {link}},
      {"a frame cut short ends the message", {frame(link) + frame("kolvex://open/scan").left(9)}, {link}},
      {"a frame longer than any link ends the message", {frame(link) + frame(link, 1u << 30) + frame(link)}, {link}},
      {"more than a launch may send is dropped whole", {frame(link) + QByteArray(70000, 'k')}, {}},
      {"what is not a link is left out", {frame("--minimized") + frame(link) + frame("https://x.example")}, {link}},
      {"nothing at all", {}, {}},
  };
  std::size_t count = 1;
  for (const auto& c : cases) {
    send_pieces(socket, c.pieces);
    EXPECT_EQ(next_launch(++count), c.links) << c.what;
  }
}
