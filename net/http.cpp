#include "net/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "net/http_key.h"
#include "net/http_routes.h"
#include "net/http_static.h"
#include "net/http_tls.h"

namespace {

const char DEFAULT_URL[] = "https://0.0.0.0:9901";
const char INVALID_KEY[] = "Invalid API key.";

struct tHTTP_STATE {
  MHD_Daemon* daemon = nullptr;
  bool epoll = false;
  bool polling = false;
  int push_count = 0;
  int missing_key_count = 0;
  int invalid_key_count = 0;
  std::string api_key;
  std::string document_root;
  std::vector<std::pair<std::string, std::string>> notices;  // shown after the poll
  tHTTP_NOTICE_HOOK notice_hook;
};

tHTTP_STATE& state() {
  static tHTTP_STATE s;
  return s;
}

// Per-connection request state, made on the first call of a request and freed when it completes.
struct tHTTP_CONN {
  std::string body;
  bool too_large = false;
};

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
  for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  return queue(connection, response, reply.status);
}

MHD_Result send_text(MHD_Connection* connection, int status, const std::string& text) {
  tHTTP_REPLY reply;
  reply.status = status;
  reply.body = text;
  return send_reply(connection, reply);
}

MHD_Result serve_static(MHD_Connection* connection, const std::string& path) {
  const auto file = http_static_resolve(state().document_root, path);
  const int fd = file ? open(file->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    return send_text(connection, MHD_HTTP_NOT_FOUND, "Not found");
  }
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
MHD_Result refuse_key(MHD_Connection* connection, bool missing) {
  tHTTP_STATE& s = state();
  if (missing) {
    const int count = ++s.missing_key_count;
    log_linef(" !! HTTP request missing API key: count %d", count);
    if (count == 1)
      notice("An API request was recieved without an API key. This message will be reported one more "
             "time during this session.");
    if (count == 101)
      notice(text_format("An API request was recieved without an API key at least %d times. This message "
                         "will not be repeated during this session.", count));
  } else {
    const int count = ++s.invalid_key_count;
    log_linef(" !! HTTP request with invalid API key: count %d", count);
    if (count == 1)
      notice("An API request was recieved with an invalid API key. This message will be reported one "
             "more time during this session.");
    if (count == 101)
      notice(text_format("An API request was recieved with an invalid API key at least %d times. This "
                         "message will not be repeated during this session.", count));
  }
  return send_text(connection, MHD_HTTP_FORBIDDEN, INVALID_KEY);
}

void log_request(MHD_Connection* connection, const tHTTP_REQUEST& request) {
  log_linef(" >> %s %s", request.method.c_str(), request.path.c_str());
  std::string rest;
  for (const auto& [name, value] : values_of(connection, MHD_HEADER_KIND)) rest += name + ": " + value + "\r\n";
  rest += "\r\n" + request.body;
  log_line(http_mask_key(" >> " + rest));
}

MHD_Result handle(MHD_Connection* connection, tHTTP_REQUEST& request) {
  log_request(connection, request);
  if (!text_re_match("/api/.*", request.path.c_str())) {
    log_linef("static request %s", request.path.c_str());
    return serve_static(connection, request.path);
  }
  log_linef("API request %s", request.path.c_str());
  if (request.vars.empty()) return refuse_key(connection, true);
  if (!http_key_equal(http_get_var(request, "key"), state().api_key)) return refuse_key(connection, false);
  return send_reply(connection, http_route(request));
}

MHD_Result on_request(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char* upload_data, size_t* upload_data_size, void** con_cls) {
  auto* conn = static_cast<tHTTP_CONN*>(*con_cls);
  if (!conn) {
    if (strcmp(url, "/favicon.ico") == 0) {
      log_linef(" >> %s %s", method, url);
      return MHD_NO;  // not answered: the connection is closed
    }
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length && strtoull(length, nullptr, 10) > HTTP_MAX_BODY_BYTES) {
      log_linef(" !! HTTP request body too large: %s bytes for %s", length, url);
      return send_text(connection, MHD_HTTP_CONTENT_TOO_LARGE, "Request too large.");
    }
    *con_cls = new tHTTP_CONN;
    return MHD_YES;
  }
  if (*upload_data_size != 0) {
    if (conn->body.size() + *upload_data_size > HTTP_MAX_BODY_BYTES) conn->too_large = true;
    else conn->body.append(upload_data, *upload_data_size);
    *upload_data_size = 0;
    return MHD_YES;
  }
  if (conn->too_large) {
    log_linef(" !! HTTP request body too large for %s", url);
    return send_text(connection, MHD_HTTP_CONTENT_TOO_LARGE, "Request too large.");
  }
  tHTTP_REQUEST request;
  request.method = method;
  request.path = url;
  request.vars = values_of(connection, MHD_GET_ARGUMENT_KIND);
  request.body = std::move(conn->body);
  return handle(connection, request);
}

void on_completed(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
  delete static_cast<tHTTP_CONN*>(*con_cls);
  *con_cls = nullptr;
}

void on_log(void*, const char* format, va_list args) {
  char buf[1024];
  vsnprintf(buf, sizeof buf, format, args);
  std::string text = buf;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  log_line(" !! web server error: " + text);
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
  s.epoll = MHD_is_feature_supported(MHD_FEATURE_EPOLL) == MHD_YES;
  unsigned flags = MHD_USE_ERROR_LOG;
  if (s.epoll) flags |= MHD_USE_EPOLL;
  if (addr.tls) flags |= MHD_USE_TLS;
  if (addr.v6) flags |= MHD_USE_IPv6;
  std::vector<MHD_OptionItem> opts = {
      {MHD_OPTION_SOCK_ADDR, 0, addr.v6 ? static_cast<void*>(&addr.in6) : static_cast<void*>(&addr.in4)},
      {MHD_OPTION_CONNECTION_LIMIT, HTTP_MAX_CONNECTIONS, nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT, HTTP_MAX_CONNECTIONS_PER_IP, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, HTTP_IDLE_TIMEOUT_S, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(HTTP_MAX_HEADER_BYTES), nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&on_completed), nullptr},
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&on_log), nullptr},
  };
  if (addr.tls) {
    opts.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(options.key_pem.c_str())});
    opts.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(options.cert_pem.c_str())});
  }
  opts.push_back({MHD_OPTION_END, 0, nullptr});
  s.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &on_request, nullptr, MHD_OPTION_ARRAY, opts.data(),
                              MHD_OPTION_END);
  return s.daemon ? 1 : 0;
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
  if (s.polling || sys_modal_depth() > 0) return 1;  // never inside itself or under a modal box
  s.polling = true;
  MHD_run(s.daemon);
  s.polling = false;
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
  MHD_stop_daemon(s.daemon);
  s.daemon = nullptr;
  log_line(" -- web server stopped");
}

int http_watch_fd() {
  tHTTP_STATE& s = state();
  if (!s.daemon || !s.epoll) return -1;
  const MHD_DaemonInfo* info = MHD_get_daemon_info(s.daemon, MHD_DAEMON_INFO_EPOLL_FD);
  return info ? info->epoll_fd : -1;
}

long long http_timeout_ms() {
  tHTTP_STATE& s = state();
  if (!s.daemon) return -1;
  MHD_UNSIGNED_LONG_LONG timeout = 0;
  const bool has = MHD_get_timeout(s.daemon, &timeout) == MHD_YES;
  // Without a descriptor to watch the program polls on a short timer instead.
  const long long fallback = s.epoll ? -1 : 50;
  if (!has) return fallback;
  const long long ms = static_cast<long long>(timeout);
  return fallback >= 0 && ms > fallback ? fallback : ms;
}

int http_bound_port() {
  tHTTP_STATE& s = state();
  if (!s.daemon) return 0;
  const MHD_DaemonInfo* info = MHD_get_daemon_info(s.daemon, MHD_DAEMON_INFO_BIND_PORT);
  return info ? info->port : 0;
}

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

std::string http_mask_key(const std::string& text) {
  std::string out = text;
  const std::string& key = state().api_key;
  if (!key.empty()) out = text_replace_all(key, "***", out);
  for (size_t pos = 0; (pos = out.find("key=", pos)) != std::string::npos;) {
    size_t end = pos + 4;
    while (end < out.size() && out[end] != '&' && out[end] != ' ' && out[end] != '\r' && out[end] != '\n' &&
           out[end] != '#')
      ++end;
    out.replace(pos + 4, end - pos - 4, "***");
    pos += 7;
  }
  return out;
}
