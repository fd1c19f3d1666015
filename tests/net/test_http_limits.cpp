// The web server under misbehaving clients: connection slots per address and in total, the deadline
// for a whole request, refusals before the body is read, and the shape of every reply.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <thread>

#include "frame/text.h"
#include "http_fixture.h"
#include "net/http.h"
#include "net/http_slots.h"
#include "net/http_tls.h"
#include "net_support.h"
#include "support/test_env.h"

using namespace qh_test;
using Clock = std::chrono::steady_clock;

namespace {

sockaddr_in v4(const char* text) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, text, &a.sin_addr);
  return a;
}

sockaddr_in6 v6(const char* text) {
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &a.sin6_addr);
  return a;
}

void open_from(tHTTP_SLOTS& slots, const char* address, int count) {
  static int next = 1;
  const sockaddr_in a = v4(address);
  for (int i = 0; i < count; ++i)
    http_slot_open(slots, reinterpret_cast<const void*>(static_cast<intptr_t>(next++)), -1,
                   reinterpret_cast<const sockaddr*>(&a), 0);
}

std::string api(const std::string& path) { return path + (path.find('?') == std::string::npos ? "?" : "&") + "key=" + TEST_KEY; }

}  // namespace

TEST(HttpSlots, AddressesAndAdmission) {
  const sockaddr_in lo2 = v4("127.0.0.2"), lan = v4("192.168.1.5");
  const sockaddr_in6 lo6 = v6("::1"), mapped = v6("::ffff:127.0.0.1"), remote6 = v6("2001:db8::1");
  EXPECT_TRUE(http_address_is_loopback(reinterpret_cast<const sockaddr*>(&lo2)));
  EXPECT_TRUE(http_address_is_loopback(reinterpret_cast<const sockaddr*>(&lo6)));
  EXPECT_TRUE(http_address_is_loopback(reinterpret_cast<const sockaddr*>(&mapped)));
  EXPECT_FALSE(http_address_is_loopback(reinterpret_cast<const sockaddr*>(&lan)));
  EXPECT_FALSE(http_address_is_loopback(reinterpret_cast<const sockaddr*>(&remote6)));
  EXPECT_EQ(http_address_text(reinterpret_cast<const sockaddr*>(&mapped)), "127.0.0.1");

  tHTTP_SLOTS slots;
  open_from(slots, "192.168.1.5", HTTP_MAX_CONNECTIONS_PER_IP);
  EXPECT_FALSE(http_admit(slots, "192.168.1.5", false)) << "one address has its share";
  EXPECT_TRUE(http_admit(slots, "192.168.1.6", false));
  // Remote addresses fill everything but the loopback reserve.
  for (int i = 0; slots.open.size() < HTTP_MAX_CONNECTIONS - HTTP_LOOPBACK_RESERVE; ++i) {
    const std::string address = "10.0.0." + std::to_string(i + 1);
    open_from(slots, address.c_str(), 1);
  }
  EXPECT_FALSE(http_admit(slots, "10.9.9.9", false));
  EXPECT_TRUE(http_admit(slots, "127.0.0.1", true)) << "the owner's browser keeps its slots";
  open_from(slots, "127.0.0.1", HTTP_MAX_CONNECTIONS_PER_IP);
  open_from(slots, "127.0.0.3", HTTP_LOOPBACK_RESERVE - HTTP_MAX_CONNECTIONS_PER_IP);
  EXPECT_FALSE(http_admit(slots, "127.0.0.4", true)) << "the total holds";
}

TEST(HttpSlots, DeadlineCoversTheWholeRequestAndRestartsPerRequest) {
  tHTTP_SLOTS slots;
  slots.request_ms = 1000;
  const sockaddr_in a = v4("127.0.0.1");
  const void* c1 = reinterpret_cast<const void*>(1);
  const void* c2 = reinterpret_cast<const void*>(2);
  EXPECT_EQ(http_slots_next_deadline(slots), -1);
  http_slot_open(slots, c1, 5, reinterpret_cast<const sockaddr*>(&a), 100);
  http_slot_open(slots, c2, 6, reinterpret_cast<const sockaddr*>(&a), 300);
  EXPECT_EQ(http_slots_next_deadline(slots), 1100);
  http_slot_received(slots, c1);  // its reply is being made: no deadline
  EXPECT_EQ(http_slots_next_deadline(slots), 1300);
  http_slot_next_request(slots, c1, 2000);
  EXPECT_EQ(http_slots_next_deadline(slots), 1300);
  http_slot_close(slots, c2);
  EXPECT_EQ(http_slots_next_deadline(slots), 3000);
}

// Connections over the limits take the slot of the oldest idle keep-alive one; one that is being
// served, or has not begun its request yet, is never closed for another.
TEST(HttpSlots, NewConnectionTakesTheSlotOfAnIdleOne) {
  struct Case {
    const char* name;
    const char* held_from;  // HTTP_MAX_CONNECTIONS_PER_IP connections from here ...
    bool started, idle;     // ... in this state
    const char* new_from;
    bool room;
  } cases[] = {
      {"owner's idle keep-alive", "127.0.0.1", true, true, "127.0.0.1", true},
      {"owner's connections in use", "127.0.0.1", true, false, "127.0.0.1", false},
      {"no request begun (TLS handshake)", "10.0.0.7", false, false, "10.0.0.7", false},
      {"remote idle keep-alive", "10.0.0.7", true, true, "10.0.0.7", true},
  };
  for (const Case& c : cases) {
    tHTTP_SLOTS slots;
    open_from(slots, c.held_from, HTTP_MAX_CONNECTIONS_PER_IP);
    for (tHTTP_SLOT& slot : slots.open) slot.started = c.started, slot.idle = c.idle;
    const bool loopback = std::string(c.new_from).rfind("127.", 0) == 0;
    ASSERT_FALSE(http_admit(slots, c.new_from, loopback)) << c.name;
    const tHTTP_SLOT* room = http_make_room(slots, c.new_from, loopback);
    EXPECT_EQ(room != nullptr, c.room) << c.name;
    if (!room) continue;
    EXPECT_EQ(room, &slots.open.front()) << c.name << ": the oldest";
    EXPECT_TRUE(http_admit(slots, c.new_from, loopback)) << c.name;
  }
  // Without room a connection is still taken, marked to be answered "busy", holding no slot.
  tHTTP_SLOTS busy;
  open_from(busy, "10.0.0.7", HTTP_MAX_CONNECTIONS_PER_IP + 2);
  EXPECT_EQ(std::count_if(busy.open.begin(), busy.open.end(), [](const tHTTP_SLOT& slot) { return slot.over_limit; }), 2);
  EXPECT_TRUE(busy.open.back().over_limit);
  EXPECT_EQ(busy.open.back().deadline_ms, HTTP_OVER_LIMIT_DEADLINE_MS);
  EXPECT_TRUE(http_admit(busy, "10.0.0.8", false));
  // A remote address never closes the owner's connections to make room for itself.
  tHTTP_SLOTS full;
  open_from(full, "127.0.0.1", HTTP_MAX_CONNECTIONS_PER_IP);
  for (int i = 0; full.open.size() < HTTP_MAX_CONNECTIONS; ++i) open_from(full, text_format("127.0.1.%d", i).c_str(), 1);
  EXPECT_FALSE(http_admit(full, "10.0.0.7", false));
  EXPECT_EQ(http_make_room(full, "10.0.0.7", false), nullptr);
}

// A request that begins on a connection taken over the limits is served when a connection that
// holds a slot without using it gives way: an idle keep-alive one, or one on which nothing has
// begun for the grace time. Others keep their slots, and it is answered "busy".
TEST(HttpSlots, RequestOverTheLimitTakesTheSlotOfASilentOne) {
  struct Case {
    const char* name;
    const char* held_from;
    bool started, idle;
    int64_t age_ms;  // of the held connections when the request begins
    const char* new_from;
    bool served;
  } cases[] = {
      {"silent past the grace", "127.0.0.1", false, false, HTTP_SILENT_GRACE_MS, "127.0.0.1", true},
      {"silent, just opened", "127.0.0.1", false, false, HTTP_SILENT_GRACE_MS - 100, "127.0.0.1", false},
      {"idle keep-alive", "10.0.0.7", true, true, 0, "10.0.0.7", true},
      {"being served", "10.0.0.7", true, false, 60000, "10.0.0.7", false},
      {"the owner's silent ones, for a remote address", "127.0.0.1", false, false, 60000, "10.0.0.7", false},
  };
  for (const Case& c : cases) {
    tHTTP_SLOTS slots;
    open_from(slots, c.held_from, HTTP_MAX_CONNECTIONS_PER_IP);
    for (tHTTP_SLOT& slot : slots.open) slot.started = c.started, slot.idle = c.idle;
    // The remote address's own share is full of connections in use: only the owner's could give way.
    if (std::string(c.new_from) != c.held_from) {
      open_from(slots, c.new_from, HTTP_MAX_CONNECTIONS_PER_IP);
      for (size_t i = HTTP_MAX_CONNECTIONS_PER_IP; i < slots.open.size(); ++i) slots.open[i].started = true;
    }
    open_from(slots, c.new_from, 1);
    tHTTP_SLOT& late = slots.open.back();
    ASSERT_TRUE(late.over_limit) << c.name;
    const tHTTP_SLOT* closed = nullptr;
    EXPECT_EQ(http_slot_promote(slots, late.connection, c.age_ms, &closed), c.served) << c.name;
    EXPECT_EQ(late.over_limit, !c.served) << c.name;
    EXPECT_EQ(closed == &slots.open.front(), c.served) << c.name << ": the oldest gives way";
  }
}

TEST_F(HttpServer, IdleKeepAliveConnectionsDoNotLockOutTheOwner) {
  std::vector<int> idle;
  long status = 0;
  double owner_s = -1;
  drive_while([&] {
    const std::string request = "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n";
    for (unsigned i = 0; i < HTTP_MAX_CONNECTIONS_PER_IP; ++i) {
      const int fd = connect_from("127.0.0.1", http_bound_port());
      ASSERT_GE(fd, 0);
      send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      EXPECT_NE(read_until_closed(fd, 300).find("<p>home</p>"), std::string::npos);
      idle.push_back(fd);  // kept open, as a browser keeps its connections
    }
    const auto began = Clock::now();
    status = http_call({local_url(api("/api/test-connect"))}).status;
    owner_s = std::chrono::duration<double>(Clock::now() - began).count();
  });
  bool oldest_closed = false;
  read_until_closed(idle.front(), 100, &oldest_closed);
  for (int fd : idle) close(fd);
  EXPECT_EQ(status, 200);
  EXPECT_LT(owner_s, 1.0);
  EXPECT_TRUE(oldest_closed);
}

TEST(HttpTls, ConnectionWithoutHandshakeIsClosedAtItsDeadline) {
  TempAppData data;
  log_open();
  tHTTP_OPTIONS options = tls_options();
  options.handshake_ms = 500;
  ASSERT_EQ(http_start(options), 1);
  double closed_after_s = -1;
  drive_while([&] {
    const int fd = connect_from("127.0.0.1", http_bound_port());
    ASSERT_GE(fd, 0);
    const auto began = Clock::now();
    bool closed = false;
    read_until_closed(fd, 3000, &closed);  // sends nothing, never starts TLS
    if (closed) closed_after_s = std::chrono::duration<double>(Clock::now() - began).count();
    close(fd);
  });
  http_stop();
  EXPECT_GE(closed_after_s, 0.4);
  EXPECT_LT(closed_after_s, 1.5);
}

// Connections from the owner's address that never begin TLS hold its slots only until a request
// of the owner begins: then the oldest silent one gives way, and the owner is served at once.
TEST(HttpTls, SilentConnectionsDoNotHoldTheOwnersRequests) {
  TempAppData data;
  log_open();
  ASSERT_EQ(http_start(tls_options()), 1);
  std::vector<int> silent;
  HttpResult owner;
  double owner_s = -1;
  drive_while([&] {
    for (unsigned i = 0; i < HTTP_MAX_CONNECTIONS_PER_IP; ++i) {
      const int fd = connect_from("127.0.0.1", http_bound_port());
      ASSERT_GE(fd, 0);
      silent.push_back(fd);  // sends nothing, never starts TLS
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(HTTP_SILENT_GRACE_MS + 100));
    HttpCall call{local_url(api("/api/test-connect"), true)};
    call.cainfo = data.path("qh.crt");
    const auto began = Clock::now();
    owner = http_call(call);
    owner_s = std::chrono::duration<double>(Clock::now() - began).count();
  });
  for (int fd : silent) close(fd);
  http_stop();
  EXPECT_EQ(owner.status, 200) << curl_easy_strerror(owner.code);
  EXPECT_EQ(owner.body, "OK!");
  EXPECT_LT(owner_s, 1.0);
}

// A server whose requests must arrive within one second.
class ShortDeadline : public HttpServer {
 protected:
  void SetUp() override {
    HttpServer::SetUp();
    tHTTP_OPTIONS options;
    options.url = "http://127.0.0.1:0";
    options.document_root = web;
    options.api_key = TEST_KEY;
    options.request_ms = 1000;
    ASSERT_EQ(http_start(options), 1);
  }
};

TEST_F(ShortDeadline, TricklingClientIsClosedAtTheDeadline) {
  double closed_after_s = -1;
  drive_while([&] {
    const int fd = connect_from("127.0.0.1", http_bound_port());
    ASSERT_GE(fd, 0);
    const auto began = Clock::now();
    send(fd, "GET /index.html HTTP/1.1\r\n", 26, MSG_NOSIGNAL);
    // One header line every 200 ms: an idle timer would never fire.
    for (int i = 0; i < 20 && closed_after_s < 0; ++i) {
      bool closed = false;
      read_until_closed(fd, 200, &closed);
      if (closed || send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) < 0)
        closed_after_s = std::chrono::duration<double>(Clock::now() - began).count();
    }
    close(fd);
  });
  EXPECT_GE(closed_after_s, 0.9);
  EXPECT_LT(closed_after_s, 2.0);
  // A request that arrives in time is answered on a connection kept open past the deadline.
  drive_while([&] {
    const int fd = connect_from("127.0.0.1", http_bound_port());
    ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::string request = "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    bool closed = false;
    const std::string first = read_until_closed(fd, 700, &closed);
    EXPECT_NE(first.find("<p>home</p>"), std::string::npos);
    EXPECT_FALSE(closed) << first;
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_NE(read_until_closed(fd, 500).find("<p>home</p>"), std::string::npos);
    close(fd);
  });
}

// Connections over an address's share are taken only to be answered "busy": one that never sends
// its request is closed at the short deadline of such connections, the others keep their time.
TEST_F(HttpServer, OwnerIsServedWhileAnotherAddressHoldsConnections) {
  std::vector<int> held;
  int closed_early = 0, closed_later = 0;
  long status = 0;
  double owner_s = -1;
  drive_while([&] {
    for (int i = 0; i < 16; ++i) {
      const int fd = connect_from("127.0.0.2", http_bound_port());
      if (fd < 0) continue;
      send(fd, "GET /index.html HTTP/1.1\r\n", 26, MSG_NOSIGNAL);  // and nothing more
      held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto began = Clock::now();
    status = http_call({local_url(api("/api/test-connect"))}).status;
    owner_s = std::chrono::duration<double>(Clock::now() - began).count();
    for (int fd : held) {
      bool closed = false;
      read_until_closed(fd, 10, &closed);
      closed_early += closed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(HTTP_OVER_LIMIT_DEADLINE_MS + 300));
    for (int fd : held) {
      bool closed = false;
      read_until_closed(fd, 10, &closed);
      closed_later += closed;
    }
  });
  for (int fd : held) close(fd);
  EXPECT_EQ(closed_early, 0);
  EXPECT_EQ(closed_later, 16 - static_cast<int>(HTTP_MAX_CONNECTIONS_PER_IP));
  EXPECT_EQ(status, 200);
  EXPECT_LT(owner_s, 1.0);
}

// Many clients of one address at once, each request on a new connection: every request is
// answered, with 200 or with 503 and Retry-After; none is closed unanswered, and some are served.
TEST_F(HttpServer, ClientsOverTheLimitAreAnsweredBusy) {
  constexpr int CLIENTS = 24, EACH = 15;
  std::atomic<int> ok{0}, busy{0}, other{0};
  std::string example;
  std::mutex example_lock;
  drive_while([&] {
    std::vector<std::thread> clients;
    for (int c = 0; c < CLIENTS; ++c)
      clients.emplace_back([&] {
        for (int i = 0; i < EACH; ++i) {
          const std::string reply =
              raw_exchange("127.0.0.2", "GET " + api("/api/test-connect") + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
          const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
          if (reply.rfind("HTTP/1.1 200", 0) == 0 && reply.find("OK!") != std::string::npos) ++ok;
          else if (reply.rfind("HTTP/1.1 503", 0) == 0 && head.find("\r\nRetry-After: ") != std::string::npos &&
                   reply.find("busy, try again") != std::string::npos)
            ++busy;
          else {
            ++other;
            std::lock_guard<std::mutex> hold(example_lock);
            example = reply;
          }
        }
      });
    for (std::thread& t : clients) t.join();
  }, 60000);
  EXPECT_EQ(other.load(), 0) << example;
  EXPECT_EQ(ok + busy + other, CLIENTS * EACH);
  EXPECT_GT(ok.load(), 0);
}

// A body over the limit is read to its end and refused with 413 and the limit; one just under it is
// taken.
TEST_F(HttpServer, OversizePushIsAnswered413WithTheLimit) {
  struct Case {
    size_t bytes;
    long status;
  } cases[] = {{HTTP_MAX_BODY_BYTES + 1, 413}, {HTTP_MAX_BODY_BYTES + 512 * 1024, 413}, {HTTP_MAX_BODY_BYTES, 200}};
  for (const Case& c : cases) {
    HttpCall call{local_url(api("/api/test-connect"))};
    call.body.assign(c.bytes, 'x');
    call.has_body = true;
    const HttpResult result = serve_call(call);
    EXPECT_EQ(result.code, CURLE_OK) << c.bytes;
    EXPECT_EQ(result.status, c.status) << c.bytes;
    if (c.status == 413) {
      EXPECT_NE(result.body.find("4096 KiB"), std::string::npos) << result.body;
    }
  }
}

TEST_F(HttpServer, RefusedPostIsAnsweredBeforeItsBody) {
  std::string reply;
  drive_while([&] {
    const int fd = connect_from("127.0.0.2", http_bound_port());
    ASSERT_GE(fd, 0);
    const std::string head = "POST /api/push?key=wrong HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n";
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);  // the megabyte never comes
    reply = read_until_closed(fd, 3000);
    close(fd);
  });
  EXPECT_EQ(reply.rfind("HTTP/1.1 403", 0), 0u) << reply;
}

TEST_F(HttpServer, ContentLengthConflictIsABadRequest) {
  const std::string head = "POST " + api("/api/test-connect") + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  struct Case {
    const char* lengths;
    const char* status;
  } cases[] = {
      {"Content-Length: 3\r\nContent-Length: 4\r\n", "HTTP/1.1 400"},
      {"Content-Length: 3, 4\r\n", "HTTP/1.1 400"},
      {"Content-Length: 4\r\ncontent-length: 4\r\n", "HTTP/1.1 200"},
      {"Content-Length: 4\r\n", "HTTP/1.1 200"},
      // Which of the two frames the body is ambiguous: refused, and no empty push taken as done.
      {"Content-Length: 4\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 400"},
  };
  for (const auto& c : cases) {
    std::string reply;
    drive_while([&] { reply = raw_exchange("127.0.0.1", head + c.lengths + "\r\nabcd"); });
    EXPECT_EQ(reply.rfind(c.status, 0), 0u) << c.lengths << reply;
  }
}

// A request the server cannot read gets one reply with one header block and a 4xx status, and the
// connection is closed.
TEST_F(HttpServer, MalformedRequestsGetOneClearRefusal) {
  const std::string target = "/api/test-connect?key=" + std::string(TEST_KEY);
  const std::string post = "POST " + target + " HTTP/1.1\r\nHost: x\r\n";
  const char* cases[] = {
      "BLAH\r\n\r\n",
      "BLAH\r\n",
      "GET\r\n\r\n",
      "\x01\x02\x03\r\n\r\n",
  };
  std::vector<std::string> requests(std::begin(cases), std::end(cases));
  for (const char* length : {"-1", "abc", "1x", "99999999999999999999999"})
    requests.push_back(post + "Content-Length: " + length + "\r\n\r\nabcd");
  for (const std::string& request : requests) {
    std::string reply;
    drive_while([&] { reply = raw_exchange("127.0.0.1", request, 3000); });
    EXPECT_EQ(reply.rfind("HTTP/1.1 4", 0), 0u) << request << "\n" << reply;
    size_t heads = 0;
    for (size_t at = 0; (at = reply.find("HTTP/1.1 ", at)) != std::string::npos; ++at) ++heads;
    EXPECT_EQ(heads, 1u) << request << "\n" << reply;
  }
}

TEST_F(HttpServer, EveryReplyHasATypeAndNoSniffing) {
  for (const std::string& path : {api("/api/test-connect"), std::string("/api/test-connect?key=wrong"),
                                 api("/api/none"), std::string("/app.js"), std::string("/missing")}) {
    std::string reply;
    drive_while([&] { reply = raw_exchange("127.0.0.1", "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"); });
    const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
    EXPECT_NE(head.find("\r\nContent-Type: "), std::string::npos) << path << "\n" << head;
    EXPECT_NE(head.find("\r\nX-Content-Type-Options: nosniff"), std::string::npos) << path << "\n" << head;
  }
}

TEST_F(HttpServer, OneTurnAnswersWithinItsBudgetAndTheRestWait) {
  tHTTP_OPTIONS options;
  options.url = "http://127.0.0.1:0";
  options.document_root = web;
  options.api_key = TEST_KEY;
  options.turn_ms = 0;  // every turn answers one request
  ASSERT_EQ(http_start(options), 1);
  const std::string request = "GET " + api("/api/test-connect") + " HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<int> clients;
  for (int i = 0; i < 4; ++i) {
    const int fd = connect_from("127.0.0.1", http_bound_port());
    ASSERT_GE(fd, 0);
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    clients.push_back(fd);
  }
  std::vector<bool> answered(clients.size(), false);
  int most_in_one_turn = 0, turns_with_waiting = 0;
  for (int turn = 0; turn < 200 && std::count(answered.begin(), answered.end(), false) > 0; ++turn) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    http_poll();
    turns_with_waiting += http_timeout_ms() == 0;
    int now_answered = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
      if (answered[i]) continue;
      pollfd p{clients[i], POLLIN, 0};
      if (::poll(&p, 1, 0) == 1) answered[i] = true, ++now_answered;
    }
    most_in_one_turn = std::max(most_in_one_turn, now_answered);
  }
  for (int fd : clients) close(fd);
  EXPECT_EQ(std::count(answered.begin(), answered.end(), true), 4);
  EXPECT_EQ(most_in_one_turn, 1);
  EXPECT_GE(turns_with_waiting, 1) << "a turn that left requests waiting asks for the next one at once";
}
