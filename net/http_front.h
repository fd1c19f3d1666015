// What stands between the clients and the HTTP library: the listening socket, TLS, and the check of
// each request head (http_frame.h). Each accepted connection is relayed, as plain HTTP, over a
// socket pair whose other end the library serves as a connection from the client's address; a TLS
// connection is handed over once its handshake is done, which it must finish within its deadline.
// Everything runs on the calling thread without waiting.
#pragma once
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>

struct tHTTP_FRONT_OPTIONS {
  sockaddr_storage address{};  // where to listen
  socklen_t address_size = 0;
  bool tls = false;
  std::string cert_pem, key_pem;  // for TLS
  const char* tls_priorities = nullptr;
  long long handshake_ms = 5000;  // TLS: time to finish the handshake
  size_t max_head = 64 * 1024;    // the most bytes a request head may have
  unsigned max_connections = 1024;
  int library_fd = -1;  // the library's own descriptor to watch along (its epoll set), or -1
  // Hands the library its end of a new connection; false when the library did not take it.
  std::function<bool(int fd, const sockaddr* client, socklen_t size)> hand_over;
  std::function<void(const std::string& text)> log;
};

// Starts listening; false (logged) when it cannot.
bool http_front_start(const tHTTP_FRONT_OPTIONS& options);
// Closes the listener and every connection.
void http_front_stop();
// Accepts, shakes hands and relays what is ready; returns at once.
void http_front_poll();
// The descriptor that becomes readable when there is work here or for the library; -1 when not
// listening.
int http_front_watch_fd();
// Milliseconds until the next handshake deadline; -1 for none.
long long http_front_timeout_ms();
int http_front_port();
