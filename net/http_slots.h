// The web server's connection slots: who may open one, and the deadline by which each request must
// have arrived in full (head and body). The deadline does not move while bytes trickle in, so a client
// cannot hold a slot by sending a byte now and then.
#pragma once
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr unsigned HTTP_MAX_CONNECTIONS = 64;
constexpr unsigned HTTP_MAX_CONNECTIONS_PER_IP = 8;
// Slots that only loopback addresses (the owner's browser) may take: remote addresses together hold
// at most HTTP_MAX_CONNECTIONS - HTTP_LOOPBACK_RESERVE.
constexpr unsigned HTTP_LOOPBACK_RESERVE = 16;
// Connections over those limits are still taken, as many as the process may open files for (less
// HTTP_FILE_RESERVE for everything else it opens; each connection holds HTTP_FILES_PER_CONNECTION:
// the client's socket and a socket pair to the library), to be answered HTTP 503 "busy" with Retry-After
// once their request head is in, which must be within HTTP_OVER_LIMIT_DEADLINE_MS. When a request
// begins on one and the limits now let it in, or room can be made, it is served instead.
constexpr unsigned HTTP_FILE_RESERVE = 128;
constexpr unsigned HTTP_FILES_PER_CONNECTION = 3;
constexpr unsigned HTTP_OVER_LIMIT_DEADLINE_MS = 2000;
// A connection on which no request has begun (no request head, or no TLS handshake) that has been
// open this long gives its slot to a request that has begun on another one.
constexpr unsigned HTTP_SILENT_GRACE_MS = 500;
constexpr unsigned HTTP_REQUEST_DEADLINE_S = 10;
// Time a TLS connection has to finish its handshake.
constexpr unsigned HTTP_HANDSHAKE_DEADLINE_S = 5;

struct tHTTP_SLOT {
  const void* connection = nullptr;  // the server library's connection
  int fd = -1;
  std::string address;  // numeric client address
  bool loopback = false;
  bool receiving = true;  // a request head or body is still awaited
  bool started = false;   // a request has begun on it (for TLS: the handshake is done)
  bool idle = false;      // a reply went out and the next request has not begun
  bool closing = false;   // shut down to make room for another; holds no slot
  bool over_limit = false;  // taken over the limits, to be answered "busy"; holds no slot
  int64_t opened_ms = 0;
  int64_t deadline_ms = 0;
};

struct tHTTP_SLOTS {
  std::vector<tHTTP_SLOT> open;  // in the order they were accepted
  int64_t request_ms = HTTP_REQUEST_DEADLINE_S * 1000LL;  // time a request has to arrive
};

// The numeric text of an IPv4 or IPv6 address (IPv4-mapped IPv6 as IPv4); empty for others.
std::string http_address_text(const sockaddr* addr);
// 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8.
bool http_address_is_loopback(const sockaddr* addr);
// Whether one more connection from this address may be accepted now.
bool http_admit(const tHTTP_SLOTS& slots, const std::string& address, bool loopback);
// When the connection is not admitted: the oldest connection whose closing lets it in, among the
// idle keep-alive ones (a reply went out and no next request has begun); a remote address never
// closes one of loopback. Connections being served, or whose first request has not begun yet, are
// never closed for another. It is marked closing; the caller shuts it down. nullptr when there is
// none.
const tHTTP_SLOT* http_make_room(tHTTP_SLOTS& slots, const std::string& address, bool loopback);
// A request has begun on a connection taken over the limits: when the limits now let it in, or
// closing an idle keep-alive connection or one silent for HTTP_SILENT_GRACE_MS does (put in
// *closed, marked closing, for the caller to shut down), it holds a slot from now on and true is
// returned; false when it stays over the limits.
bool http_slot_promote(tHTTP_SLOTS& slots, const void* connection, int64_t now_ms, const tHTTP_SLOT** closed);

// The most connections taken at once: what the process's limit of open files less
// HTTP_FILE_RESERVE allows, and at least HTTP_MAX_CONNECTIONS.
unsigned http_connection_cap();
// A connection was accepted: its first request is due within request_ms from now. One that the
// limits do not admit is marked over_limit, with a short deadline.
void http_slot_open(tHTTP_SLOTS& slots, const void* connection, int fd, const sockaddr* addr, int64_t now_ms);
void http_slot_close(tHTTP_SLOTS& slots, const void* connection);
tHTTP_SLOT* http_slot_find(tHTTP_SLOTS& slots, const void* connection);
// A request has begun on the connection: its handshake is over, it is no longer idle.
void http_slot_started(tHTTP_SLOTS& slots, const void* connection);
// The request arrived in full: no deadline until the next one begins.
void http_slot_received(tHTTP_SLOTS& slots, const void* connection);
// The reply went out: the next request on the connection is due within request_ms from now.
void http_slot_next_request(tHTTP_SLOTS& slots, const void* connection, int64_t now_ms);
// The earliest deadline of a request still awaited, -1 when there is none.
int64_t http_slots_next_deadline(const tHTTP_SLOTS& slots);
