#include "bridge.hpp"

#include "open_outside.hpp"

#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <QWebEnginePage>

#include <climits>
#include <utility>

#include <fmt/format.h>

#include <kolvex/base/strict_json.hpp>

namespace kolvex::shell {

using nlohmann::json;

std::expected<void, std::string> PageEvents::emit(const std::string& name, const nlohmann::ordered_json& payload) {
  auto* b = qobject_cast<Bridge*>(bridge_.data());
  if (!b) return std::unexpected(std::string("the window is gone"));
  auto qname = QString::fromStdString(name);
  auto text = QString::fromStdString(payload.dump(-1, ' ', false, json::error_handler_t::replace));
  QMetaObject::invokeMethod(b, [b, qname, text] { b->dispatch_event(qname, text); }, Qt::QueuedConnection);
  return {};
}

Bridge::Bridge(const app::AppConfig& config, app::Router& router, QWebEnginePage* page, QObject* parent)
    : QObject(parent), config_(config), router_(router), page_(page) {
  if (page) {
    // A reload, or any other load of the main frame, ends the page whose
    // listeners these were; so does the end of the process that drew it.
    connect(page, &QWebEnginePage::loadStarted, this, &Bridge::forget_page);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] { forget_page(); });
  }
}

bool Bridge::from_own_page() const {
  if (!page_) return false;
  auto url = page_->url();
  return url.scheme() == "app" && url.host() == "localhost";
}

void Bridge::dispatch_event(const QString& name, const QString& payload_json) {
  auto range = listeners_.equal_range(name.toStdString());
  for (auto it = range.first; it != range.second; ++it) Q_EMIT pushed(name, it->second, payload_json);
}

namespace {

constexpr const char* kNewLinks = "deep-link://new-url";
// As many as one launch may hand over: links are the owner's clicks, and
// anything beyond that is a flood.
constexpr qsizetype kMaxHeldLinks = 16;

nlohmann::ordered_json links_array(const QStringList& links) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& l : links) list.push_back(l.toStdString());
  return list;
}

QString links_json(const QStringList& links) {
  return QString::fromStdString(links_array(links).dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

void Bridge::open_links(const QStringList& links) {
  if (links.isEmpty()) return;
  if (!start_links_asked_) {
    for (const auto& l : links)
      if (start_links_.size() < kMaxHeldLinks) start_links_ << l;
    return;
  }
  if (listeners_.count(kNewLinks) == 0 || !unheard_links_.isEmpty()) {
    // Between asking for the first links and listening for later ones the
    // page hears nothing; what comes then waits for its listener, and what
    // comes while they are on their way goes after them.
    if (unheard_links_.size() < kMaxHeldLinks) unheard_links_ << links;
    return;
  }
  dispatch_event(kNewLinks, links_json(links));
}

void Bridge::forget_page() {
  listeners_.clear();
  // The next page starts as the first did: it asks for the links it was
  // opened with, then listens. Those it is opened with are what came since
  // the last page asked, or would have heard them; what that page was given
  // is not given again.
  if (start_links_asked_) start_links_.clear();
  start_links_asked_ = false;
  for (const auto& links : std::exchange(unheard_links_, {}))
    for (const auto& l : links)
      if (start_links_.size() < kMaxHeldLinks) start_links_ << l;
}

void Bridge::answer(int call_id, const app::Answer& a) {
  auto text = a ? QString::fromStdString(a->dump(-1, ' ', false, json::error_handler_t::replace))
                : QString::fromStdString(json(a.error()).dump(-1, ' ', false, json::error_handler_t::replace));
  bool ok = a.has_value();
  if (QThread::currentThread() == thread()) {
    Q_EMIT answered(call_id, ok, text);
  } else {
    QMetaObject::invokeMethod(this, [this, call_id, ok, text] { Q_EMIT answered(call_id, ok, text); },
                              Qt::QueuedConnection);
  }
}

void Bridge::invoke(const QString& name, const QString& args_json, int call_id) {
  // Calls are served only to the program's own page.
  if (!from_own_page()) {
    answer(call_id, std::unexpected(std::string("calls are only served to the program's own page")));
    return;
  }
  auto cmd = name.toStdString();
  json args = json::object();
  if (!args_json.isEmpty()) {
    // A key given twice is refused rather than silently taking the last one.
    auto parsed = parse_strict(args_json.toStdString());
    if (!parsed) {
      answer(call_id, std::unexpected(fmt::format("invalid args for command `{}`: {}", cmd, parsed.error())));
      return;
    }
    args = std::move(*parsed);
  }
  if (cmd.rfind("plugin:", 0) == 0) {
    if (!config_.allows("main", cmd)) {
      answer(call_id, std::unexpected(fmt::format("{} not allowed on window main", cmd)));
      return;
    }
    // Nothing thrown may leave a slot of the web channel: it would end the program.
    try {
      answer(call_id, shell_command(cmd, args));
    } catch (const std::exception& e) {
      answer(call_id, std::unexpected(fmt::format("{} failed: {}", cmd, e.what())));
    }
    return;
  }
  QPointer<Bridge> self(this);
  bool known = router_.invoke(cmd, std::move(args), [self, call_id](app::Answer a) {
    if (self) self->answer(call_id, a);
  });
  if (!known) answer(call_id, std::unexpected(app::command_not_found(cmd)));
}

namespace {

// A facility's arguments, read as the router reads a command's: a missing or
// wrong-typed one is answered with a text naming it, never thrown, since a
// throw inside a slot of the web channel would end the whole program.
class FacilityArgs {
 public:
  FacilityArgs(const std::string& command, const json& args) : command_(command), args_(args) {}

  std::expected<std::string, std::string> text(const char* key) const {
    const json* v = member(key);
    if (v == nullptr) return std::unexpected(missing(key));
    if (!v->is_string()) return std::unexpected(wrong_type(key, *v, "a string"));
    return v->get<std::string>();
  }
  std::expected<std::string, std::string> optional_text(const json& from, const char* key) const {
    const json* v = member_of(from, key);
    if (v == nullptr || v->is_null()) return std::string();
    if (!v->is_string()) return std::unexpected(wrong_type(key, *v, "a string"));
    return v->get<std::string>();
  }
  std::expected<int, std::string> id(const char* key) const {
    const json* v = member(key);
    if (v == nullptr) return std::unexpected(missing(key));
    if (!v->is_number_integer()) return std::unexpected(wrong_type(key, *v, "i32"));
    const bool fits = v->is_number_unsigned()
                          ? v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX)
                          : v->get<std::int64_t>() >= INT_MIN && v->get<std::int64_t>() <= INT_MAX;
    if (!fits) return std::unexpected(bad(key, fmt::format("invalid value: {}, expected i32", describe_json_value(*v))));
    return v->is_number_unsigned() ? static_cast<int>(v->get<std::uint64_t>()) : static_cast<int>(v->get<std::int64_t>());
  }
  // The object under `key`, or the arguments themselves when it is absent.
  std::expected<const json*, std::string> object_or_self(const char* key) const {
    const json* v = member(key);
    if (v == nullptr) return &args_;
    if (!v->is_object()) return std::unexpected(wrong_type(key, *v, "a map"));
    return v;
  }

 private:
  static const json* member_of(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  }
  const json* member(const char* key) const { return member_of(args_, key); }
  std::string bad(std::string_view key, std::string_view detail) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail);
  }
  std::string missing(std::string_view key) const {
    return bad(key, fmt::format("command {} missing required key {}", command_, key));
  }
  std::string wrong_type(std::string_view key, const json& v, std::string_view expected) const {
    return bad(key, fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected));
  }

  const std::string& command_;
  const json& args_;
};

}  // namespace

app::Answer Bridge::shell_command(const std::string& name, const json& args) {
  const FacilityArgs read(name, args);
  if (name == "plugin:event|listen") {
    auto event = read.text("event");
    if (!event) return std::unexpected(event.error());
    int id = next_listener_++;
    listeners_.emplace(*event, id);
    if (*event == kNewLinks && !unheard_links_.isEmpty()) {
      // After this answer, so the page knows its listener when they come.
      QMetaObject::invokeMethod(
          this,
          [this] {
            for (const auto& links : std::exchange(unheard_links_, {})) dispatch_event(kNewLinks, links_json(links));
          },
          Qt::QueuedConnection);
    }
    return nlohmann::ordered_json(id);
  }
  if (name == "plugin:event|unlisten") {
    auto ev = read.text("event");
    if (!ev) return std::unexpected(ev.error());
    auto id = read.id("eventId");
    if (!id) return std::unexpected(id.error());
    for (auto it = listeners_.begin(); it != listeners_.end();)
      it = (it->first == *ev && it->second == *id) ? listeners_.erase(it) : std::next(it);
    return nullptr;
  }
  if (name == "plugin:opener|open_url") {
    auto text = read.text("url");
    if (!text) return std::unexpected(text.error());
    // Only links for the web and mail leave the program.
    QUrl url(QString::fromStdString(*text));
    auto scheme = url.scheme();
    if (!url.isValid() || !(scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel"))
      return std::unexpected(std::string("not allowed to open this link"));
    open_in_owners_program(url);
    return nullptr;
  }
  if (name == "plugin:deep-link|get_current") {
    start_links_asked_ = true;
    if (start_links_.isEmpty()) return nullptr;
    return links_array(start_links_);
  }
  if (name == "plugin:autostart|enable" || name == "plugin:autostart|disable") {
    if (!set_autostart || !set_autostart(name.ends_with("enable")))
      return std::unexpected(std::string("could not change start at login"));
    return nullptr;
  }
  if (name == "plugin:autostart|is_enabled") return autostart_enabled && autostart_enabled();
  if (name == "plugin:notification|is_permission_granted") return true;
  if (name == "plugin:notification|request_permission") return "granted";
  if (name == "plugin:notification|notify") {
    auto opts = read.object_or_self("options");
    if (!opts) return std::unexpected(opts.error());
    auto title = read.optional_text(**opts, "title");
    if (!title) return std::unexpected(title.error());
    auto body = read.optional_text(**opts, "body");
    if (!body) return std::unexpected(body.error());
    if (notify) notify(QString::fromStdString(*title), QString::fromStdString(*body));
    return nullptr;
  }
  if (name == "plugin:window|minimize") {
    if (on_minimize) on_minimize();
    return nullptr;
  }
  if (name == "plugin:window|close") {
    if (on_close) on_close();
    return nullptr;
  }
  if (name == "plugin:window|toggle_maximize" || name == "plugin:window|internal_toggle_maximize") {
    if (on_toggle_maximize) on_toggle_maximize();
    return nullptr;
  }
  if (name == "plugin:window|is_maximized") return is_maximized && is_maximized();
  if (name == "plugin:window|start_dragging") return nullptr;  // the system title bar moves the window
  if (name == "plugin:app|version") return config_.version;
  if (name == "plugin:app|name") return config_.product_name;
  if (name == "plugin:app|identifier") return config_.identifier;
  return std::unexpected(std::string("not supported on this platform"));
}

QString page_adapter_script() {
  QFile f(":/qtwebchannel/qwebchannel.js");
  QString channel_js;
  if (f.open(QIODevice::ReadOnly)) channel_js = QString::fromUtf8(f.readAll());
  return channel_js + QStringLiteral(R"JS(
;(function () {
  'use strict';
  var pending = new Map();
  var nextId = 1;
  var sink = null;
  var resolveReady;
  var ready = new Promise(function (r) { resolveReady = r; });
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) { setTimeout(connect, 5); return; }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var b = channel.objects.kolvex;
      b.answered.connect(function (id, ok, payload) {
        var p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (ok) p.resolve(payload); else p.reject(JSON.parse(payload));
      });
      b.pushed.connect(function (ev, id, payload) { if (sink) sink(ev, id, payload); });
      resolveReady(b);
    });
  }
  connect();
  Object.defineProperty(window, '__KOLVEX__', {
    value: Object.freeze({
      invoke: function (name, argsJson) {
        return ready.then(function (b) {
          return new Promise(function (resolve, reject) {
            var id = nextId++;
            pending.set(id, { resolve: resolve, reject: reject });
            b.invoke(String(name), String(argsJson), id);
          });
        });
      },
      setEventSink: function (fn) { sink = fn; }
    }),
    writable: false, configurable: false
  });
})();
)JS");
}

}  // namespace kolvex::shell
