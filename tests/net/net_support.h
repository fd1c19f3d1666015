// Loopback helpers for the network tests: a libcurl client on its own thread while the test's thread
// drives the server the way the program does (watch descriptor plus time-out).
#pragma once
#include <curl/curl.h>

#include <functional>
#include <string>
#include <vector>

namespace qh_test {

struct HttpResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

struct HttpCall {
  HttpCall(std::string u = {}) : url(std::move(u)) {}  // NOLINT: built from a URL
  std::string url;
  std::string method;      // empty: GET, or POST when a body is given
  std::string body;
  bool has_body = false;
  std::string cainfo;      // trust this certificate file (https)
  bool verify = true;
  std::vector<std::string> headers;
};

HttpResult http_call(const HttpCall& call);

// Runs `client` on a thread and drives http_poll until it returns (at most `max_ms`).
// False when the client did not finish in time.
bool drive_while(const std::function<void()>& client, int max_ms = 15000);
// One call through drive_while.
HttpResult serve_call(const HttpCall& call);
// "http://127.0.0.1:<bound port>" + path
std::string local_url(const std::string& path, bool tls = false);
// A socket listening on an ephemeral loopback port (stored in `port`) that never accepts: a held
// port, or a server that stays silent. -1 when it cannot be set up; the caller closes it.
int listen_loopback(int* port);

// A TCP connection to the server's port from the given local address ("127.0.0.2" is a second
// loopback address on Linux); -1 when it cannot connect.
int connect_from(const std::string& source, int port);
// Sends a raw request from `source` and reads until the server closes (or `max_ms` passes).
std::string raw_exchange(const std::string& source, const std::string& request, int max_ms = 5000);
// Reads what has arrived until the peer closes or `max_ms` passes; `closed` tells which.
std::string read_until_closed(int fd, int max_ms, bool* closed = nullptr);

}  // namespace qh_test
