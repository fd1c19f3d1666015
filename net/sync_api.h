// The sync client's requests to another instance's web API: HTTPS only, the server's certificate
// verified, time-outs, and any reply other than 2xx/3xx reported as a failure.
// A request is opened and closed on the thread that owns the store (both write the log); performing
// it touches nothing else, so it may run on any thread and be cancelled from another one.
#pragma once
#include <atomic>
#include <optional>
#include <string>

struct tSYNC_SERVER {
  std::string host;       // "sync_server_name": a host name or address
  std::string port;       // "sync_server_port": decimal text
  std::string key;        // "sync_api_key": the server's API key
  std::string cert_file;  // "sync_server_cert": the server's own certificate to trust (self-signed
                          // servers); empty: the system's certificate authorities
  long connect_timeout_s = 10;
  long timeout_s = 60;
};

// The server the requests go to; sync_run sets it from the preferences.
void sync_set_server(const tSYNC_SERVER& server);
const tSYNC_SERVER& sync_server();

// What came back: the body of a successful reply, or why there was none in a user's words.
struct tSYNC_REPLY {
  std::optional<std::string> body;
  std::string reason;       // empty on success
  bool cancelled = false;   // stopped by the cancel flag
  long status = 0;          // the HTTP status of a reply that came
  std::string cert_pem;     // a probe's result: the certificate the server presented
};

struct tSYNC_TRANSFER;

// A "busy" reply (HTTP 503) is asked again this many times in all, each after the wait it names
// (at most SYNC_BUSY_WAIT_MAX_S seconds).
constexpr int SYNC_BUSY_ATTEMPTS = 30;
constexpr long SYNC_BUSY_WAIT_MAX_S = 10;

// A request to the current server, ready to perform; nullptr (logged) when it cannot be set up.
tSYNC_TRANSFER* sync_transfer_open(const std::string& method, const std::string& path, const std::string* body);
// A connection that only shakes hands with the server to read its certificate, trusting nothing
// and sending nothing (no key): the first step of trusting a self-signed server.
tSYNC_TRANSFER* sync_transfer_probe();
// Performs the transfer; a set cancel flag stops it within about a second.
void sync_transfer_perform(tSYNC_TRANSFER* transfer, const std::atomic<bool>* cancel);
// The reply (logged), and the transfer released.
tSYNC_REPLY sync_transfer_close(tSYNC_TRANSFER* transfer);

// The SHA-256 fingerprint of a PEM certificate as colon-separated hex pairs; empty when it does
// not parse.
std::string sync_cert_fingerprint(const std::string& pem);

// One request: method, path, optional body; the reply's body, or nullopt (logged) on failure.
std::optional<std::string> APICallEx(const std::string& method, const std::string& path, const std::string* body);
// A GET of the path.
std::optional<std::string> APICall(const std::string& path);
