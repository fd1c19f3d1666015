// The sync client's requests to another instance's web API: HTTPS only, the server's certificate
// verified, time-outs, and any reply other than 2xx/3xx reported as a failure.
#pragma once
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

// One request: method, path, optional body; the reply's body, or nullopt (logged) on failure.
std::optional<std::string> APICallEx(const std::string& method, const std::string& path, const std::string* body);
// A GET of the path.
std::optional<std::string> APICall(const std::string& path);
