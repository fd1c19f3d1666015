#include "net/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>

#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "net/http_frame.h"
#include "net/http_front.h"
#include "net/http_key.h"
#include "net/http_log.h"
#include "net/http_routes.h"
#include "net/http_slots.h"
#include "net/http_static.h"
#include "net/http_tls.h"

namespace {

const char DEFAULT_URL[] = "https://0.0.0.0:9901";
const char INVALID_KEY[] = "Invalid API key.";
// A body over the limit is read to its end and thrown away, so that the client, still sending,
// reads the refusal; one declared larger than this is refused at once and the connection closed.
constexpr unsigned long long DRAIN_MAX_BYTES = 16ULL * HTTP_MAX_BODY_BYTES;
// TLS 1.2 and 1.3 only, with forward-secret key exchange and AEAD ciphers.
const char TLS_PRIORITIES[] =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:"
    "-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:-SIGN-RSA-SHA1:-SIGN-ECDSA-SHA1:%SERVER_PRECEDENCE";

struct tHTTP_STATE {
  MHD_Daemon* daemon = nullptr;
  bool polling = false;
  int64_t turn_started_ms = 0;
  int turn_answered = 0;
  long long turn_ms = HTTP_TURN_BUDGET_MS;
  std::vector<MHD_Connection*> deferred;  // requests put off to the next turn (suspended)
  int push_count = 0;
  int missing_key_count = 0;
  int invalid_key_count = 0;
  std::string api_key;
  std::string document_root;
  std::vector<std::pair<std::string, std::string>> notices;  // shown after the poll
  tHTTP_NOTICE_HOOK notice_hook;
  tHTTP_SLOTS slots;
  tHTTP_LOG_LIMIT refused_log;
};

tHTTP_STATE& state() {
  static tHTTP_STATE s;
  return s;
}

// Per-connection request state, made on the first call of a request and freed when it completes.
struct tHTTP_CONN {
  std::string body;
  bool too_large = false;
  bool is_static = false;
  bool over_limit = false;  // a connection over the limits: its request is answered "busy"
};

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string safe(const std::string& text) { return http_log_text(text, state().api_key); }

// A refused request (or a misbehaving client) is logged only while the rate limit allows.
void log_refused(const std::string& request_line, const std::string& reason) {
  if (!http_log_limit_take(state().refused_log, now_ms())) return;
  if (!request_line.empty()) log_line(request_line);
  log_line(reason);
}

std::string request_line(const char* method, const char* path) {
  return " >> " + safe(method) + " " + safe(path);
}

// ---- listening address ----

struct tLISTEN_ADDR {
  bool tls = false;
  bool v6 = false;
  sockaddr_in in4{};
  sockaddr_in6 in6{};
};

// "scheme://host:port" with a numeric address (IPv6 in brackets) or "localhost"; the port defaults
// by scheme. False when the text is no such URL.
bool parse_url(const std::string& url, tLISTEN_ADDR& out) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return false;
  const std::string scheme = url.substr(0, sep);
  if (scheme == "https") out.tls = true;
  else if (scheme != "http") return false;
  std::string rest = url.substr(sep + 3);
  if (const size_t slash = rest.find('/'); slash != std::string::npos) {
    if (rest.find_first_not_of('/', slash) != std::string::npos) return false;
    rest.resize(slash);
  }
  std::string host, port;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return false;
      port = rest.substr(close + 2);
    }
    out.v6 = true;
  } else {
    const size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
  }
  unsigned long number = out.tls ? 443 : 80;
  if (!port.empty()) {
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5) return false;
    number = std::stoul(port);
    if (number > 65535) return false;
  }
  if (host == "localhost") host = out.v6 ? "::1" : "127.0.0.1";
  if (out.v6) {
    out.in6.sin6_family = AF_INET6;
    out.in6.sin6_port = htons(static_cast<uint16_t>(number));
    return inet_pton(AF_INET6, host.c_str(), &out.in6.sin6_addr) == 1;
  }
  out.in4.sin_family = AF_INET;
  out.in4.sin_port = htons(static_cast<uint16_t>(number));
  return inet_pton(AF_INET, host.c_str(), &out.in4.sin_addr) == 1;
}

// ---- replies ----

MHD_Result queue(MHD_Connection* connection, MHD_Response* response, int status) {
  if (!response) return MHD_NO;
  const MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(status), response);
  MHD_destroy_response(response);
  return result;
}

MHD_Result send_reply(MHD_Connection* connection, const tHTTP_REPLY& reply) {
  MHD_Response* response = MHD_create_response_from_buffer(
      reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  bool typed = false;
  for (const auto& [name, value] : reply.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
    typed = typed || strcasecmp(name.c_str(), MHD_HTTP_HEADER_CONTENT_TYPE) == 0;
  }
  if (!typed) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  return queue(connection, response, reply.status);
}

MHD_Result send_text(MHD_Connection* connection, int status, const std::string& text) {
  tHTTP_REPLY reply;
  reply.status = status;
  reply.body = text;
  return send_reply(connection, reply);
}

MHD_Result send_too_large(MHD_Connection* connection) {
  return send_text(connection, MHD_HTTP_CONTENT_TOO_LARGE,
                   text_format("Request too large: a request may carry at most %zu bytes (%zu KiB).",
                               HTTP_MAX_BODY_BYTES, HTTP_MAX_BODY_BYTES / 1024));
}

// A connection over the limits is answered and closed; the client may ask again after a while.
MHD_Result send_over_limit(MHD_Connection* connection) {
  tHTTP_REPLY reply;
  reply.status = MHD_HTTP_SERVICE_UNAVAILABLE;
  reply.headers.emplace_back("Retry-After", std::to_string(HTTP_BUSY_RETRY_S));
  reply.headers.emplace_back(MHD_HTTP_HEADER_CONNECTION, "close");
  reply.body = text_format("busy, try again: more than %u connections at once from one address, or %u in all.",
                           HTTP_MAX_CONNECTIONS_PER_IP, HTTP_MAX_CONNECTIONS);
  return send_reply(connection, reply);
}

MHD_Result serve_static(MHD_Connection* connection, const char* method, const std::string& path) {
  const auto file = http_static_resolve(state().document_root, path);
  const int fd = file ? open(file->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    log_refused(request_line(method, path.c_str()), "static request not found " + safe(path));
    return send_text(connection, MHD_HTTP_NOT_FOUND, "Not found");
  }
  log_line(request_line(method, path.c_str()));
  log_line("static request " + safe(path));
  MHD_Response* response = MHD_create_response_from_fd64(static_cast<uint64_t>(st.st_size), fd);
  if (!response) {
    close(fd);
    return MHD_NO;
  }
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, http_static_mime(*file));
  // Pages are opened with the key in their address: keep it out of other sites' logs.
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  return queue(connection, response, MHD_HTTP_OK);
}

// ---- request handling ----

MHD_Result collect_pair(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* out = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
  out->emplace_back(key ? key : "", value ? value : "");
  return MHD_YES;
}

std::vector<std::pair<std::string, std::string>> values_of(MHD_Connection* connection, MHD_ValueKind kind) {
  std::vector<std::pair<std::string, std::string>> out;
  MHD_get_connection_values(connection, kind, collect_pair, &out);
  return out;
}

void notice(const std::string& text) { state().notices.emplace_back("Error", text); }

// The missing or wrong key: counted, logged, noticed at the first and the 101st time, refused.
MHD_Result refuse_key(MHD_Connection* connection, const std::string& line, bool missing) {
  tHTTP_STATE& s = state();
  if (missing) {
    const int count = ++s.missing_key_count;
    log_refused(line, text_format(" !! HTTP request missing API key: count %d", count));
    if (count == 1)
      notice("An API request was recieved without an API key. This message will be reported one more "
             "time during this session.");
    if (count == 101)
      notice(text_format("An API request was recieved without an API key at least %d times. This message "
                         "will not be repeated during this session.", count));
  } else {
    const int count = ++s.invalid_key_count;
    log_refused(line, text_format(" !! HTTP request with invalid API key: count %d", count));
    if (count == 1)
      notice("An API request was recieved with an invalid API key. This message will be reported one "
             "more time during this session.");
    if (count == 101)
      notice(text_format("An API request was recieved with an invalid API key at least %d times. This "
                         "message will not be repeated during this session.", count));
  }
  return send_text(connection, MHD_HTTP_FORBIDDEN, INVALID_KEY);
}

// True when the request carries Content-Length values that differ (in several headers or in one
// comma-separated list): which one counts is ambiguous, so the request is refused.
bool content_length_conflict(MHD_Connection* connection) {
  std::string first;
  for (const auto& [name, value] : values_of(connection, MHD_HEADER_KIND)) {
    if (strcasecmp(name.c_str(), MHD_HTTP_HEADER_CONTENT_LENGTH) != 0) continue;
    size_t start = 0;
    while (start <= value.size()) {
      size_t end = value.find(',', start);
      if (end == std::string::npos) end = value.size();
      std::string one = value.substr(start, end - start);
      one.erase(0, one.find_first_not_of(" \t"));
      one.erase(one.find_last_not_of(" \t") + 1);
      if (first.empty()) first = one;
      else if (one != first) return true;
      start = end + 1;
    }
  }
  return false;
}

// Routes the request with no box shown and no question asked: nobody watches a request. What would
// have been a box is logged (sys_message does) and noticed once the request is answered.
tHTTP_REPLY route_quietly(const tHTTP_REQUEST& request) {
  tSYS_QUIET quiet;
  tHTTP_REPLY reply = http_route(request);
  for (auto& [title, text] : quiet.messages) state().notices.emplace_back(title, text);
  return reply;
}

bool is_api(const char* path) { return text_re_match("/api/.*", path); }

// A request has begun on a connection taken over the limits: it is served when the limits now let
// it in, or when a connection that holds a slot without using it gives way to it.
bool admit_request(MHD_Connection* connection) {
  tHTTP_SLOTS& slots = state().slots;
  const tHTTP_SLOT* slot = http_slot_find(slots, connection);
  if (!slot || !slot->over_limit) return true;
  const tHTTP_SLOT* closed = nullptr;
  if (!http_slot_promote(slots, connection, now_ms(), &closed)) return false;
  if (closed && closed->fd >= 0) shutdown(closed->fd, SHUT_RDWR);
  if (closed)
    log_refused({}, " -- connection from " + closed->address + (closed->started ? " (idle)" : " (nothing sent)") +
                        " closed to make room for a request from " + slot->address);
  return true;
}

// The first call of a request, once its head is in: everything that can be refused without the body
// is refused here, so no body is read for it (the library then closes the connection). What is
// accepted is answered on a later call, which keeps the connection open for the next request.
MHD_Result begin_request(MHD_Connection* connection, const char* url, const char* method, void** con_cls) {
  tHTTP_STATE& s = state();
  if (strcmp(url, "/favicon.ico") == 0) return MHD_NO;  // not answered: the connection is closed
  http_slot_started(s.slots, connection);
  const std::string line = request_line(method, url);
  std::string refusal;
  if (const int status = http_refused_status(url, &refusal)) {
    log_refused({}, " !! request that cannot be read: " + refusal);
    return send_text(connection, status, refusal);
  }
  if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) &&
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
    log_refused(line, " !! HTTP request with both Content-Length and Transfer-Encoding");
    return send_text(connection, MHD_HTTP_BAD_REQUEST, "Bad request.");
  }
  if (content_length_conflict(connection)) {
    log_refused(line, " !! HTTP request with conflicting Content-Length headers");
    return send_text(connection, MHD_HTTP_BAD_REQUEST, "Bad request.");
  }
  const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  const unsigned long long declared = length ? strtoull(length, nullptr, 10) : 0;
  if (declared > DRAIN_MAX_BYTES) {
    log_refused(line, text_format(" !! HTTP request body too large: %llu bytes", declared));
    return send_too_large(connection);
  }
  auto* conn = new tHTTP_CONN;
  *con_cls = conn;
  conn->over_limit = !admit_request(connection);
  if (conn->over_limit) return MHD_YES;  // answered once its body is in
  conn->too_large = declared > HTTP_MAX_BODY_BYTES;
  conn->is_static = !is_api(url);
  if (conn->is_static) return MHD_YES;
  tHTTP_REQUEST probe;
  probe.vars = values_of(connection, MHD_GET_ARGUMENT_KIND);
  if (probe.vars.empty()) return refuse_key(connection, line, true);
  if (!http_key_equal(http_get_var(probe, "key"), s.api_key)) return refuse_key(connection, line, false);
  return MHD_YES;
}

// The last call of a request that was not refused at its head: the body is in. Once this turn of
// the server has used its time, the request waits for the next turn, so that the window answers
// input between turns however many clients are asking.
MHD_Result finish_request(MHD_Connection* connection, const char* url, const char* method, tHTTP_CONN* conn) {
  tHTTP_STATE& s = state();
  http_slot_received(s.slots, connection);
  if (s.turn_answered > 0 && now_ms() - s.turn_started_ms >= s.turn_ms) {
    MHD_suspend_connection(connection);
    s.deferred.push_back(connection);
    return MHD_YES;
  }
  s.turn_answered++;
  const std::string line = request_line(method, url);
  if (conn->over_limit) {
    log_refused(line, " !! busy: too many connections");
    return send_over_limit(connection);
  }
  if (conn->too_large) {
    log_refused(line, " !! HTTP request body too large");
    return send_too_large(connection);
  }
  if (conn->is_static) return serve_static(connection, method, url);
  tHTTP_REQUEST request;
  request.method = method;
  request.path = url;
  request.vars = values_of(connection, MHD_GET_ARGUMENT_KIND);
  request.body = std::move(conn->body);
  log_line(line);
  if (!request.body.empty()) log_linef(" >> body of %zu bytes", request.body.size());
  log_line("API request " + safe(request.path));
  return send_reply(connection, route_quietly(request));
}

MHD_Result on_request(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char* upload_data, size_t* upload_data_size, void** con_cls) {
  auto* conn = static_cast<tHTTP_CONN*>(*con_cls);
  if (!conn) return begin_request(connection, url, method, con_cls);
  if (*upload_data_size != 0) {
    if (conn->body.size() + *upload_data_size > HTTP_MAX_BODY_BYTES) conn->too_large = true;
    if (conn->too_large) conn->body.clear();
    else if (!conn->is_static && !conn->over_limit) conn->body.append(upload_data, *upload_data_size);
    *upload_data_size = 0;
    return MHD_YES;
  }
  return finish_request(connection, url, method, conn);
}

void on_completed(void*, MHD_Connection* connection, void** con_cls, MHD_RequestTerminationCode) {
  delete static_cast<tHTTP_CONN*>(*con_cls);
  *con_cls = nullptr;
  http_slot_next_request(state().slots, connection, now_ms());
}

// A connection over the limits takes the slot of one that holds it without using it; when there
// is none, it is taken over the limits (as many as the process can open), to be answered "busy"
// unless room is made by the time its request begins.
MHD_Result on_accept(void*, const sockaddr* addr, socklen_t) {
  tHTTP_SLOTS& slots = state().slots;
  const std::string address = http_address_text(addr);
  const bool loopback = http_address_is_loopback(addr);
  if (http_admit(slots, address, loopback)) return MHD_YES;
  if (const tHTTP_SLOT* room = http_make_room(slots, address, loopback)) {
    if (room->fd >= 0) shutdown(room->fd, SHUT_RDWR);
    log_refused({}, " -- connection from " + room->address + (room->started ? " (idle)" : " (no request begun)") +
                        " closed to make room for " + address);
    return MHD_YES;
  }
  if (slots.open.size() < http_connection_cap()) return MHD_YES;
  log_refused({}, " !! connection from " + address + " refused: too many connections");
  return MHD_NO;
}

void on_connection(void*, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
  tHTTP_SLOTS& slots = state().slots;
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    http_slot_close(slots, connection);
    return;
  }
  const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  const MHD_ConnectionInfo* addr = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  http_slot_open(slots, connection, fd ? fd->connect_fd : -1, addr ? addr->client_addr : nullptr, now_ms());
}

// Connections whose request has not arrived in full by its deadline are shut down; the server
// library then sees them end and closes them within the same poll.
void close_overdue() {
  tHTTP_STATE& s = state();
  const int64_t now = now_ms();
  for (tHTTP_SLOT& slot : s.slots.open) {
    if (!slot.receiving || slot.closing || slot.deadline_ms > now || slot.fd < 0) continue;
    slot.receiving = false;
    shutdown(slot.fd, SHUT_RDWR);
    log_refused({}, text_format(" !! request from %s not complete within %lld ms: connection closed",
                                slot.address.c_str(), static_cast<long long>(s.slots.request_ms)));
  }
}

void on_log(void*, const char* format, va_list args) {
  char buf[1024];
  vsnprintf(buf, sizeof buf, format, args);
  std::string text = buf;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The library tunes its sockets as TCP ones; the socket pairs the front hands it are not.
  for (const char* tuning : {"Setting TCP_", "Failed to push the data from buffers"})
    if (text.rfind(tuning, 0) == 0) return;
  // Most of these come from misbehaving clients: limited like refused requests.
  log_refused({}, " !! web server error: " + safe(text));
}

void deliver_notices() {
  tHTTP_STATE& s = state();
  auto pending = std::move(s.notices);
  s.notices.clear();
  for (const auto& [title, text] : pending) {
    if (s.notice_hook) s.notice_hook(title, text);
    else log_linef(" -- %s: %s", title.c_str(), text.c_str());
  }
}

// The "web" folder of the installation, found like every other file of it.
std::string document_root() { return sys_app_path("web"); }

// The front listens on the address and hands each connection to the library as plain HTTP, with
// every request head it cannot read turned into a refusal (http_frame.h).
bool start_front(const tHTTP_OPTIONS& options, const tLISTEN_ADDR& addr) {
  tHTTP_FRONT_OPTIONS front;
  if (addr.v6) memcpy(&front.address, &addr.in6, sizeof addr.in6);
  else memcpy(&front.address, &addr.in4, sizeof addr.in4);
  front.address_size = addr.v6 ? sizeof addr.in6 : sizeof addr.in4;
  front.tls = addr.tls;
  front.cert_pem = options.cert_pem;
  front.key_pem = options.key_pem;
  front.tls_priorities = TLS_PRIORITIES;
  front.handshake_ms = options.handshake_ms;
  // Half of what a connection may hold: the library needs room beside the head.
  front.max_head = HTTP_MAX_HEADER_BYTES / 2;
  front.max_connections = http_connection_cap();
  const MHD_DaemonInfo* info = MHD_get_daemon_info(state().daemon, MHD_DAEMON_INFO_EPOLL_FD);
  front.library_fd = info ? info->epoll_fd : -1;
  front.hand_over = [](int fd, const sockaddr* client, socklen_t size) {
    return MHD_add_connection(state().daemon, fd, client, size) == MHD_YES;
  };
  front.log = [](const std::string& text) { log_refused({}, safe(text)); };
  return http_front_start(front);
}

}  // namespace

int http_start(const tHTTP_OPTIONS& options) {
  tHTTP_STATE& s = state();
  http_stop();
  s.api_key = options.api_key;
  s.document_root = options.document_root;
  tLISTEN_ADDR addr;
  if (!parse_url(options.url, addr)) {
    log_linef(" !! not a listening URL: %s", options.url.c_str());
    return 0;
  }
  if (!MHD_is_feature_supported(MHD_FEATURE_AUTOSUPPRESS_SIGPIPE)) signal(SIGPIPE, SIG_IGN);
  // The library serves the connections the front hands it; the front listens and speaks TLS.
  const unsigned flags = MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_EPOLL;
  s.slots = tHTTP_SLOTS{};
  s.refused_log = tHTTP_LOG_LIMIT{};
  s.slots.request_ms = options.request_ms;
  s.turn_ms = options.turn_ms;
  // The logger comes first so that errors in the options after it reach the log.
  const MHD_OptionItem opts[] = {
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&on_log), nullptr},
      // Room for the connections being closed to make room and those answered "busy" (on_accept keeps
      // the real limits).
      {MHD_OPTION_CONNECTION_LIMIT, http_connection_cap(), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, HTTP_IDLE_TIMEOUT_S, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(HTTP_MAX_HEADER_BYTES), nullptr},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&on_connection), nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&on_completed), nullptr},
      {MHD_OPTION_END, 0, nullptr},
  };
  s.daemon = MHD_start_daemon(flags, 0, &on_accept, nullptr, &on_request, nullptr, MHD_OPTION_ARRAY, opts,
                              MHD_OPTION_END);
  if (!s.daemon) return 0;
  if (!start_front(options, addr)) {
    MHD_stop_daemon(s.daemon);
    s.daemon = nullptr;
    return 0;
  }
  return 1;
}

void http_init() {
  tHTTP_OPTIONS options;
  options.document_root = document_root();
  log_linef("Document root is: %s", options.document_root.c_str());
  const char* url = prefs_get_str("prefs", "api_port");
  options.url = url && *url ? url : DEFAULT_URL;
  options.api_key = http_key_derive(http_key_seed());
  if (options.url.rfind("https:", 0) == 0 && !http_tls_pair(options.cert_pem, options.key_pem)) {
    log_line("bind failed");
    sys_message("Error", "Could not set up the web server's TLS certificate.");
    return;
  }
  log_linef("attempt to bind to port %s", options.url.c_str());
  if (!http_start(options)) {
    log_line("bind failed");
    sys_message("Error", "Could not bind to web server port.");
    return;
  }
  log_line("bind OK");
}

int http_poll() {
  tHTTP_STATE& s = state();
  if (!s.daemon) return 0;
  if (s.polling) return 1;  // never inside itself
  s.polling = true;
  http_front_poll();
  close_overdue();
  s.turn_started_ms = now_ms();
  s.turn_answered = 0;
  for (MHD_Connection* connection : s.deferred) MHD_resume_connection(connection);
  s.deferred.clear();
  MHD_run(s.daemon);
  http_front_poll();  // what the library answered goes out in the same turn
  s.polling = false;
  http_log_limit_flush(s.refused_log, now_ms());
  deliver_notices();
  return 1;
}

int http_take_push_count() {
  const int count = state().push_count;
  state().push_count = 0;
  return count;
}

void http_count_push() { state().push_count++; }

void http_stop() {
  tHTTP_STATE& s = state();
  if (!s.daemon) return;
  for (MHD_Connection* connection : s.deferred) MHD_resume_connection(connection);
  s.deferred.clear();
  MHD_stop_daemon(s.daemon);
  s.daemon = nullptr;
  http_front_stop();
  s.slots.open.clear();
  http_log_limit_flush(s.refused_log, INT64_MAX / 2);
  log_line(" -- web server stopped");
}

int http_watch_fd() { return state().daemon ? http_front_watch_fd() : -1; }

long long http_timeout_ms() {
  tHTTP_STATE& s = state();
  if (!s.daemon) return -1;
  if (!s.deferred.empty()) return 0;  // requests wait for the next turn
  MHD_UNSIGNED_LONG_LONG timeout = 0;
  long long ms = MHD_get_timeout(s.daemon, &timeout) == MHD_YES ? static_cast<long long>(timeout) : -1;
  // A request deadline is a deadline of its own.
  const int64_t deadline = http_slots_next_deadline(s.slots);
  if (deadline >= 0) {
    const long long until = std::max<long long>(0, deadline - now_ms());
    if (ms < 0 || until < ms) ms = until;
  }
  const long long handshake = http_front_timeout_ms();
  if (handshake >= 0 && (ms < 0 || handshake < ms)) ms = handshake;
  return ms;
}

int http_bound_port() { return state().daemon ? http_front_port() : 0; }

const std::string& http_api_key() { return state().api_key; }

void http_set_notice_hook(tHTTP_NOTICE_HOOK hook) { state().notice_hook = std::move(hook); }

int http_missing_key_count() { return state().missing_key_count; }
int http_invalid_key_count() { return state().invalid_key_count; }

std::string http_get_var(const tHTTP_REQUEST& request, const std::string& name) {
  for (const auto& [key, value] : request.vars) {
    if (key == name) return value.size() > 254 ? std::string() : value;
  }
  return {};
}

std::string http_log_value(const std::string& text) { return safe(text); }
