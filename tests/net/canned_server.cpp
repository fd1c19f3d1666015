/*
 * Runs an HTTPS server on the loopback address that records requests and answers them with what
 * the handler returns. libmicrohttpd calls on_request() on its own thread, several times per
 * request, and *state carries the body between those calls until on_completed() frees it. The
 * mutex guards the record, which requests() reads from other threads.
 */
#include "canned_server.h"

#include <netinet/in.h>

#include <stdexcept>

#include "net/http_tls.h"

namespace qh_test {

CannedServer::CannedServer(Handler handler) : handler_(std::move(handler)) {
  if (!http_tls_make_self_signed(cert_, key_)) throw std::runtime_error("no certificate");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_TLS, 0, nullptr, nullptr, &on_request, this,
                             MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_HTTPS_MEM_KEY, key_.c_str(),
                             MHD_OPTION_HTTPS_MEM_CERT, cert_.c_str(), MHD_OPTION_CONNECTION_TIMEOUT, 5u,
                             MHD_OPTION_NOTIFY_COMPLETED, &on_completed, nullptr, MHD_OPTION_END);
  if (!daemon_) throw std::runtime_error("canned server did not start");
  // Port 0 above lets the system pick a free port, so the number is known only once the daemon
  // runs.
  port_ = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)->port;
}

// Stopping ends the daemon's thread while the members that on_request() uses still exist.
CannedServer::~CannedServer() { MHD_stop_daemon(daemon_); }

void CannedServer::on_completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  delete static_cast<std::string*>(*state);
  *state = nullptr;
}

std::vector<CannedRequest> CannedServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

MHD_Result CannedServer::on_request(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                                    const char* data, size_t* size, void** state) {
  auto* self = static_cast<CannedServer*>(cls);
  // The first call brings the headers only, so it just sets up the body buffer.
  if (!*state) {
    *state = new std::string;  // freed when the request completes
    return MHD_YES;
  }
  auto* body = static_cast<std::string*>(*state);
  // The body may come in pieces. Setting *size to 0 reports a piece as taken; a later call with no
  // data marks the end.
  if (*size) {
    body->append(data, *size);
    *size = 0;
    return MHD_YES;
  }
  CannedRequest request;
  request.method = method;
  request.path = url;
  const char* key = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "key");
  const char* accept = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Accept");
  request.key = key ? key : "";
  request.accept = accept ? accept : "";
  request.body = *body;
  {
    // Recorded before the reply goes out, so a client that has its answer finds its request here.
    // The lock ends before the handler runs.
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->requests_.push_back(request);
  }
  const tHTTP_REPLY reply = self->handler_(request);
  MHD_Response* response = MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                                           MHD_RESPMEM_MUST_COPY);
  const MHD_Result result = MHD_queue_response(c, static_cast<unsigned>(reply.status), response);
  MHD_destroy_response(response);
  return result;
}

}  // namespace qh_test
