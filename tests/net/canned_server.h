// A stand-in peer for the sync client's tests: an HTTPS server on its own thread that answers from
// a handler function and records what it received.
#pragma once
#include <microhttpd.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/http.h"

namespace qh_test {

struct CannedRequest {
  std::string method, path, key, accept, body;
};

class CannedServer {
 public:
  // Answers every request with handler(request).
  using Handler = std::function<tHTTP_REPLY(const CannedRequest&)>;
  explicit CannedServer(Handler handler);
  ~CannedServer();
  int port() const { return port_; }
  const std::string& cert_pem() const { return cert_; }
  std::vector<CannedRequest> requests();

 private:
  static MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                               const char* data, size_t* size, void** state);
  static void on_completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode);
  Handler handler_;
  std::string cert_, key_;
  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<CannedRequest> requests_;
};

}  // namespace qh_test
