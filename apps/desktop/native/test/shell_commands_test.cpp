// The tray, window, notification and update commands against a recording
// shell, and the updater against a feed served on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include <sodium.h>

#include <kolvex/app/attention.hpp>
#include <kolvex/app/notify.hpp>
#include <kolvex/app/router.hpp>
#include <kolvex/app/setup.hpp>
#include <kolvex/app/updater.hpp>
#include <kolvex/base/texts.hpp>

#include "bodies.hpp"

using namespace kolvex::app;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Records what is posted and answers with preset values. It starts out unavailable, so a test that
// wants a notification posted must first set is_available.
class FakeNotifier final : public Notifier {
 public:
  bool is_available = false;
  NotifyStatus answer = NotifyStatus::unknown;
  std::vector<std::array<std::string, 3>> posted;
  int settings_opened = 0;
  bool available() override { return is_available; }
  void post(const std::string& id, const std::string& title, const std::string& body) override {
    posted.push_back({id, title, body});
  }
  // Makes status() throw, to show that the status command turns an exception into an answer
  // instead of letting it out.
  bool status_fails = false;
  NotifyStatus status(std::chrono::steady_clock::time_point) override {
    if (status_fails) throw std::runtime_error("center gone");
    return answer;
  }
  void open_settings() override { ++settings_opened; }
};

// A shell that records what the commands ask of it.
class FakeShell final : public AppHandle {
 public:
  kolvex::RecordingSink sink;
  std::map<std::string, std::string, std::less<>> items{{"open", "Open Kolvex"}, {"quit", "Quit Kolvex"}};
  // Empty means no item is refused, since the commands under test set only "open" and "quit".
  std::string refuse_item;  // this item's text cannot be set
  bool tray = true;
  std::string tooltip = "Kolvex";
  std::optional<Icon> tray_image;
  std::optional<Icon> icon;
  // A default-made expected<void> holds success, so restart and print succeed until a test puts an
  // error here.
  std::expected<void, std::string> restart_result;
  std::expected<void, std::string> print_result;
  // Atomic because a check can run on a second thread with this same shell while the test thread
  // uses it too.
  std::atomic<int> restarts{0}, prints{0}, hides{0}, shows{0};
  FakeNotifier notes;
  std::shared_ptr<UpdateService> update_service;

  kolvex::EventSink& events() override { return sink; }
  std::expected<fs::path, std::string> data_dir() override { return std::unexpected(std::string("no home")); }
  void show_main_window() override { ++shows; }
  void hide_main_window() override { ++hides; }
  std::expected<void, std::string> set_menu_item_text(std::string_view item, const std::string& text) override {
    // Refusal comes before the map is changed, so a refused item keeps its old text and a test can
    // see where the command stopped.
    if (item == refuse_item) return std::unexpected(std::string("menu item is gone"));
    items[std::string(item)] = text;
    return {};
  }
  bool has_tray_icon() override { return tray; }
  std::expected<void, std::string> set_tray_tooltip(const std::string& text) override {
    tooltip = text;
    return {};
  }
  std::expected<void, std::string> set_tray_image(const Icon& image) override {
    tray_image = image;
    return {};
  }
  std::optional<Icon> default_window_icon() override { return icon; }
  std::expected<void, std::string> restart() override {
    ++restarts;
    return restart_result;
  }
  std::expected<void, std::string> print_calling_window() override {
    ++prints;
    return print_result;
  }
  Notifier& notifier() override { return notes; }
  std::expected<std::shared_ptr<UpdateService>, std::string> updater() override {
    // Without a service of its own the fake falls back to the base class's answer, so tests that
    // need an updater must set update_service first.
    if (!update_service) return AppHandle::updater();
    return update_service;
  }
};

// The JSON null that commands answer on success when they have nothing to report. It is a value
// and not an error, so comparing with it also proves that the call succeeded.
const Answer kNull = nlohmann::ordered_json(nullptr);
Answer ok(const std::string& text) { return nlohmann::ordered_json(text); }
Answer err(const std::string& text) { return std::unexpected(text); }

// Runs a command body directly, without the router. The payload is a named local, so it stays
// alive until the body has returned, and the name passed in is the one that appears in the
// argument error texts.
Answer call(Body body, std::string_view name, const json& args, Managed& managed, AppHandle& app) {
  Payload payload = args;
  CallContext ctx(name, payload, managed, app);
  return body(ctx);
}

// A default Managed has no menu. The tray tests need one, as they read back the texts kept in it.
Managed managed_with_menu() {
  Managed m;
  m.menu = std::make_shared<TrayMenu>();
  return m;
}

Icon plain_icon(std::uint32_t w, std::uint32_t h) {
  // Four bytes a pixel; widening w first makes the whole product a size_t, so it cannot wrap at 32
  // bits.
  Icon icon{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    // Each channel gets its own value, so channels written in the wrong order, or an alpha changed
    // by mistake, would show up in a comparison.
    icon.rgba[i] = 1, icon.rgba[i + 1] = 2, icon.rgba[i + 2] = 3, icon.rgba[i + 3] = 4;
  }
  return icon;
}

// Rows are stored one after another without padding. In a 32 wide icon, pixel (22, 22) starts at
// byte (22 * 32 + 22) * 4 = 2904. The coordinates are not checked, so the caller must keep them
// inside the icon.
std::array<int, 4> pixel(const Icon& icon, std::uint32_t x, std::uint32_t y) {
  const auto* p = &icon.rgba[(std::size_t{y} * icon.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<int, 4> kDot{229, 165, 10, 255}, kRing{59, 24, 56, 255}, kPlain{1, 2, 3, 4};

}  // namespace

// ---- tray ----

TEST(AttentionDot, PaintsDotAndRingAtHandComputedPixels) {
  // 32x32: r 7.68, e 1.92, centre (22.4, 22.4). 10x10: e raised to 1, r 2.4,
  // centre (6.6, 6.6). 40x20: the smaller side gives r 4.8, e 1.2, centre (34, 14).
  struct Case {
    // Distances are taken from the middle of a pixel. For 10x10 at (9, 9) that is 9.5 - 6.6 = 2.9
    // each way, about 4.10 in all, beyond r + e = 3.4 and so plain. Measured from the pixel's
    // corner it would be about 3.39 and wrongly count as ring. At 1x1, e is raised to 1 and the
    // only pixel lies about 1.05 from the centre, inside 0.24 + 1, hence ring.
    std::uint32_t w, h, x, y;
    std::array<int, 4> want;
  } cases[] = {
      {32, 32, 22, 22, kDot},   {32, 32, 31, 31, kPlain}, {32, 32, 31, 22, kRing}, {32, 32, 0, 0, kPlain},
      {10, 10, 6, 6, kDot},     {10, 10, 9, 6, kRing},    {10, 10, 9, 9, kPlain},  {40, 20, 34, 14, kDot},
      {40, 20, 39, 14, kRing},  {40, 20, 28, 14, kRing},  {40, 20, 27, 14, kPlain}, {1, 1, 0, 0, kRing},
  };
  for (const auto& c : cases) {
    auto icon = plain_icon(c.w, c.h);
    ASSERT_TRUE(paint_attention_dot(icon));
    EXPECT_EQ(pixel(icon, c.x, c.y), c.want) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
  }
}

TEST(AttentionDot, RefusesPixelsThatDoNotFillTheIcon) {
  // A 4x4 icon needs 64 bytes and this one has 10. The painter must refuse before its first write,
  // which is why the bytes are compared afterwards as well.
  Icon icon{4, 4, std::vector<std::uint8_t>(10, 7)};
  EXPECT_FALSE(paint_attention_dot(icon));
  EXPECT_EQ(icon.rgba, std::vector<std::uint8_t>(10, 7));
}

TEST(TrayAttention, DotOnThenOffRestoresThePlainIconAndSetsTheTooltip) {
  auto managed = managed_with_menu();
  FakeShell shell;
  shell.icon = plain_icon(32, 32);
  ASSERT_EQ(call(bodies::tray_attention, "tray_attention", {{"on", true}, {"tooltip", "News"}}, managed, shell),
            kNull);
  ASSERT_TRUE(shell.tray_image);
  EXPECT_EQ(pixel(*shell.tray_image, 22, 22), kDot);
  EXPECT_EQ(shell.tooltip, "News");
  ASSERT_EQ(call(bodies::tray_attention, "tray_attention", {{"on", false}, {"tooltip", "Kolvex"}}, managed, shell),
            kNull);
  // Turning the dot off must send the window icon as it was. This would fail if painting had
  // changed the icon itself and not a copy.
  EXPECT_EQ(shell.tray_image->rgba, shell.icon->rgba);
  EXPECT_EQ(shell.tooltip, "Kolvex");
}

TEST(TrayAttention, WithoutTrayOrIconNothingChanges) {
  auto managed = managed_with_menu();
  struct Case {
    bool tray;
    std::optional<Icon> icon;
  } cases[] = {{false, plain_icon(8, 8)}, {true, std::nullopt}};
  // Neither a missing tray nor a missing icon counts as an error: the answer is null. With a tray
  // but no icon the tooltip is left alone too, so the command gives up before its first change.
  for (auto& c : cases) {
    FakeShell shell;
    shell.tray = c.tray;
    shell.icon = c.icon;
    EXPECT_EQ(call(bodies::tray_attention, "tray_attention", {{"on", true}, {"tooltip", "x"}}, managed, shell),
              kNull);
    EXPECT_FALSE(shell.tray_image);
    EXPECT_EQ(shell.tooltip, "Kolvex");
  }
}

TEST(TrayAttention, AnIconWhosePixelsDoNotFitIsAnErrorNotARead) {
  auto managed = managed_with_menu();
  FakeShell shell;
  // 16x16 needs 1024 bytes and only 16 are there. Both directions are tried because turning the
  // dot off paints nothing, yet must still check the size before the image goes to the tray.
  shell.icon = Icon{16, 16, std::vector<std::uint8_t>(16)};
  for (bool on : {true, false}) {
    auto a = call(bodies::tray_attention, "tray_attention", {{"on", on}, {"tooltip", "x"}}, managed, shell);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "the window icon's pixels do not match its size");
    EXPECT_FALSE(shell.tray_image);
  }
}

TEST(TrayLabels, SetsMenuTextsAndTooltipInOrderAndStopsAtTheFirstFailure) {
  struct Case {
    std::string refuse;
    bool tray;
    Answer want;
    // The texts expected after the call. When "quit" is refused, "open" has already been changed
    // and stays changed, while the tooltip is never reached: there is no rollback. Without a tray
    // the menu texts are still set and only the tooltip is skipped.
    std::string open, quit, tooltip;
  } cases[] = {
      {"", true, kNull, "Åbn", "Afslut", "Kolvex DA"},
      {"", true, kNull, "", "", ""},
      {"", false, kNull, "Åbn", "Afslut", "Kolvex"},
      {"quit", true, std::unexpected(std::string("menu item is gone")), "Åbn", "Quit Kolvex", "Kolvex"},
      {"open", true, std::unexpected(std::string("menu item is gone")), "Open Kolvex", "Quit Kolvex", "Kolvex"},
  };
  for (const auto& c : cases) {
    auto managed = managed_with_menu();
    FakeShell shell;
    shell.refuse_item = c.refuse;
    shell.tray = c.tray;
    // True just for the row that expects empty texts. Empty strings are valid labels and are set
    // as they are, not replaced by the defaults.
    bool empty = c.open.empty() && c.tray && c.refuse.empty();
    json args = empty ? json{{"open", ""}, {"quit", ""}, {"tooltip", ""}}
                      : json{{"open", "Åbn"}, {"quit", "Afslut"}, {"tooltip", "Kolvex DA"}};
    EXPECT_EQ(call(bodies::tray_labels, "tray_labels", args, managed, shell), c.want) << c.refuse;
    EXPECT_EQ(shell.items["open"], c.open);
    EXPECT_EQ(shell.items["quit"], c.quit);
    EXPECT_EQ(shell.tooltip, c.tooltip);
    // The kept menu must follow the shell's item by item, so a refused text must not be stored
    // here either.
    EXPECT_EQ(managed.menu->open, c.open);
    EXPECT_EQ(managed.menu->quit, c.quit);
  }
}

TEST(TrayLabels, AMissingKeyChangesNothing) {
  auto managed = managed_with_menu();
  FakeShell shell;
  auto a = call(bodies::tray_labels, "tray_labels", {{"open", "A"}, {"tooltip", "T"}}, managed, shell);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "invalid args `quit` for command `tray_labels`: command tray_labels missing required key quit");
  // "open" was given and valid, yet it is not applied: all keys are read before the first label is
  // set.
  EXPECT_EQ(shell.items["open"], "Open Kolvex");
}

TEST(WindowCommands, RestartAndPrintPassTheShellsAnswerOn) {
  Managed managed;
  FakeShell shell;
  EXPECT_EQ(call(bodies::restart_app, "restart_app", json::object(), managed, shell), kNull);
  EXPECT_EQ(call(bodies::print_window, "print_window", json::object(), managed, shell), kNull);
  shell.restart_result = std::unexpected(std::string("no executable"));
  shell.print_result = std::unexpected(std::string("no printer"));
  EXPECT_EQ(call(bodies::restart_app, "restart_app", json::object(), managed, shell).error(), "no executable");
  EXPECT_EQ(call(bodies::print_window, "print_window", json::object(), managed, shell).error(), "no printer");
  // One successful and one failed call each, so the errors came from the shell and not from a
  // check ahead of it.
  EXPECT_EQ(shell.restarts, 2);
  EXPECT_EQ(shell.prints, 2);
}

// ---- notifications ----

TEST(NotifyLog, KeepsTheLast199LinesAndAddsOne) {
  std::string two_hundred;
  for (int i = 1; i <= 200; ++i) two_hundred += "line " + std::to_string(i) + "\n";
  std::string want_full;
  // Starts at 2 because the oldest line has to go: 199 old lines and the new one make 200, so the
  // log stops growing there.
  for (int i = 2; i <= 200; ++i) want_full += "line " + std::to_string(i) + "\n";
  want_full += "77 added, error none\n";
  struct Case {
    // Blank lines are dropped, CRLF becomes a plain line feed, and a last line without an ending
    // gets one, so that the new entry never runs on from the old text.
    std::string old, want;
  } cases[] = {
      {"", "77 added, error none\n"},
      {"\n\n  \n", "77 added, error none\n"},
      {"5 a\n6 b\n", "5 a\n6 b\n77 added, error none\n"},
      {"5 a\r\n6 b", "5 a\n6 b\n77 added, error none\n"},
      {"5 a\n\xff\xfe\n", "77 added, error none\n"},  // not UTF-8: read as empty
      {two_hundred, want_full},
  };
  for (const auto& c : cases) EXPECT_EQ(next_notify_log(c.old, "added, error none", 77), c.want) << c.old;
}

TEST(NotifyLog, WritesTheFileAndCreatesItWhenMissing) {
  auto dir = fs::temp_directory_path() / ("kolvex-notify-log-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto file = dir / "notify.log";
  append_notify_log(file, "not an app bundle", 100);
  // The second call must keep the line written by the first, which shows that the file is read and
  // extended, not replaced.
  append_notify_log(file, "added, error none", 101);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "100 not an app bundle\n101 added, error none\n");
  // A folder where the file should be: the line is lost, nothing fails.
  append_notify_log(dir, "x", 1);
  fs::remove_all(dir);
}

TEST(Notifications, SmallHelpersGiveTheExactTexts) {
  EXPECT_TRUE(is_bundle_executable("/Applications/Kolvex.app/Contents/MacOS/Kolvex"));
  // The match on ".app" is case-sensitive.
  EXPECT_FALSE(is_bundle_executable("/Applications/Kolvex.APP/Contents/MacOS/Kolvex"));
  EXPECT_FALSE(is_bundle_executable("/usr/local/bin/kolvex"));
  EXPECT_FALSE(is_app_bundle());  // the test binary is no bundle
  EXPECT_EQ(notification_id(1700000000123, 1), "kolvex-1700000000123-1");
  EXPECT_EQ(notify_error_text(std::nullopt), "none");
  EXPECT_EQ(notify_error_text(NotifyError{"UNErrorDomain", 1}), "UNErrorDomain 1");
  // Only 1 means denied and 0 is unknown; 2, 3 and 4 all count as allowed.
  std::pair<std::int64_t, std::string_view> statuses[] = {{0, "unknown"}, {1, "denied"}, {2, "allowed"},
                                                          {3, "allowed"}, {4, "allowed"}};
  for (auto [raw, text] : statuses) EXPECT_EQ(notify_status_text(notify_status_from_authorization(raw)), text);
}

TEST(Notifications, IdentifiersCountUpWithinARun) {
  std::regex form("kolvex-([0-9]+)-([0-9]+)");
  std::smatch a, b;
  // Named strings are needed here: the match results hold iterators into them. The two calls run
  // from left to right, so the second must carry the higher number. Only the difference is tested,
  // as other tests in the process may already have used the counter.
  auto first = next_notification_id(), second = next_notification_id();
  ASSERT_TRUE(std::regex_match(first, a, form)) << first;
  ASSERT_TRUE(std::regex_match(second, b, form)) << second;
  EXPECT_EQ(std::stoull(b[2]), std::stoull(a[2]) + 1);
}

TEST(MacNotify, OutsideABundleLogsAndAnswersNull) {
  auto dir = fs::temp_directory_path() / ("kolvex-notify-cmd-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  set_notify_log_path(dir / "notify.log");
  // Another test may have set the once-only cell first, to a folder it has
  // since removed; the line is then lost, as it would be in the program.
  auto path = notify_log_path();
  // The log is checked only if its folder still exists. Otherwise an earlier test owns the path
  // and there is no file to read.
  if (path && !fs::is_directory(path->parent_path())) path.reset();
  Managed managed;
  FakeShell shell;
  EXPECT_EQ(call(bodies::mac_notify, "mac_notify", {{"title", "T"}, {"body", "B"}}, managed, shell),
            kNull);
  EXPECT_TRUE(shell.notes.posted.empty());
  if (path) {
    std::ifstream in(*path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Only the last line is matched, because an earlier test may have left lines in the same file.
    // The digits stand for the time, which the test cannot know.
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)[0-9]+ not an app bundle\n$"))) << text;
  }
  EXPECT_EQ(call(bodies::mac_notify_status, "mac_notify_status", json::object(), managed, shell),
            ok("unknown"));
  fs::remove_all(dir);
}

TEST(MacNotify, PostsWithAFreshIdentifierAndReportsTheStatus) {
  Managed managed;
  FakeShell shell;
  shell.notes.is_available = true;
  shell.notes.answer = NotifyStatus::denied;
  EXPECT_EQ(call(bodies::mac_notify, "mac_notify", {{"title", "Kolvex"}, {"body", "3 findings"}}, managed, shell),
            kNull);
  ASSERT_EQ(shell.notes.posted.size(), 1u);
  EXPECT_TRUE(shell.notes.posted[0][0].starts_with("kolvex-"));
  EXPECT_EQ(shell.notes.posted[0][1], "Kolvex");
  EXPECT_EQ(shell.notes.posted[0][2], "3 findings");
  EXPECT_EQ(call(bodies::mac_notify_status, "mac_notify_status", json::object(), managed, shell),
            ok("denied"));
  // The preset answer is still denied, so "unknown" can only come from the command catching the
  // exception.
  shell.notes.status_fails = true;
  EXPECT_EQ(call(bodies::mac_notify_status, "mac_notify_status", json::object(), managed, shell),
            ok("unknown"));
  EXPECT_EQ(call(bodies::mac_notify_settings, "mac_notify_settings", json::object(), managed, shell),
            kNull);
  EXPECT_EQ(shell.notes.settings_opened, 1);
  auto missing = call(bodies::mac_notify, "mac_notify", {{"title", "x"}}, managed, shell);
  EXPECT_EQ(missing.error(), "invalid args `body` for command `mac_notify`: command mac_notify missing required key body");
  // Still one: the call without a body was turned down before anything was posted.
  EXPECT_EQ(shell.notes.posted.size(), 1u);
}

// ---- updater ----

namespace {

// A plain HTTP server on 127.0.0.1 that answers each path from a table and
// can hold back one path's answer until released.
class FeedServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    // Used to prove that the size limit works on the bytes received, as there is no announced
    // length to refuse beforehand.
    bool endless = false;  // no length; the body sent again and again until the client hangs up
  };

  // The port is left at 0, so the system picks a free one and getsockname reads it back; tests
  // running side by side do not collide. The thread starts last, once the socket listens and the
  // port is known, and a client that connects before the first accept waits in the backlog.
  FeedServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) std::abort();
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // The order matters. Held answers are released first, or their threads could never be joined.
  // The shutdown then makes the blocked accept return, and once the acceptor is joined nothing
  // adds to workers_ any more, so the list can be walked without a lock.
  ~FeedServer() {
    release();
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(fd_);
    for (auto& t : workers_) t.join();
  }

  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  void set(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }
  // Requests are counted when they arrive, before any waiting and whatever the reply is, so held
  // and failed requests count too. A path never asked for gives 0.
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  // Answers to `path` wait until release(); the future is ready once a
  // request for it has arrived.
  std::future<void> hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    // One path can be held at a time, and for one request: the promise behind the future can be
    // fulfilled only once. Call this before starting the client, or the request may slip through.
    held_ = path;
    arrived_ = std::promise<void>();
    return arrived_.get_future();
  }
  void release() {
    std::lock_guard lock(mutex_);
    // Waiting threads test held_ again when they wake, so it is changed under the lock and before
    // they are notified.
    held_.clear();
    cv_.notify_all();
  }

 private:
  void accept_loop() {
    while (true) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      // Each connection gets its own thread, so a held package does not keep the server from
      // answering the manifest meanwhile.
      workers_.emplace_back([this, c] { serve(c); });
    }
  }
  void serve(int c) {
    std::string request;
    char buf[4096];
    // A request can arrive in several pieces, so reading goes on to the blank line that ends the
    // headers, or until the client closes.
    while (request.find("\r\n\r\n") == std::string::npos) {
      auto n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    // For "GET /pkg HTTP/1.1" start is 4 and the next space is at 8, which gives "/pkg". A query
    // string would be part of the path and would have to be in the table too.
    auto start = request.find(' ') + 1;
    auto path = request.substr(start, request.find(' ', start) - start);
    Reply reply{404, "not here"};
    {
      // A unique_lock because the wait has to let go of the mutex; set(), hits() and release()
      // must work while an answer is held.
      std::unique_lock lock(mutex_);
      ++hits_[path];
      if (path == held_) {
        arrived_.set_value();
        cv_.wait(lock, [&] { return held_ != path; });
      }
      // Looked up after the wait, so a reply set during the hold is the one sent. It is copied, so
      // the slow sending below needs no lock.
      if (auto it = replies_.find(path); it != replies_.end()) reply = it->second;
    }
    if (reply.endless) {
      auto head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nConnection: close\r\n\r\n";
      ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
      // Ends when send fails because the client has closed the connection. MSG_NOSIGNAL turns that
      // into an error return; otherwise SIGPIPE would end the test program.
      while (::send(c, reply.body.data(), reply.body.size(), MSG_NOSIGNAL) > 0) {
      }
      ::close(c);
      return;
    }
    auto head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Length: " +
                std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    auto out = head + reply.body;
    // write may take only part of a large body, such as the 300000 byte package, so the rest is
    // sent from where it stopped.
    for (std::size_t off = 0; off < out.size();) {
      auto n = ::write(c, out.data() + off, out.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, int> hits_;
  std::string held_;
  std::promise<void> arrived_;
};

// The length from libsodium includes the closing zero byte, which is cut off again: 3 bytes need
// room for 5 and give 4 characters.
std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A minisign key pair made for the test, writing files the way minisign does.
struct SigningKey {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  std::string id;

  // The id is eight bytes and has a fixed default, so two keys made without an argument differ in
  // their key material but share the id. sodium_init answers 1 when it has already run, so only a
  // negative result is a failure.
  explicit SigningKey(std::string key_id = "\x11\x22\x33\x44\x55\x66\x77\x88") : id(std::move(key_id)) {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk.data(), sk.data());
  }
  std::string raw_sign(std::string_view m) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(m.data()), m.size(), sk.data());
    return sig;
  }
  // base64 of the .pub file, as the configuration holds it
  std::string public_text() const {
    // The line holds 2 + 8 + 32 = 42 bytes: the algorithm, the id and the public key. It is
    // encoded once for the file, and then the whole file is encoded again for the configuration.
    auto line = b64("Ed" + id + std::string(reinterpret_cast<const char*>(pk.data()), pk.size()));
    return b64("untrusted comment: minisign public key 8877665544332211\n" + line + "\n");
  }
  // base64 of the .sig file; `prehashed` signs the BLAKE2b-512 digest.
  std::string signature(std::string_view message, bool prehashed = true,
                        std::string trusted = "timestamp:1765000000\tfile:Kolvex.app.tar.gz") const {
    std::string signed_part(message);
    if (prehashed) {
      // The digest takes the place of the message, and "ED" instead of "Ed" in the file tells the
      // verifier which of the two was signed.
      signed_part.assign(64, '\0');
      crypto_generichash(reinterpret_cast<unsigned char*>(signed_part.data()), 64,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), nullptr, 0);
    }
    auto sig = raw_sign(signed_part);
    // The second signature covers the first one together with the trusted comment, so the comment
    // cannot be changed or moved to another signature unnoticed.
    auto global = raw_sign(sig + trusted);
    return b64("untrusted comment: signature from minisign secret key\n" + b64((prehashed ? "ED" : "Ed") + id + sig) +
               "\ntrusted comment: " + trusted + "\n" + b64(global) + "\n");
  }
};

// The version is the one the program claims to be. With the default 0.9.25, a manifest must offer
// something higher to count as an update.
AppConfig feed_config(const std::string& endpoint, const SigningKey& key, std::string version = "0.9.25") {
  AppConfig c;
  c.version = std::move(version);
  c.plugins["updater"] = {{"endpoints", {endpoint}}, {"pubkey", key.public_text()}};
  return c;
}

// The package is listed under the target of the running build, so a check finds it on either
// processor type. The signature is put in as given, which lets tests publish an empty or wrong
// one.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
  return json{{"version", version},
              {"notes", "Faster checks"},
              {"platforms", {{std::string(updater_target(kolvex::build_arch())), {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

// Plain HTTP is refused without this option, so each test that uses FeedServer has to pass it.
UpdaterOptions loopback() {
  UpdaterOptions o;
  o.allow_loopback_http = true;
  return o;
}

}  // namespace

TEST(Minisign, AcceptsOnlyTheProgramsKeyOverTheExactPackage) {
  SigningKey key, other;
  auto pub = parse_minisign_public_key(key.public_text());
  ASSERT_TRUE(pub) << pub.error();
  std::string pkg = "package bytes \x01\x02";
  auto good = key.signature(pkg);
  // Swap the trusted comment line while keeping the rest.
  auto file = [](const std::string& b) {
    std::string out(b.size(), '\0');
    std::size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b.data(), b.size(), nullptr, &len,
                      nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(len);
    return out;
  };
  auto text = file(good);
  auto at = text.find("timestamp:");
  // Only the comment's text is swapped; both signatures stay. The package signature therefore
  // still verifies, and the error has to come from the second one.
  auto forged = b64(text.substr(0, at) + "timestamp:1\tfile:other" + text.substr(text.find('\n', at)));
  struct Case {
    // An empty error means the signature must be accepted, which holds for both the digest form
    // and the older form over the whole message.
    std::string package, signature, error;
  } cases[] = {
      {pkg, good, ""},
      {pkg, key.signature(pkg, false), ""},
      {pkg + "x", good, "the package does not match its signature"},
      {pkg, other.signature(pkg), "the package does not match its signature"},  // same id, other key
      {pkg, SigningKey("\x01\x01\x01\x01\x01\x01\x01\x01").signature(pkg), "made with another key"},
      {pkg, forged, "the trusted comment does not match its signature"},
      {pkg, "not base64!", "not base64"},
      {pkg, b64("untrusted comment: x\nAAAA\n"), "not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto r = verify_minisign(*pub, c.package, c.signature);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r) << c.error;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
      // Whatever the cause, the same opening words come first, so the user sees what failed before
      // the detail.
      EXPECT_TRUE(r.error().starts_with("the update package's signature is not valid: ")) << r.error();
    }
  }
}

TEST(Versions, CompareAsReleasesDo) {
  struct Case {
    std::string_view a, b;
    // The rows cover the easy mistakes: numbers compare as numbers (10 above 9, and 10 above 2 in
    // a pre-release), a pre-release is below its release, numbers are below words, and a longer
    // pre-release is above its own beginning. Build data after "+" and a leading "v" do not count,
    // and a missing third part is allowed.
    std::strong_ordering want;
  } cases[] = {
      {"0.9.25", "0.9.26", std::strong_ordering::less},      {"0.9.25", "0.10.0", std::strong_ordering::less},
      {"1.0.0-beta", "1.0.0", std::strong_ordering::less},   {"1.0.0-alpha", "1.0.0-alpha.1", std::strong_ordering::less},
      {"1.0.0-2", "1.0.0-10", std::strong_ordering::less},   {"1.0.0-9", "1.0.0-alpha", std::strong_ordering::less},
      {"1.0.0+5", "v1.0.0", std::strong_ordering::equal},    {"2.0", "1.99.99", std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_TRUE((*a <=> *b) == c.want) << c.a << " vs " << c.b;
  }
  for (auto bad : {"", "1..0", "x", "1.0.0-", "1.-1"}) EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(UpdaterConfig, OnlyHttpsUnlessTheTestOptionAllowsPlainHttpTo127001) {
  // The built-in endpoint is checked at every start without loading the
  // download library.
  ASSERT_TRUE(Updater::from_config(build_context()));
  // Lists the libraries mapped into this process. The test has meaning only while nothing has
  // loaded the library yet, so it must stay ahead of the tests that contact the feed. Where the
  // system has no such file, the text is empty and the check passes.
  std::ifstream maps("/proc/self/maps");
  std::string maps_text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_EQ(maps_text.find("libcurl"), std::string::npos);

  SigningKey key;
  struct Case {
    std::string endpoint;
    bool loopback_option, ok;
  } cases[] = {
      {"https://kolvex.app/download/latest.json", false, true},
      {"http://127.0.0.1:9/latest.json", false, false},
      {"http://127.0.0.1:9/latest.json", true, true},
      {"http://localhost:9/latest.json", true, false},
      {"http://127.0.0.2:9/latest.json", true, false},
      {"ftp://kolvex.app/latest.json", true, false},
      {"https://user@kolvex.app/latest.json", false, false},
      {"https://kolvex.app:8443/latest.json?v=1#top", false, true},
      {"https://kolvex.app#@evil.example/latest.json", false, true},
      {"https://kolvex.app\\@evil.example/latest.json", false, false},
      {"https://:443/latest.json", false, false},
      {"HTTPS://kolvex.app/latest.json", false, true},
  };
  for (const auto& c : cases) {
    UpdaterOptions o;
    o.allow_loopback_http = c.loopback_option;
    EXPECT_EQ(Updater::from_config(feed_config(c.endpoint, key), o).has_value(), c.ok) << c.endpoint;
  }
  auto shipped = Updater::from_config(build_context());
  ASSERT_TRUE(shipped) << shipped.error();
  // No options are passed for the built-in configuration, so this pins the default that a normal
  // start uses.
  EXPECT_FALSE(shipped->options.allow_loopback_http);
  // Each build asks for its own processor's package.
  EXPECT_EQ(shipped->options.target, updater_target(kolvex::build_arch()));
  EXPECT_EQ(updater_target(kolvex::CpuArch::arm64), "darwin-aarch64");
  EXPECT_EQ(updater_target(kolvex::CpuArch::x86_64), "darwin-x86_64");
}

TEST(Updater, ChecksDownloadsAndVerifiesAgainstALocalFeed) {
  FeedServer server;
  SigningKey key;
  std::string pkg(300000, 'k');
  server.set("/pkg", {200, pkg});
  auto updater = Updater::from_config(feed_config(server.url("/latest.json"), key), loopback());
  ASSERT_TRUE(updater) << updater.error();

  struct Case {
    FeedServer::Reply reply;
    // 0.9.3 is no update for 0.9.25, because 3 is below 25, although a text comparison would say
    // otherwise. In the last row the package address is plain HTTP and the check still reports the
    // version: the address is judged when downloading.
    std::string want_version;  // empty: no update
    std::string error;         // part of the error text
  } cases[] = {
      {{200, manifest("0.9.26", server.url("/pkg"), key.signature(pkg))}, "0.9.26", ""},
      {{200, manifest("0.9.25", server.url("/pkg"), "")}, "", ""},
      {{200, manifest("0.9.3", server.url("/pkg"), "")}, "", ""},
      {{404, "gone"}, "", "the update server answered HTTP 404 for the update manifest"},
      {{200, "{\"version\": \"1.0.0\", \"version\": \"2.0.0\"}"}, "", "the update manifest is not valid"},
      {{200, "[1]"}, "", "the update manifest is not valid: it is not an object"},
      {{200, json{{"version", "1.0.0"}, {"platforms", json::object()}}.dump()}, "", "has no package for this computer"},
      {{200, manifest("1.0.0", "http://example.com/pkg", "sig")}, "1.0.0", ""},
  };
  for (const auto& c : cases) {
    // The updater is kept across the rows and only the feed changes, so each check must fetch the
    // manifest anew.
    server.set("/latest.json", c.reply);
    auto found = updater->check();
    if (!c.error.empty()) {
      ASSERT_FALSE(found) << c.reply.body;
      EXPECT_NE(found.error().find(c.error), std::string::npos) << found.error();
      continue;
    }
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found ? (*found)->version : "", c.want_version);
  }

  server.set("/latest.json", {200, manifest("0.9.26", server.url("/pkg"), key.signature(pkg))});
  // One star opens the expected, the other the optional. The manifest set just above offers a
  // newer version, so both hold a value.
  auto update = **updater->check();
  auto bytes = updater->download(update);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, pkg);
  // A good package reaches the installer, which only exists on the Mac.
  EXPECT_EQ(updater->install(update, *bytes).error(), "installing updates is only supported on macOS");
  // The signature error, and not the platform error, shows that the package is verified again at
  // installation, ahead of anything specific to the platform.
  auto bad = updater->install(update, *bytes + "tampered");
  EXPECT_NE(bad.error().find("does not match its signature"), std::string::npos) << bad.error();

  // A package somewhere other than https or 127.0.0.1 is never fetched.
  auto elsewhere = update;
  elsewhere.url = "http://example.com/pkg";
  EXPECT_NE(updater->download(elsewhere).error().find("not a secure (https) address"), std::string::npos);
  // An oversized package ends the transfer.
  updater->options.max_package_bytes = 1000;
  // The same 300000 byte package downloaded fine above, so the lowered limit is the only cause.
  EXPECT_NE(updater->download(update).error().find("larger than 1000 bytes"), std::string::npos);
  // So does a server that never stops sending.
  server.set("/endless", {200, std::string(4096, 'x'), true});
  // The server sends 4096 bytes at a time, so the 25th piece, at 102400 bytes, passes the limit of
  // 100000. With no length announced, counting what arrives is the only way to stop.
  update.url = server.url("/endless");
  updater->options.max_package_bytes = 100'000;
  EXPECT_NE(updater->download(update).error().find("larger than 100000 bytes"), std::string::npos);
}

// ---- update commands ----

namespace {

// A whole update set-up: feed, key, recording shell and pending slot. The members are destroyed in
// reverse order, so the shell with its updater is gone before the server shuts down.
struct UpdateRig {
  FeedServer server;
  SigningKey key;
  std::string pkg = std::string(50000, 'p');
  FakeShell shell;
  Managed managed;

  explicit UpdateRig(bool enabled = true) {
    managed.pending = std::make_shared<PendingUpdate>();
    managed.pending->enabled = enabled;
    server.set("/pkg", {200, pkg});
    publish("0.9.26");
    auto u = Updater::from_config(feed_config(server.url("/latest.json"), key), loopback());
    // A constructor cannot use ASSERT, which needs a function that can return early, so a broken
    // set-up ends the program.
    if (!u) std::abort();
    shell.update_service = std::make_shared<Updater>(std::move(*u));
  }
  // Signs the same package under another version number, so a replaced update is recognised by its
  // version and by the download count, not by its bytes.
  void publish(const std::string& version) {
    server.set("/latest.json", {200, manifest(version, server.url("/pkg"), key.signature(pkg))});
  }
  Answer check() { return call(bodies::update_check, "update_check", json::object(), managed, shell); }
  Answer install() { return call(bodies::update_install, "update_install", json::object(), managed, shell); }
  std::optional<std::string> kept_version() {
    // The version is copied out as a string, so nothing points into the slot after the call. The
    // result is opened without a test, so do not use this on a poisoned lock.
    return *managed.pending->update.with([](auto& slot) -> std::optional<std::string> {
      if (!slot) return std::nullopt;
      return slot->update.version;
    });
  }
};

// Installs without looking, so the success path can be followed.
class AcceptingUpdater final : public UpdateService {
 public:
  std::expected<std::optional<UpdateInfo>, std::string> check() override { return std::nullopt; }
  std::expected<std::string, std::string> download(const UpdateInfo&) override { return std::string(); }
  std::expected<void, std::string> install(const UpdateInfo&, std::string_view) override { return {}; }
};

}  // namespace

TEST(UpdateCheck, WithoutAnUpdaterItNeverTouchesTheNetwork) {
  UpdateRig rig(false);
  EXPECT_EQ(rig.check(), kNull);
  EXPECT_EQ(rig.server.hits("/latest.json"), 0);
  // With updates disabled nothing was ever kept, so installing has nothing to work on.
  EXPECT_EQ(rig.install(), err("no update"));
}

TEST(UpdateCheck, DownloadsOnceAndAnswersTheKeptVersionAfterwards) {
  UpdateRig rig;
  EXPECT_EQ(rig.check(), ok("0.9.26"));
  EXPECT_EQ(rig.check(), ok("0.9.26"));
  // The second check finds its version already kept and skips the package. It still reads the
  // manifest, otherwise 0.9.27 would go unseen below.
  EXPECT_EQ(rig.server.hits("/pkg"), 1);
  // A newer version replaces the kept one.
  rig.publish("0.9.27");
  EXPECT_EQ(rig.check(), ok("0.9.27"));
  EXPECT_EQ(rig.server.hits("/pkg"), 2);
  EXPECT_EQ(rig.kept_version(), "0.9.27");
  // Nothing newer published: null, and the kept package stays.
  rig.publish("0.9.25");
  EXPECT_EQ(rig.check(), kNull);
  // A null answer means nothing is newer than the running program; it does not clear a package
  // downloaded earlier.
  EXPECT_EQ(rig.kept_version(), "0.9.27");
}

TEST(UpdateCheck, ASecondCheckDuringADownloadIsBusy) {
  UpdateRig rig;
  auto arrived = rig.server.hold("/pkg");
  auto first = std::async(std::launch::async, [&] { return rig.check(); });
  // Once the request has arrived, the first check is surely in the middle of its download, so the
  // busy answer does not depend on timing. The limit keeps a check that never asks for the package
  // from blocking the wait forever.
  ASSERT_EQ(arrived.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(rig.check(), err("busy"));
  rig.server.release();
  EXPECT_EQ(first.get(), ok("0.9.26"));
  EXPECT_EQ(rig.check(), ok("0.9.26"));
  // The refused check did not ask for the package, and the last one used what the first had kept.
  EXPECT_EQ(rig.server.hits("/pkg"), 1);
}

TEST(UpdateCheck, AFailedDownloadKeepsNothingAndTheNextCheckTriesAgain) {
  UpdateRig rig;
  rig.server.set("/pkg", {500, "oops"});
  auto a = rig.check();
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "the update server answered HTTP 500 for the update package");
  // The flag has to be cleared on failure too; left set, every later check would answer "busy".
  EXPECT_FALSE(rig.managed.pending->downloading.load());
  EXPECT_EQ(rig.kept_version(), std::nullopt);
  rig.server.set("/pkg", {200, rig.pkg});
  EXPECT_EQ(rig.check(), ok("0.9.26"));
  EXPECT_EQ(rig.server.hits("/pkg"), 2);
}

TEST(UpdateInstall, NothingKeptLeavesTheWindowHidden) {
  UpdateRig rig;
  EXPECT_EQ(rig.install(), err("no update"));
  EXPECT_EQ(rig.shell.hides, 1);
  // Installing hides the window before it looks for a package, and the "no update" way out does
  // not bring it back, unlike a failed install.
  EXPECT_EQ(rig.shell.shows, 0);
}

TEST(UpdateInstall, AFailedInstallShowsTheWindowAndKeepsThePackageForAnotherTry) {
  UpdateRig rig;
  ASSERT_EQ(rig.check(), ok("0.9.26"));
  // A package that does not match its signature.
  (void)rig.managed.pending->update.with([](auto& slot) { slot->package += "!"; });
  // Two rounds show that a failure leaves the package in the slot: the second try gets the same
  // signature error, not "no update", and nothing is downloaded again.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto a = rig.install();
    ASSERT_FALSE(a);
    EXPECT_NE(a.error().find("does not match its signature"), std::string::npos) << a.error();
    EXPECT_EQ(rig.shell.hides, attempt);
    EXPECT_EQ(rig.shell.shows, attempt);
  }
  EXPECT_EQ(rig.server.hits("/pkg"), 1);
  EXPECT_EQ(rig.shell.restarts, 0);
  // The genuine package reaches the installer, which this platform lacks.
  (void)rig.managed.pending->update.with([&](auto& slot) { slot->package = rig.pkg; });
  // Repairing the kept bytes changes the error, so the signature was the only obstacle in the loop
  // above.
  EXPECT_EQ(rig.install(), err("installing updates is only supported on macOS"));
}

TEST(UpdateInstall, AnInstalledUpdateRestartsTheProgram) {
  UpdateRig rig;
  ASSERT_EQ(rig.check(), ok("0.9.26"));
  // Swapped in after the check, so the slot holds a real package while the install itself just
  // succeeds.
  rig.shell.update_service = std::make_shared<AcceptingUpdater>();
  EXPECT_EQ(rig.install(), kNull);
  EXPECT_EQ(rig.shell.restarts, 1);
  EXPECT_EQ(rig.shell.shows, 0);
  rig.shell.restart_result = std::unexpected(std::string("exec failed"));
  // The update is still in the slot after the first success, since this shell does not really
  // restart; the second install therefore gets as far as the restart again.
  auto a = rig.install();
  EXPECT_EQ(a.error(), "the new version is installed but the program could not restart: exec failed");
  // A restart that fails must show the window again, or the program would go on running hidden.
  EXPECT_EQ(rig.shell.shows, 1);
}

TEST(UpdateLock, APoisonedLockIsReportedAndChangesNothing) {
  UpdateRig rig;
  // Poisoned before the first check, so both commands meet it at their first use of the slot.
  rig.managed.pending->update.poison();
  std::string poisoned(kolvex::texts::poisoned_lock);
  EXPECT_EQ(rig.check(), err(poisoned));
  EXPECT_EQ(rig.install(), err(poisoned));
  EXPECT_EQ(rig.server.hits("/pkg"), 0);
  EXPECT_EQ(rig.shell.shows, 0);
  // The failed check must not leave the flag set, and no package may have been requested.
  EXPECT_FALSE(rig.managed.pending->downloading.load());
}
