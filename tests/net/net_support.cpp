/*
 * Runs blocking clients, libcurl or raw sockets, against a server living in the same process.
 * drive_while puts the client on a worker thread while the calling thread keeps calling http_poll,
 * so the server can answer a client that is blocked waiting. serve_call joins http_call to that
 * loop, whereas raw_exchange does no polling and needs its caller to drive the server. local_url
 * and raw_exchange ask http_bound_port for the port, so the server must be started before either
 * is called.
 */
#include "net_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/http.h"

namespace qh_test {

static size_t append_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

HttpResult http_call(const HttpCall& call) {
  HttpResult result;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& h : call.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
  // Otherwise libcurl would collapse "/../" before sending, and the tests of escaping paths would
  // never reach the server's own check.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (call.has_body) {
    // libcurl keeps this pointer instead of copying, so the body must live until the transfer
    // ends. The explicit size lets the body hold zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
  }
  if (!call.method.empty()) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  if (!call.cainfo.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, call.cainfo.c_str());
  if (!call.verify) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  result.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  // The transfer reads this list, so it can be freed only after curl_easy_perform returns.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

bool drive_while(const std::function<void()>& client, int max_ms) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    client();
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    const int fd = http_watch_fd();
    const long long timeout = http_timeout_ms();
    pollfd p{fd, POLLIN, 0};
    // The client thread's end is not an event the server sees, so wake up now and then to notice it.
    const int wait = timeout < 0 || timeout > 20 ? 20 : static_cast<int>(timeout);
    // Without a descriptor the count is 0 and poll merely sleeps. A server time-out of -1 or 500
    // waits 20 ms, one of 5 waits 5 ms.
    poll(&p, fd >= 0 ? 1 : 0, wait);
    http_poll();
  }
  // Read before the join, so a client that ends after the deadline still counts as late. The join
  // has no limit and nothing polls during it, so a client needs a time-out of its own, like the 10
  // seconds in http_call.
  const bool finished = done;
  worker.join();
  return finished;
}

HttpResult serve_call(const HttpCall& call) {
  HttpResult result;
  drive_while([&] { result = http_call(call); });
  return result;
}

std::string local_url(const std::string& path, bool tls) {
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(http_bound_port()) + path;
}

int listen_loopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still 0, so the system picks a free one and getsockname reads it back.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

int connect_from(const std::string& source, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The local port stays 0: binding fixes only the source address.
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string read_until_closed(int fd, int max_ms, bool* closed) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    // Zero (an orderly close) and an error both count as the peer having closed.
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
    else ended = true;
  }
  if (closed) *closed = ended;
  return out;
}

std::string raw_exchange(const std::string& source, const std::string& request, int max_ms) {
  const int fd = connect_from(source, http_bound_port());
  if (fd < 0) return {};
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply = read_until_closed(fd, max_ms);
  close(fd);
  return reply;
}

}  // namespace qh_test
