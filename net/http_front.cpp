#include "net/http_front.h"

#include <netinet/in.h>
#include <gnutls/gnutls.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>

#include "net/http_frame.h"

namespace {

// Bytes held for one direction before reading more from its source.
constexpr size_t RELAY_HOLD = 1 << 20;
constexpr size_t READ_CHUNK = 64 * 1024;
constexpr int ACCEPTS_PER_POLL = 256;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct tCONN {
  int client = -1;  // the client's socket
  int inner = -1;   // this end of the pair; the library serves the other
  gnutls_session_t tls = nullptr;
  bool handed_over = false;  // the library has its end (after the TLS handshake)
  int64_t deadline_ms = 0;   // of the handshake
  sockaddr_storage address{};
  socklen_t address_size = 0;
  tHTTP_FRAMER framer;
  std::string to_inner, to_client;
  bool client_done = false;  // the client sent its last byte
  bool inner_done = false;   // the library closed its end
  bool inner_shut = false;   // the library was told the client's end
  size_t tls_pending = 0;    // the size of a TLS record under way
  uint32_t client_events = 0, inner_events = 0;  // what epoll watches now
};

struct tFRONT {
  tHTTP_FRONT_OPTIONS options;
  int listener = -1;
  int epoll = -1;
  int port = 0;
  bool listener_paused = false;
  gnutls_certificate_credentials_t creds = nullptr;
  gnutls_priority_t priorities = nullptr;
  std::list<tCONN> conns;
};

std::unique_ptr<tFRONT>& front() {
  static std::unique_ptr<tFRONT> f;
  return f;
}

void say(const std::string& text) {
  if (front() && front()->options.log) front()->options.log(text);
}

// What epoll data names besides connections.
char LISTENER_TAG, LIBRARY_TAG;

// Watches the descriptor for these events (none: not at all; a hang-up is reported even then).
void watch(int fd, uint32_t events, uint32_t* current, void* tag) {
  if (events == *current) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.ptr = tag;
  epoll_ctl(front()->epoll, !events ? EPOLL_CTL_DEL : *current ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev);
  *current = events;
}

ssize_t push_fn(gnutls_transport_ptr_t fd, const void* data, size_t size) {
  return send(static_cast<int>(reinterpret_cast<intptr_t>(fd)), data, size, MSG_NOSIGNAL);
}

ssize_t pull_fn(gnutls_transport_ptr_t fd, void* data, size_t size) {
  return recv(static_cast<int>(reinterpret_cast<intptr_t>(fd)), data, size, 0);
}

void pause_listener(bool paused);

void close_conn(std::list<tCONN>::iterator it) {
  tCONN& c = *it;
  pause_listener(false);
  if (c.tls && c.handed_over) gnutls_bye(c.tls, GNUTLS_SHUT_WR);  // best effort: the socket does not wait
  if (c.tls) gnutls_deinit(c.tls);
  if (c.client >= 0) close(c.client);  // closing takes them out of the epoll set
  if (c.inner >= 0) close(c.inner);
  front()->conns.erase(it);
}

// ---- the two directions ----

// Reads what the client sent (decrypted), frames it for the library; false when the client is gone.
bool read_client(tCONN& c) {
  char buf[READ_CHUNK];
  while (!c.client_done && c.to_inner.size() < RELAY_HOLD) {
    ssize_t n = c.tls ? gnutls_record_recv(c.tls, buf, sizeof buf) : recv(c.client, buf, sizeof buf, 0);
    if (c.tls && (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED)) return true;
    if (!c.tls && n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) {
      c.client_done = true;
      return n == 0 || (c.tls && n == GNUTLS_E_PREMATURE_TERMINATION);
    }
    http_frame(c.framer, std::string_view(buf, static_cast<size_t>(n)), c.to_inner);
    if (c.tls && gnutls_record_check_pending(c.tls) == 0 && n < static_cast<ssize_t>(sizeof buf)) return true;
  }
  return true;
}

// Writes what waits for the client; false when the client cannot take it any more.
bool write_client(tCONN& c) {
  while (!c.to_client.empty()) {
    // A TLS record that could not go out whole is sent again with the same bytes.
    const size_t size = c.tls_pending ? c.tls_pending : std::min<size_t>(c.to_client.size(), 16 * 1024);
    const ssize_t n = c.tls ? gnutls_record_send(c.tls, c.to_client.data(), size)
                            : send(c.client, c.to_client.data(), size, MSG_NOSIGNAL);
    if (c.tls && (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED)) {
      c.tls_pending = size;
      return true;
    }
    if (!c.tls && n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    c.tls_pending = 0;
    c.to_client.erase(0, static_cast<size_t>(n));
  }
  return true;
}

// Reads what the library answered.
void read_inner(tCONN& c) {
  char buf[READ_CHUNK];
  while (c.to_client.size() < RELAY_HOLD) {
    const ssize_t n = recv(c.inner, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      c.inner_done = true;
      return;
    }
    c.to_client.append(buf, static_cast<size_t>(n));
  }
}

void write_inner(tCONN& c) {
  while (!c.inner_done && !c.to_inner.empty()) {
    const ssize_t n = send(c.inner, c.to_inner.data(), c.to_inner.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      c.inner_done = true;  // the library closed its end
      c.to_inner.clear();
      return;
    }
    c.to_inner.erase(0, static_cast<size_t>(n));
  }
  // The client has said all it will: the library reads the end of its request.
  if (c.client_done && c.to_inner.empty() && !c.inner_shut) {
    shutdown(c.inner, SHUT_WR);
    c.inner_shut = true;
  }
}

// What epoll watches for the connection, after each turn: only what the next turn can act on, so
// that the set is not ready while there is nothing to do.
void rewatch(tCONN& c) {
  uint32_t client = 0, inner = 0;
  if (!c.handed_over) {
    client = gnutls_record_get_direction(c.tls) ? EPOLLOUT : EPOLLIN;
  } else {
    if (!c.client_done && c.to_inner.size() < RELAY_HOLD) client |= EPOLLIN;
    if (!c.to_client.empty()) client |= EPOLLOUT;
    if (!c.inner_done && c.to_client.size() < RELAY_HOLD) inner |= EPOLLIN;
    if (!c.inner_done && !c.to_inner.empty()) inner |= EPOLLOUT;
  }
  watch(c.client, client, &c.client_events, &c);
  if (c.inner >= 0) watch(c.inner, inner, &c.inner_events, &c);
}

// Gives the library its end of the pair; false when it did not take it.
bool hand_over(tCONN& c) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return false;
  c.inner = pair[0];
  // The library closes its end itself when it does not take it.
  if (!front()->options.hand_over(pair[1], reinterpret_cast<const sockaddr*>(&c.address), c.address_size))
    return false;
  c.handed_over = true;
  return true;
}

// One turn of a connection; false when it is over.
bool serve(tCONN& c) {
  if (!c.handed_over) {
    const int rc = gnutls_handshake(c.tls);
    if (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED) return true;
    if (rc < 0) return false;
    if (!hand_over(c)) return false;
  }
  if (!read_client(c)) return false;
  write_inner(c);
  read_inner(c);
  if (!write_client(c)) return false;
  // Over once the library closed and everything it said has gone out.
  return !(c.inner_done && c.to_client.empty());
}

void accept_new() {
  tFRONT& f = *front();
  for (int i = 0; i < ACCEPTS_PER_POLL; ++i) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    const int fd = accept4(f.listener, reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // No descriptor left: the connection waits until one closes, without the listener waking
      // every turn meanwhile.
      if (errno == EMFILE || errno == ENFILE) pause_listener(true);
      return;
    }
    if (f.conns.size() >= f.options.max_connections) {
      close(fd);
      say(" !! connection refused: too many connections");
      continue;
    }
    f.conns.emplace_back();
    tCONN& c = f.conns.back();
    c.client = fd;
    c.address = address;
    c.address_size = size;
    c.framer.max_head = f.options.max_head;
    bool ok = true;
    if (f.options.tls) {
      c.deadline_ms = now_ms() + f.options.handshake_ms;
      ok = gnutls_init(&c.tls, GNUTLS_SERVER | GNUTLS_NONBLOCK) == 0 &&
           gnutls_priority_set(c.tls, f.priorities) == 0 &&
           gnutls_credentials_set(c.tls, GNUTLS_CRD_CERTIFICATE, f.creds) == 0;
      if (ok) {
        gnutls_transport_set_ptr(c.tls, reinterpret_cast<gnutls_transport_ptr_t>(static_cast<intptr_t>(fd)));
        gnutls_transport_set_push_function(c.tls, push_fn);
        gnutls_transport_set_pull_function(c.tls, pull_fn);
      }
    } else {
      ok = hand_over(c);
    }
    if (!ok) {
      close_conn(std::prev(f.conns.end()));
      continue;
    }
    rewatch(c);
  }
}

// TLS connections that did not finish their handshake in time.
void close_overdue() {
  const int64_t now = now_ms();
  for (auto it = front()->conns.begin(); it != front()->conns.end();) {
    auto next = std::next(it);
    if (!it->handed_over && it->deadline_ms <= now) {
      say(" !! connection did not finish its TLS handshake in time: closed");
      close_conn(it);
    }
    it = next;
  }
}

bool make_listener(tFRONT& f) {
  const auto* addr = reinterpret_cast<const sockaddr*>(&f.options.address);
  f.listener = socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (f.listener < 0) return false;
  const int on = 1;
  setsockopt(f.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (addr->sa_family == AF_INET6) setsockopt(f.listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (bind(f.listener, addr, f.options.address_size) != 0 || listen(f.listener, SOMAXCONN) != 0) {
    const int port = ntohs(addr->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(addr)->sin6_port
                                                       : reinterpret_cast<const sockaddr_in*>(addr)->sin_port);
    say(" !! web server error: Failed to bind to port " + std::to_string(port) + ": " + strerror(errno));
    return false;
  }
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  getsockname(f.listener, reinterpret_cast<sockaddr*>(&bound), &size);
  f.port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return true;
}

bool set_up_tls(tFRONT& f) {
  const gnutls_datum_t cert{reinterpret_cast<unsigned char*>(f.options.cert_pem.data()),
                            static_cast<unsigned>(f.options.cert_pem.size())};
  const gnutls_datum_t key{reinterpret_cast<unsigned char*>(f.options.key_pem.data()),
                           static_cast<unsigned>(f.options.key_pem.size())};
  return gnutls_certificate_allocate_credentials(&f.creds) == 0 &&
         gnutls_certificate_set_x509_key_mem(f.creds, &cert, &key, GNUTLS_X509_FMT_PEM) >= 0 &&
         gnutls_priority_init(&f.priorities, f.options.tls_priorities, nullptr) == 0;
}

void pause_listener(bool paused) {
  tFRONT& f = *front();
  if (f.listener_paused == paused) return;
  f.listener_paused = paused;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = &LISTENER_TAG;
  epoll_ctl(f.epoll, paused ? EPOLL_CTL_DEL : EPOLL_CTL_ADD, f.listener, &ev);
  if (paused) say(" !! no file descriptor left for a new connection: it waits");
}

void watch_fixed(int fd, void* tag) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = tag;
  epoll_ctl(front()->epoll, EPOLL_CTL_ADD, fd, &ev);
}

}  // namespace

bool http_front_start(const tHTTP_FRONT_OPTIONS& options) {
  http_front_stop();
  front() = std::make_unique<tFRONT>();
  tFRONT& f = *front();
  f.options = options;
  f.epoll = epoll_create1(EPOLL_CLOEXEC);
  if (f.epoll < 0 || !make_listener(f) || (options.tls && !set_up_tls(f))) {
    if (options.tls && f.listener >= 0) say(" !! web server error: the TLS certificate or key cannot be used");
    http_front_stop();
    return false;
  }
  watch_fixed(f.listener, &LISTENER_TAG);
  if (options.library_fd >= 0) watch_fixed(options.library_fd, &LIBRARY_TAG);
  return true;
}

void http_front_stop() {
  if (!front()) return;
  tFRONT& f = *front();
  while (!f.conns.empty()) close_conn(f.conns.begin());
  if (f.listener >= 0) close(f.listener);
  if (f.epoll >= 0) close(f.epoll);
  if (f.priorities) gnutls_priority_deinit(f.priorities);
  if (f.creds) gnutls_certificate_free_credentials(f.creds);
  front().reset();
}

void http_front_poll() {
  if (!front()) return;
  tFRONT& f = *front();
  // Readiness is asked anew each turn: every connection with work is served (level-triggered).
  epoll_event events[256];
  const int n = epoll_wait(f.epoll, events, 256, 0);
  bool accept = false;
  for (int i = 0; i < n; ++i) accept = accept || events[i].data.ptr == &LISTENER_TAG;
  if (accept) accept_new();
  close_overdue();
  for (auto it = f.conns.begin(); it != f.conns.end();) {
    auto next = std::next(it);
    if (!serve(*it)) close_conn(it);
    else rewatch(*it);
    it = next;
  }
}

int http_front_watch_fd() { return front() ? front()->epoll : -1; }

long long http_front_timeout_ms() {
  if (!front()) return -1;
  int64_t next = -1;
  for (const tCONN& c : front()->conns)
    if (!c.handed_over && (next < 0 || c.deadline_ms < next)) next = c.deadline_ms;
  return next < 0 ? -1 : std::max<int64_t>(0, next - now_ms());
}

int http_front_port() { return front() ? front()->port : 0; }
