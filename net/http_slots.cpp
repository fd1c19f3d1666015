/*
 * Tracks the open connections and decides which of them hold a slot, which must wait over the
 * limits, and which is closed for another. A connection is entered on accept, marked when a
 * request begins, when it has arrived in full and when the reply is out, and removed on close.
 * Shutting sockets down is left to the caller: here a slot is only marked closing, and from then
 * on it no longer counts. All state is in the tHTTP_SLOTS passed in, and no lock is taken, so
 * calls on the same one must not overlap.
 */
#include "net/http_slots.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>

namespace {

bool v4_mapped(const sockaddr_in6* in6) { return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr); }

// The IPv4 address is the last 4 of the 16 bytes, already in network order, so it is copied
// unchanged.
in_addr mapped_v4(const sockaddr_in6* in6) {
  in_addr v4{};
  memcpy(&v4, in6->sin6_addr.s6_addr + 12, 4);
  return v4;
}

bool v4_loopback(in_addr v4) { return (ntohl(v4.s_addr) >> 24) == 127; }

}  // namespace

// A mapped address gives the same text as plain IPv4, so a client counts as one address in the
// per-address limit whichever way it connects.
std::string http_address_text(const sockaddr* addr) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (!addr) return {};
  if (addr->sa_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(addr);
    return inet_ntop(AF_INET, &in4->sin_addr, buf, sizeof buf) ? buf : "";
  }
  if (addr->sa_family != AF_INET6) return {};
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
  if (v4_mapped(in6)) {
    const in_addr v4 = mapped_v4(in6);
    return inet_ntop(AF_INET, &v4, buf, sizeof buf) ? buf : "";
  }
  return inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf) ? buf : "";
}

bool http_address_is_loopback(const sockaddr* addr) {
  if (!addr) return false;
  if (addr->sa_family == AF_INET) return v4_loopback(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr);
  if (addr->sa_family != AF_INET6) return false;
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
  if (v4_mapped(in6)) return v4_loopback(mapped_v4(in6));
  return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
}

namespace {

// Asks whether one more connection fits, counting as if `without` were already closed. With a
// reserve of 16 out of 64, a remote client is let in while 47 remote slots are held and refused at
// 48. Loopback skips only that last test: the total and the per-address limit bind it too.
bool fits(const tHTTP_SLOTS& slots, const std::string& address, bool loopback, const tHTTP_SLOT* without) {
  unsigned same = 0, remote = 0, total = 0;
  for (const tHTTP_SLOT& slot : slots.open) {
    if (slot.closing || slot.over_limit || &slot == without) continue;
    ++total;
    if (slot.address == address) ++same;
    if (!slot.loopback) ++remote;
  }
  if (same >= HTTP_MAX_CONNECTIONS_PER_IP) return false;
  if (total >= HTTP_MAX_CONNECTIONS) return false;
  return loopback || remote < HTTP_MAX_CONNECTIONS - HTTP_LOOPBACK_RESERVE;
}

}  // namespace

bool http_admit(const tHTTP_SLOTS& slots, const std::string& address, bool loopback) {
  return fits(slots, address, loopback, nullptr);
}

// New slots are appended, so the first match is the oldest. The returned pointer points into
// slots.open and is good only until a slot is added or removed.
const tHTTP_SLOT* http_make_room(tHTTP_SLOTS& slots, const std::string& address, bool loopback) {
  for (tHTTP_SLOT& slot : slots.open) {
    if (slot.closing || slot.over_limit || (!loopback && slot.loopback)) continue;
    if (!slot.idle || !fits(slots, address, loopback, &slot)) continue;
    slot.closing = true;
    return &slot;
  }
  return nullptr;
}

namespace {

// Whether closing the slot may make room for a request that has begun: an idle keep-alive
// connection, or one on which nothing has begun for the grace time.
bool gives_way(const tHTTP_SLOT& slot, int64_t now_ms) {
  // A connection opened at 1000 ms on which nothing has begun gives way from 1500 ms on.
  return slot.idle || (!slot.started && now_ms - slot.opened_ms >= HTTP_SILENT_GRACE_MS);
}

}  // namespace

bool http_slot_promote(tHTTP_SLOTS& slots, const void* connection, int64_t now_ms, const tHTTP_SLOT** closed) {
  *closed = nullptr;
  tHTTP_SLOT* self = http_slot_find(slots, connection);
  if (!self) return false;
  if (!self->over_limit) return true;
  // It holds no slot yet, so it is not counted while the limits are asked.
  if (!fits(slots, self->address, self->loopback, nullptr)) {
    tHTTP_SLOT* room = nullptr;
    for (tHTTP_SLOT& slot : slots.open) {
      if (&slot == self || slot.closing || slot.over_limit || (!self->loopback && slot.loopback)) continue;
      // Closing the slot must really let this one in: if its address already holds 8, only a
      // connection from that same address can make room.
      if (gives_way(slot, now_ms) && fits(slots, self->address, self->loopback, &slot)) {
        room = &slot;
        break;
      }
    }
    if (!room) return false;
    room->closing = true;
    *closed = room;
  }
  self->over_limit = false;
  // A full request time from now replaces the short deadline: accepted at 0 and promoted at 1500
  // ms, it is due at 11500 instead of 2000 with the default request_ms.
  self->deadline_ms = now_ms + slots.request_ms;
  return true;
}

unsigned http_connection_cap() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 4096;
  // rlim_t is unsigned, so a limit below the reserve would wrap around if subtracted. A limit of
  // 1024 gives (1024 - 128) / 3 = 298; one of 256 gives 42, which is raised to 64.
  const rlim_t free = files.rlim_cur > HTTP_FILE_RESERVE ? files.rlim_cur - HTTP_FILE_RESERVE : 0;
  return static_cast<unsigned>(std::max<rlim_t>(free / HTTP_FILES_PER_CONNECTION, HTTP_MAX_CONNECTIONS));
}

void http_slot_open(tHTTP_SLOTS& slots, const void* connection, int fd, const sockaddr* addr, int64_t now_ms) {
  tHTTP_SLOT slot;
  slot.connection = connection;
  slot.fd = fd;
  slot.address = http_address_text(addr);
  slot.loopback = http_address_is_loopback(addr);
  slot.opened_ms = now_ms;
  // Asked before the slot is appended, so it does not count itself.
  slot.over_limit = !http_admit(slots, slot.address, slot.loopback);
  int64_t first = slots.request_ms;
  if (slot.over_limit) first = std::min<int64_t>(first, HTTP_OVER_LIMIT_DEADLINE_MS);
  slot.deadline_ms = now_ms + first;
  slots.open.push_back(std::move(slot));
}

void http_slot_close(tHTTP_SLOTS& slots, const void* connection) {
  std::erase_if(slots.open, [connection](const tHTTP_SLOT& slot) { return slot.connection == connection; });
}

void http_slot_started(tHTTP_SLOTS& slots, const void* connection) {
  tHTTP_SLOT* slot = http_slot_find(slots, connection);
  if (!slot) return;
  // Counted from the accept, not from now, so a late start gains no time. Later requests keep the
  // deadline set when the previous reply went out, and a connection over the limits keeps its
  // short one.
  if (!slot->started && !slot->over_limit) slot->deadline_ms = slot->opened_ms + slots.request_ms;
  slot->started = true;
  slot->idle = false;
}

tHTTP_SLOT* http_slot_find(tHTTP_SLOTS& slots, const void* connection) {
  for (tHTTP_SLOT& slot : slots.open)
    if (slot.connection == connection) return &slot;
  return nullptr;
}

void http_slot_received(tHTTP_SLOTS& slots, const void* connection) {
  if (tHTTP_SLOT* slot = http_slot_find(slots, connection)) slot->receiving = false;
}

void http_slot_next_request(tHTTP_SLOTS& slots, const void* connection, int64_t now_ms) {
  tHTTP_SLOT* slot = http_slot_find(slots, connection);
  if (!slot) return;
  // Awaiting again while idle puts a deadline on a keep-alive connection that sends nothing more.
  slot->receiving = true;
  slot->idle = true;
  slot->deadline_ms = now_ms + slots.request_ms;
}

// Connections over the limits count here too; closing ones and those whose request is already in
// do not.
int64_t http_slots_next_deadline(const tHTTP_SLOTS& slots) {
  int64_t next = -1;
  for (const tHTTP_SLOT& slot : slots.open)
    if (slot.receiving && !slot.closing && (next < 0 || slot.deadline_ms < next)) next = slot.deadline_ms;
  return next;
}
