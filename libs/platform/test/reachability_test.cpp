/*
 * Runs the DNS lookup, TCP connection and web connectivity checks against small servers on the
 * loopback address. The query builder and the two reply judges are first called alone with fixed
 * input, and later tests send the same kinds of reply through real sockets. A socket test starts a
 * server with a handler, passes the server's port to the check and compares the verdict. Where a
 * false verdict could have several causes, the test then reads back what the server recorded,
 * which tells a refused reply from a query that was not sent.
 */
#include <kolvex/platform/reachability.hpp>

#include <gtest/gtest.h>

#include <thread>

#include "local_servers.hpp"

namespace kolvex::platform {
namespace {

using testnet::TcpServer;
using testnet::UdpResponder;

constexpr Ipv4 kLoopback{{127, 0, 0, 1}};
// Where an answer ends the wait, the wait is far longer than a busy machine
// needs. Where nothing ever comes, the wait's end is the outcome, so it is
// short; a slow run cannot turn such a case into an answer.
constexpr auto kWait = std::chrono::seconds(60);
constexpr auto kShortWait = std::chrono::milliseconds(1500);

// Takes ints so that values above 127, such as 0x81, need no cast at each call. Bytes are pushed
// one at a time, so a zero byte stays in the string instead of ending it as it would in a C
// string.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// ---------------------------------------------------------------- query bytes

TEST(DnsQuery, EncodesLabelsAfterTheFixedHeader) {
  // Each label is preceded by its length, so "example.com" becomes 7, example, 3, com and a
  // closing zero byte. The two 16-bit values after it ask for an IPv4 address record (1) in the
  // Internet class (1). The twelve bytes in front are the header: the id 0x50 0x43, the flags, one
  // question and three zero counts.
  auto q = build_dns_query("example.com");
  ASSERT_TRUE(q);
  std::string got(q->begin(), q->end());
  EXPECT_EQ(got, bytes({0x50, 0x43, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm',
                        0x00, 0x00, 0x01, 0x00, 0x01}));
  // Trailing dots are dropped, however many there are, so these names give the same bytes. The
  // lookup test below relies on this when it asks with a final dot and expects the query for the
  // name without it.
  EXPECT_EQ(build_dns_query("example.com."), q);
  EXPECT_EQ(build_dns_query("example.com..."), q);
}

TEST(DnsQuery, RefusesNamesThatCannotBeSent) {
  // DNS allows a label at most 63 bytes, because the two highest bits of the length byte have
  // another use. These two strings sit on either side of that limit.
  std::string label63(63, 'a');
  std::string label64(64, 'a');
  EXPECT_TRUE(build_dns_query(label63 + ".com"));
  // Empty labels are refused at the start, in the middle and as the whole name, and so is any byte
  // outside ASCII. The last literal is split because the c of "cher" would otherwise be read as a
  // further digit of the hex escape.
  for (std::string name : {std::string(""), std::string("."), std::string("a..b"),
                           std::string(".a"), label64 + ".com", std::string("b\xC3\xBC" "cher.de")}) {
    EXPECT_FALSE(build_dns_query(name)) << name;
  }
}

TEST(DnsQuery, JudgesReplies) {
  struct Case {
    const char* what;
    std::string reply;
    bool good;
  };
  // The smallest reply that counts is a bare 12-byte header: the matching id, the response bit in
  // 0x81, result code 0 in the low half of 0x80, and an answer count of 1 in bytes 6 and 7. No
  // record follows it, so the judge decides from the header alone.
  std::string ok = bytes({0x50, 0x43, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0});
  // Copies the good reply and changes one byte, so a refusal can be traced to that byte.
  auto with = [&](std::size_t at, int v) {
    auto r = ok;
    r[at] = static_cast<char>(v);
    return r;
  };
  // The answer count is a 16-bit number with its high byte first. Setting byte 6 to 1 gives
  // 0x0101, or 257 answers, which must count as well as a single one. Setting byte 7 to 0 leaves
  // no answers at all.
  const Case cases[] = {
      {"answer", ok, true},
      {"wrong id", with(1, 0x44), false},
      {"not a response", with(2, 0x01), false},
      {"name error", with(3, 0x83), false},
      {"no answers", with(7, 0), false},
      {"many answers", with(6, 1), true},
      {"eleven bytes", ok.substr(0, 11), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    auto span = std::span(reinterpret_cast<const std::uint8_t*>(c.reply.data()), c.reply.size());
    EXPECT_EQ(dns_reply_answers(span), c.good) << c.what;
  }
}

// ---------------------------------------------------------------- query against a responder

// Echoes the question back as an answer with the header bytes from `header`.
UdpResponder::Reply answer_with(std::string header) {
  // The header is captured by value because the handler runs after this function has returned.
  return [header](int fd, const std::string& q, const sockaddr_in& from) {
    // The question starts after the 12 header bytes. The minimum keeps substr from throwing on a
    // shorter query, in which case only the header is sent back.
    std::string r = header + q.substr(std::min<std::size_t>(12, q.size()));
    ::sendto(fd, r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  };
}

TEST(ResolvesDirect, SendsTheExactQueryAndReadsTheReply) {
  struct Case {
    const char* what;
    std::string header;  // sent back, followed by the question
    bool resolved;
  };
  const Case cases[] = {
      {"answer", bytes({0x50, 0x43, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0}), true},
      {"wrong id", bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0}), false},
      {"name error", bytes({0x50, 0x43, 0x81, 0x83, 0, 1, 0, 0, 0, 0, 0, 0}), false},
      {"server failure with answers", bytes({0x50, 0x43, 0x81, 0x82, 0, 1, 0, 1, 0, 0, 0, 0}), false},
      {"no answer records", bytes({0x50, 0x43, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0, 0}), false},
  };
  for (const auto& c : cases) {
    // A new responder for each case means that its list of queries holds this case's query and
    // nothing from the one before.
    UdpResponder server(answer_with(c.header));
    EXPECT_EQ(resolves_direct("kolvex.example.", kLoopback, server.port(), kWait), c.resolved)
        << c.what;
    auto queries = server.queries();
    // A resend or a second lookup for the same name would show up here as another entry. The
    // assertion also keeps queries[0] from being read when nothing arrived.
    ASSERT_EQ(queries.size(), 1u) << c.what;
    auto expected = build_dns_query("kolvex.example");
    EXPECT_EQ(queries[0], std::string(expected->begin(), expected->end())) << c.what;
  }
}

TEST(ResolvesDirect, ShortOrMissingRepliesAreNoAnswer) {
  UdpResponder short_reply([](int fd, const std::string&, const sockaddr_in& from) {
    // Eleven bytes, one short of a full header, though each byte present matches a good reply.
    auto r = bytes({0x50, 0x43, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0});
    ::sendto(fd, r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  });
  EXPECT_FALSE(resolves_direct("example.com", kLoopback, short_reply.port(), kWait));

  UdpResponder silent([](int, const std::string&, const sockaddr_in&) {});
  EXPECT_FALSE(resolves_direct("example.com", kLoopback, silent.port(), kShortWait));
  // The query did arrive, so the false result comes from the silence and not from a failure to
  // send.
  EXPECT_EQ(silent.queries().size(), 1u);
}

TEST(ResolvesDirect, IgnoresAReplyFromAnotherPort) {
  // A perfect answer, but sent from a socket other than the one queried.
  UdpResponder spoofer([](int, const std::string& q, const sockaddr_in& from) {
    // This socket has a port of its own, so the reply differs from a good one only in where it
    // comes from.
    int other = testnet::bound_socket(SOCK_DGRAM);
    std::string r = bytes({0x50, 0x43, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0}) + q.substr(12);
    ::sendto(other, r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    ::close(other);
  });
  EXPECT_FALSE(resolves_direct("example.com", kLoopback, spoofer.port(), kShortWait));
  EXPECT_EQ(spoofer.queries().size(), 1u);
}

TEST(ResolvesDirect, BadNamesSendNothing) {
  // This responder would answer any query with success, so a false result must come from refusing
  // the name.
  UdpResponder server(answer_with(bytes({0x50, 0x43, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0})));
  EXPECT_FALSE(resolves_direct(std::string(64, 'a') + ".com", kLoopback, server.port(), kShortWait));
  EXPECT_FALSE(resolves_direct("m\xC3\xBCnchen.de", kLoopback, server.port(), kShortWait));
  EXPECT_FALSE(resolves_direct("", kLoopback, server.port(), kShortWait));
  // A good name afterwards: once its answer is back, any query sent before
  // it has arrived too.
  EXPECT_TRUE(resolves_direct("example.com", kLoopback, server.port(), kWait));
  auto expected = build_dns_query("example.com");
  EXPECT_EQ(server.queries(), (std::vector<std::string>{std::string(expected->begin(), expected->end())}));
}

// ---------------------------------------------------------------- TCP

TEST(TcpReachable, OpenAndClosedPorts) {
  // The handler sends nothing, so a true result rests on the connection alone.
  TcpServer open([](int, const std::string&, std::stop_token) {});
  EXPECT_TRUE(tcp_reachable("127.0.0.1", open.port(), kWait));
  EXPECT_TRUE(tcp_reachable("localhost", open.port(), kWait));
  EXPECT_FALSE(tcp_reachable("127.0.0.1", testnet::closed_port(), kShortWait));
  // An empty host is false even though the port is open.
  EXPECT_FALSE(tcp_reachable("", open.port(), kShortWait));
}

TEST(ResolvesSystem, LocalNames) {
  EXPECT_TRUE(resolves_system("localhost"));
  EXPECT_FALSE(resolves_system(""));
}

// ---------------------------------------------------------------- connectivity test

TEST(ConnectTest, JudgesReplies) {
  struct Case {
    std::string reply;
    InternetCheck want;
  };
  // Only a status line of HTTP/1.0 or HTTP/1.1 with a readable code counts. Code 200 is online
  // when the exact text, in this letter case, stands after the blank line, and intercepted
  // otherwise. The redirects 301, 302, 303, 307 and 308 are intercepted whatever the body holds,
  // while 304 and the other codes give no answer even if the text is there. A leading plus is
  // accepted in the code, but letters in place of zeros are not.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 22\r\n\r\nMicrosoft Connect Test", InternetCheck::online},
      {"HTTP/1.0 200 OK\r\n\r\nMicrosoft Connect Test", InternetCheck::online},
      {"HTTP/1.1 +200 OK\r\n\r\nMicrosoft Connect Test", InternetCheck::online},
      {"HTTP/1.1 200 OK\r\n\r\n<html>Sign in to the hotel network</html>", InternetCheck::intercepted},
      {"HTTP/1.1 200 OK\r\n\r\nmicrosoft connect test", InternetCheck::intercepted},
      {"HTTP/1.1 200 OK\r\nX: Microsoft Connect Test", InternetCheck::intercepted},
      {"HTTP/1.1 302 Found\r\nLocation: http://portal/\r\n\r\n", InternetCheck::intercepted},
      {"HTTP/1.1 301 Moved\r\n\r\n", InternetCheck::intercepted},
      {"HTTP/1.1 303 See Other\r\n\r\n", InternetCheck::intercepted},
      {"HTTP/1.1 307 Temporary\r\n\r\n", InternetCheck::intercepted},
      {"HTTP/1.1 308 Permanent\r\n\r\n", InternetCheck::intercepted},
      {"HTTP/1.1 304 Not Modified\r\n\r\nMicrosoft Connect Test", InternetCheck::no_answer},
      {"HTTP/1.1 404 Not Found\r\n\r\n", InternetCheck::no_answer},
      {"HTTP/1.1 503 Unavailable\r\n\r\n", InternetCheck::no_answer},
      {"HTTP/2 200\r\n\r\nMicrosoft Connect Test", InternetCheck::no_answer},
      {"HTTP/1.1 70000 Odd\r\n\r\n", InternetCheck::no_answer},
      {"HTTP/1.1 2OO OK\r\n\r\nMicrosoft Connect Test", InternetCheck::no_answer},
      {"HTTP/1.1", InternetCheck::no_answer},
      {"", InternetCheck::no_answer},
      {"SSH-2.0-OpenSSH_9.2\r\n", InternetCheck::no_answer},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_connect_test(c.reply), c.want) << c.reply;
}

// A server that sends `reply` and closes.
TcpServer::Serve replies(std::string reply) {
  return [reply](int fd, const std::string&, std::stop_token) { TcpServer::send_all(fd, reply); };
}

TEST(InternetCheck, AgainstAServer) {
  // The headers take 19 bytes, so the expected text starts at byte 20019, past the 16 KiB (16384
  // bytes) that are read. What was read is a 200 reply without the text, hence intercepted.
  std::string big_body(20000, 'x');
  struct Case {
    const char* what;
    std::string reply;
    InternetCheck want;
  };
  const Case cases[] = {
      {"test page", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nMicrosoft Connect Test",
       InternetCheck::online},
      {"portal redirect", "HTTP/1.1 302 Found\r\nLocation: http://login.example/\r\n\r\n",
       InternetCheck::intercepted},
      {"wrong text", "HTTP/1.1 200 OK\r\n\r\nWelcome to the cafe", InternetCheck::intercepted},
      {"no header end", "HTTP/1.1 200 OK\r\nMicrosoft Connect Test", InternetCheck::intercepted},
      {"http/2", "HTTP/2 200\r\n\r\nMicrosoft Connect Test", InternetCheck::no_answer},
      {"empty reply", "", InternetCheck::no_answer},
      // The text lies beyond the bytes that are read.
      {"too much data", "HTTP/1.1 200 OK\r\n\r\n" + big_body + "Microsoft Connect Test",
       InternetCheck::intercepted},
  };
  for (const auto& c : cases) {
    TcpServer server(replies(c.reply));
    EXPECT_EQ(internet_check("127.0.0.1", server.port(), kWait), c.want) << c.what;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.what;
    // The Host line carries no port even though one was passed. "Connection: close" asks the
    // server to end the stream, which lets the client finish reading before its deadline.
    EXPECT_EQ(requests[0],
              "GET /connecttest.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        << c.what;
  }
}

TEST(InternetCheck, UsesWhatArrivedWhenTheServerKeepsTheConnectionOpen) {
  TcpServer server([](int fd, const std::string&, std::stop_token stop) {
    TcpServer::send_all(fd, "HTTP/1.1 200 OK\r\n\r\nMicrosoft Connect Test");
    // Polling in steps of 20 ms lets the handler notice a stop request soon instead of blocking
    // until the client acts.
    while (!stop.stop_requested()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) break;  // the client closed
    }
  });
  // The check's own deadline ends this reading, so it must leave a busy
  // machine's server time to send.
  EXPECT_EQ(internet_check("127.0.0.1", server.port(), std::chrono::seconds(10)), InternetCheck::online);
}

TEST(InternetCheck, ASlowDripCannotHoldTheCheck) {
  // One byte at a time, forever: only a deadline over the whole reading ends
  // this; a time-out per read would wait through all 16 KiB.
  TcpServer server([](int fd, const std::string&, std::stop_token stop) {
    std::string_view reply = "HTTP/1.1 200 OK\r\n\r\nMicrosoft Connect Test";
    // The real reply is 41 bytes long, and spaces follow it without end. At 400 ms a byte, the 1.5
    // second wait lets about four bytes through, too few for a status line, so the verdict is no
    // answer. Reading 16 KiB at this pace would take well over an hour.
    for (std::size_t i = 0; !stop.stop_requested(); ++i) {
      char c = i < reply.size() ? reply[i] : ' ';
      // Without MSG_NOSIGNAL, sending after the client has closed would raise SIGPIPE and end the
      // whole test program. Here the failed send just ends the loop.
      if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  });
  EXPECT_EQ(internet_check("127.0.0.1", server.port(), kShortWait), InternetCheck::no_answer);
}

TEST(InternetCheck, NoServerOrNoReplyIsNoAnswer) {
  EXPECT_EQ(internet_check("127.0.0.1", testnet::closed_port(), kShortWait),
            InternetCheck::no_answer);
  // This server accepts the connection but writes nothing, so the check's deadline has to end the
  // wait.
  TcpServer mute([](int fd, const std::string&, std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) break;
    }
  });
  EXPECT_EQ(internet_check("127.0.0.1", mute.port(), kShortWait), InternetCheck::no_answer);
}

}  // namespace
}  // namespace kolvex::platform
