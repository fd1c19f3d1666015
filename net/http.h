// The local web server: one listener on the URL of the preference "api_port", driven from the GUI
// thread without ever blocking it. The program watches http_watch_fd() for readability and re-arms a
// single-shot timer with http_timeout_ms(); both call http_poll(), which runs the server's pending work
// and returns at once. Requests are handled inside http_poll on the calling thread.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/http_slots.h"

// Limits of the listener (the connection limits and the request deadline are in http_slots.h). The
// idle time-out covers a reply that the client does not take.
constexpr unsigned HTTP_IDLE_TIMEOUT_S = 30;
// One turn of the server (http_poll) starts no new request once it has answered one and this long
// has passed; the rest wait for the next turn, which http_timeout_ms asks for at once.
constexpr long long HTTP_TURN_BUDGET_MS = 20;
constexpr size_t HTTP_MAX_HEADER_BYTES = 64 * 1024;
constexpr size_t HTTP_MAX_BODY_BYTES = 4 * 1024 * 1024;
// What a client is asked to wait (Retry-After, seconds) when the server cannot take its request
// now: a push while a save is under way or the note is open in a dialog, a connection over the
// limits.
constexpr unsigned HTTP_BUSY_RETRY_S = 2;

// What the listener is started with; http_init fills it from the preferences and the program folder.
struct tHTTP_OPTIONS {
  std::string url;            // "https://0.0.0.0:9901", "http://127.0.0.1:0" ...
  std::string document_root;  // the "web" folder of static files
  std::string cert_pem;       // certificate and private key (PEM), needed for https only
  std::string key_pem;
  std::string api_key;
  long long request_ms = HTTP_REQUEST_DEADLINE_S * 1000LL;  // time a request has to arrive in full
  long long handshake_ms = HTTP_HANDSHAKE_DEADLINE_S * 1000LL;  // https: time to begin the first request
  long long turn_ms = HTTP_TURN_BUDGET_MS;  // work of one turn of the server (see http_poll)
};

// One request as the routes see it: the decoded path, the query variables in order, the body.
struct tHTTP_REQUEST {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> vars;
  std::string body;
};

struct tHTTP_REPLY {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};


// Start-up: derives the key, finds or makes the certificate and starts listening. Never fails start-up.
void http_init();
// Starts listening with the given options (http_init and tests); 1 when listening.
int http_start(const tHTTP_OPTIONS& options);
// Runs the server's pending work without waiting (at most about HTTP_TURN_BUDGET_MS of it, plus the
// request under way); 1 when listening, 0 otherwise. It serves inside the event loop of a modal box
// or dialog as well (what a push may not do then, its route answers as busy), but does nothing when
// called from inside itself. No request shows a box: what would be one is logged and handed to the
// notice hook.
int http_poll();
// The number of items saved by pushes since the last call; resets it to 0.
int http_take_push_count();
// Shutdown: closes the listener and every connection.
void http_stop();

// For the program's event loop: the descriptor to watch for readability (-1 when there is none),
// and the milliseconds until http_poll must run even without network events (-1: no deadline).
int http_watch_fd();
long long http_timeout_ms();
int http_bound_port();  // the port actually listened on (0 when not listening)

// The API key clients must send as the query variable "key" (empty before http_init).
const std::string& http_api_key();

// Notices about refused requests. They are shown after the request was answered, never from inside
// request handling; the default only logs them. The program installs its status-bar notice here.
using tHTTP_NOTICE_HOOK = std::function<void(const std::string& title, const std::string& text)>;
void http_set_notice_hook(tHTTP_NOTICE_HOOK hook);

// Counters of refused API requests during this run (read by tests and diagnostics).
int http_missing_key_count();
int http_invalid_key_count();

// A query variable as the routes read it: the first one of that name, empty when absent or when its
// value is longer than 254 bytes.
std::string http_get_var(const tHTTP_REQUEST& request, const std::string& name);
// Raises the count that http_take_push_count hands to the window.
void http_count_push();
// A text from a request made fit for the log: the API key masked, control characters escaped.
std::string http_log_value(const std::string& text);
