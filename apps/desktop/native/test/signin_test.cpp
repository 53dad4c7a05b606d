/*
 * Exercises the browser sign-in callback from two sides: the request parser and the page builder
 * are called directly, while a running listener is driven over real TCP sockets by a small
 * hand-written client. The fixture puts one SigninState both in the command harness and in the
 * tests' own hands, so commands sent through the harness and direct starts act on the same code
 * and generation. A typical test starts a listener, sends raw bytes to the port it got, compares
 * the answer, then asks signin_code what was kept. Each test ends by advancing the generation,
 * which tells a listener still running to stop.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "signin_listener.hpp"
#include "system_harness.hpp"

using namespace kolvex::app;
using namespace std::chrono_literals;

namespace {

#ifdef MSG_NOSIGNAL
// With this flag a send to a peer that has already closed returns an error instead of raising
// SIGPIPE, whose default action would end the whole test program.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// Mixes both letter cases, digits, `-` and `_`, so one accepted code covers each kind of
// character. Tests build bad codes from it: dropping the first character leaves 42, appending one
// makes 44.
const std::string kCode = "AbcdefghijklmnopqrstuvwxyZ0123456789-_abcde";  // 43 bytes

// The tests compare whole responses, so the order and spelling of these headers matter down to the
// byte. `length` counts the bytes of the body, and the blank line at the end means that with
// length 0 this is already a complete response.
std::string head(std::string_view status, std::size_t length) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(length) +
         "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
}
const std::string kNotFound = head("404 Not Found", 0);

// The target is pasted in unescaped, which lets tests send characters a real browser would encode.
std::string get(std::string_view target) { return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

// A blocking client socket that gives up after a minute, so a listener that
// never answers fails the test instead of hanging it. -1 when refused.
int connect_to(std::uint16_t port, in_addr_t host = htonl(INADDR_LOOPBACK)) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Only the port is swapped here; `host` must already be in network byte order, as the default
  // and the addresses from getifaddrs are.
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = host;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string read_all(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // A close by the peer, a timeout and a reset all end the read the same way. The caller gets
    // whatever arrived until then, possibly nothing, and judges by content alone.
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), kSendFlags);
    // Giving up quietly is deliberate: a listener may answer and close before it has taken the
    // whole request, and the test then judges by what read_all returns.
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Sends `request` and answers everything the listener wrote back before it closed.
std::string round_trip(std::uint16_t port, std::string_view request) {
  int fd = connect_to(port);
  if (fd < 0) return "refused";
  send_all(fd, request);
  auto got = read_all(fd);
  ::close(fd);
  return got;
}

// True once nothing listens on `port` any more; false when it still does after a minute.
bool stops_listening(std::uint16_t port) {
  // Each probe is a real connection that closes without sending, so a listener still running has
  // to cope with it as one more peer.
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    int fd = connect_to(port);
    if (fd < 0) return true;
    ::close(fd);
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

struct Signin : ::testing::Test {
  kolvex::app::testing::SystemHarness h;
  std::shared_ptr<SigninState> s = std::make_shared<SigninState>();

  Signin() { h.managed.s = s; }
  // No listener may outlive its test.
  ~Signin() override { s->generation += 1; }

  std::uint16_t listen(std::string title = "Signed in", std::string text = "You can close this tab.") {
    // The command answers with the port as text. An error answer has no leading digits, so stoi
    // throws and the test fails there.
    auto answer = h.call("signin_listen", {{"title", title}, {"text", text}});
    return static_cast<std::uint16_t>(std::stoi(answer));
  }
  std::uint16_t listen_with(const SigninListenerOptions& options) {
    auto port = start_signin_listener(s, "Signed in", "", options);
    EXPECT_TRUE(port.has_value());
    return port.value_or(0);
  }
};

}  // namespace

// The first parameter written as `c=` decides: in `?&c&c=CODE&c=zz` the empty piece and the bare
// `c` are passed over and `zz` is never considered. The cases that swap the first character for a
// trailing `+`, `/`, `=` or a non-ASCII byte keep the length at 43, so only the character can be
// the reason for refusal.
TEST(SigninRequest, OnlyAGetOfTheCallbackWithAWellFormedFirstCodeCarriesACode) {
  const std::string c = kCode;
  struct Case {
    std::string request;
    std::optional<std::string> code;
  } cases[] = {
      {get("/kolvex-signin?c=" + c), c},
      {"GET /kolvex-signin?c=" + c + " HTTP/1.1\n", c},
      {"GET /kolvex-signin?c=" + c, c},  // no line end at all
      {get("/kolvex-signin?x=1&c=" + c), c},
      {get("/kolvex-signin?&c&c=" + c + "&c=zz"), c},
      {get("/kolvex-signin?c=" + c.substr(1)), std::nullopt},
      {get("/kolvex-signin?c=" + c + "A"), std::nullopt},
      {get("/kolvex-signin?c=" + c.substr(1) + "+"), std::nullopt},
      {get("/kolvex-signin?c=" + c.substr(1) + "/"), std::nullopt},
      {get("/kolvex-signin?c=" + c.substr(1) + "="), std::nullopt},
      {get("/kolvex-signin?c=" + c.substr(1) + "\xc3"), std::nullopt},
      {get("/kolvex-signin?c=bad&c=" + c), std::nullopt},  // the first code decides
      {get("/kolvex-signin?C=" + c), std::nullopt},
      {get("/kolvex-signin?"), std::nullopt},
      {get("/kolvex-signin/?c=" + c), std::nullopt},
      {get("/kolvex-signinx?c=" + c), std::nullopt},
      {get("/other?c=" + c), std::nullopt},
      {"POST /kolvex-signin?c=" + c + " HTTP/1.1\r\n\r\n", std::nullopt},
      {"get /kolvex-signin?c=" + c + " HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET  /kolvex-signin?c=" + c + " HTTP/1.1\r\n\r\n", std::nullopt},  // two spaces: empty target
      {"GET\t/kolvex-signin?c=" + c + "\r\n", std::nullopt},
      {"GET\r\n/kolvex-signin?c=" + c + "\r\n", std::nullopt},
      {"GET", std::nullopt},
      {"", std::nullopt},
      {"\xff\xfe GET /kolvex-signin?c=" + c, std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(signin_code_in_request(k.request), k.code) << k.request;
}

TEST(SigninPage, TitleAndTextAreEscapedWhereverTheyAppear) {
  // The trailing `&lt;` shows that input is never taken as already escaped: its ampersand becomes
  // `&amp;`, giving `&amp;lt;`. Single quotes stay as they are.
  EXPECT_EQ(escape_html(R"(<b>"Ann" & 'Bo'</b> &lt;)"), "&lt;b&gt;&quot;Ann&quot; &amp; 'Bo'&lt;/b&gt; &amp;lt;");
  auto page = signin_page("A<&>\"'", "T<&>\"'");
  EXPECT_NE(page.find("<title>A&lt;&amp;&gt;&quot;'</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>A&lt;&amp;&gt;&quot;'</h1>"), std::string::npos);
  EXPECT_NE(page.find("<p>T&lt;&amp;&gt;&quot;'</p>"), std::string::npos);
}

TEST_F(Signin, ACallbackGetsThePageAndTheCodeIsHandedOutOnce) {
  auto port = listen("Ready", "Go back to Kolvex.");
  const std::string page =
      R"(<!DOCTYPE html><html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1"><title>Ready</title><style>body{font:18px/1.5 system-ui,sans-serif;margin:0;display:grid;place-items:center;min-height:100vh;background:#f6f7f9;color:#1b1f24}main{max-width:30rem;padding:2rem;background:#fff;border-radius:16px}h1{font-size:1.5rem;margin:0 0 1rem}@media (prefers-color-scheme:dark){body{background:#14171c;color:#e8eaee}main{background:#1e2229}}</style></head><body><main><h1>Ready</h1><p>Go back to Kolvex.</p></main></body></html>)";
  EXPECT_EQ(round_trip(port, get("/kolvex-signin?c=" + kCode)), head("200 OK", page.size()) + page);
  EXPECT_EQ(h.call("signin_code"), "\"" + kCode + "\"");
  EXPECT_EQ(h.call("signin_code"), "null");
  // No newer listener was started here, so the accepted callback itself must have ended this one.
  EXPECT_TRUE(stops_listening(port));
}

TEST_F(Signin, RequestsThatAreNotACallbackGetNotFoundAndTheListenerGoesOn) {
  auto port = listen();
  // The last entry passes its length because it begins with a zero byte, where construction from a
  // plain literal would stop.
  const std::string requests[] = {
      "POST /kolvex-signin?c=" + kCode + " HTTP/1.1\r\n\r\n",
      get("/kolvex-signin/?c=" + kCode),
      get("/kolvex-signin?"),
      get("/favicon.ico"),
      std::string(100000, 'A'),  // far beyond the 4096 bytes looked at, no line end
      std::string("\0\xff\r\n", 4),
  };
  // Closing a socket with unread input can reset the connection and lose the answer, so the
  // 100000-byte request also checks that the full 404 still reaches the client.
  for (const auto& r : requests) EXPECT_EQ(round_trip(port, r), kNotFound) << r.substr(0, 40);
  // Peers that leave at once, some with a reset, must not take the program
  // down with them.
  for (int i = 0; i < 20; ++i) {
    int fd = connect_to(port);
    // For odd `i` lingering is on with zero seconds, which makes close send a reset; for even `i`
    // the close is an ordinary one.
    linger abort{i % 2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
  }
  // Two of the refused requests carried a well-formed code, and neither may have left it behind.
  EXPECT_EQ(h.call("signin_code"), "null");
  EXPECT_EQ(round_trip(port, get("/kolvex-signin?c=" + kCode)).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(h.call("signin_code"), "\"" + kCode + "\"");
}

TEST_F(Signin, SilentAndTricklingPeersAreCutOffAndTheListenerGoesOn) {
  SigninListenerOptions options;
  // The well-formed request at the end must arrive within this, however
  // busy the machine; the silent and trickling peers each take it whole.
  options.request_timeout = 2s;
  auto port = listen_with(options);

  int silent = connect_to(port);
  EXPECT_EQ(read_all(silent), kNotFound);
  ::close(silent);

  // A byte at a time, for as long as the listener keeps reading.
  int slow = connect_to(port);
  std::atomic<bool> done{false};
  // Bytes come every 50 ms, so a limit restarted by each byte would never reach 2 s; the timeout
  // has to cover the request as a whole.
  std::thread trickle([&] {
    while (!done && ::send(slow, "G", 1, kSendFlags) == 1) std::this_thread::sleep_for(50ms);
  });
  EXPECT_EQ(read_all(slow), kNotFound);
  done = true;
  // Joining before the close keeps the thread from sending on a descriptor number that may already
  // belong to something else.
  trickle.join();
  ::close(slow);

  EXPECT_EQ(round_trip(port, get("/kolvex-signin?c=" + kCode)).substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(Signin, ANewListenerStopsTheOlderOneAndDropsItsCode) {
  auto first = listen();
  ASSERT_EQ(round_trip(first, get("/kolvex-signin?c=" + kCode)).substr(0, 15), "HTTP/1.1 200 OK");
  first = listen();
  EXPECT_EQ(h.call("signin_code"), "null");  // the code of the earlier sign-in is gone
  auto second = listen();
  // The ports must differ for the next checks to mean anything; otherwise stops_listening would be
  // probing the live listener.
  EXPECT_NE(first, second);
  EXPECT_TRUE(stops_listening(first));
  EXPECT_EQ(round_trip(first, get("/kolvex-signin?c=" + kCode)), "refused");
  EXPECT_EQ(round_trip(second, get("/kolvex-signin?c=" + kCode)).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(h.call("signin_code"), "\"" + kCode + "\"");
}

TEST_F(Signin, AReplacedListenerHalfwayThroughARequestLeavesNoCode) {
  auto first = listen();
  int fd = connect_to(first);
  // The code has arrived in full but the request line has not ended, so the listener is still
  // waiting when it is replaced.
  send_all(fd, "GET /kolvex-signin?c=" + kCode + " HTTP/1.1");
  std::this_thread::sleep_for(100ms);  // the older listener is now reading
  listen();
  send_all(fd, "\r\n\r\n");
  // A listener slowed down enough not to have taken the connection yet
  // simply ends with it unanswered; either way the browser is told nothing
  // arrived.
  EXPECT_NE(read_all(fd).substr(0, 15), "HTTP/1.1 200 OK");
  ::close(fd);
  EXPECT_EQ(h.call("signin_code"), "null");
}

TEST_F(Signin, AListenerGivesUpAtTheEndOfItsLifetime) {
  SigninListenerOptions options;
  options.lifetime = 300ms;
  auto port = listen_with(options);
  // Shows that the listener ends by itself within a minute, not that it lasted exactly 300 ms.
  EXPECT_TRUE(stops_listening(port));
  EXPECT_EQ(h.call("signin_code"), "null");
}

TEST_F(Signin, APortThatCannotBeTakenChangesNothing) {
  auto busy = listen_with({});
  s->code = "kept";
  // Taken after the first listener has started, so any difference later can only come from the
  // failed start.
  auto generation = s->generation.load();
  SigninListenerOptions options;
  options.port = busy;
  auto got = start_signin_listener(s, "t", "x", options);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), std::strerror(EADDRINUSE));
  EXPECT_EQ(s->generation.load(), generation);
  EXPECT_EQ(s->code, "kept");
}

TEST_F(Signin, OnlyLoopbackCanReachTheListener) {
  auto port = listen();
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  std::optional<in_addr_t> outside;
  for (auto* a = list; a && !outside; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    auto ip = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
    if ((ntohl(ip) >> 24) != 127) outside = ip;
  }
  ::freeifaddrs(list);
  if (!outside) GTEST_SKIP() << "no address other than loopback";
  EXPECT_EQ(connect_to(port, *outside), -1);
}

TEST_F(Signin, BadArgumentsAreRejectedBeforeAnythingStarts) {
  struct Case {
    nlohmann::json args;
    const char* error;
  } cases[] = {
      {{{"text", "x"}},
       "error: invalid args `title` for command `signin_listen`: command signin_listen missing required key title"},
      {{{"title", "x"}},
       "error: invalid args `text` for command `signin_listen`: command signin_listen missing required key text"},
      {{{"title", 1}, {"text", "x"}},
       "error: invalid args `title` for command `signin_listen`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.call("signin_listen", c.args), c.error) << c.args.dump();
  // A fresh state starts at generation 0, so this shows that none of the rejected calls got as far
  // as starting a listener.
  EXPECT_EQ(s->generation.load(), 0u);

  // Drops only the harness's pointer. The fixture's `s` still owns the state, which its destructor
  // needs.
  h.managed.s.reset();
  for (auto name : {"signin_listen", "signin_code"})
    EXPECT_EQ(h.call(name, {{"title", "t"}, {"text", "x"}}),
              fmt::format("error: state not managed for field `s` on command `{}`. You must call `.manage()` "
                          "before using this command",
                          name));
}
