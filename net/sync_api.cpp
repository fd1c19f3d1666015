#include "net/sync_api.h"

#include <curl/curl.h>

#include <memory>

#include "frame/log.h"
#include "frame/sys.h"
#include "net/http_tls.h"

namespace {

tSYNC_SERVER& server_state() {
  static tSYNC_SERVER server;
  return server;
}

size_t append_reply(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::string base_url(const tSYNC_SERVER& server) {
  const bool v6 = server.host.find(':') != std::string::npos && server.host.front() != '[';
  return "https://" + (v6 ? "[" + server.host + "]" : server.host) + ":" + server.port;
}

std::optional<std::string> fail(const char* error) {
  log_linef("APICall error -- %s", error);
  return std::nullopt;
}

// Trust exactly the named certificate: it is the only authority, and its key is pinned, so the
// name the server is reached by (an address on the local network, say) need not be in it.
bool trust_certificate(CURL* curl, const std::string& cert_file) {
  const auto pem = sys_read_file(cert_file);
  const std::string pin = pem ? http_tls_pin(*pem) : std::string();
  if (pin.empty()) return false;
  curl_easy_setopt(curl, CURLOPT_CAINFO, cert_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, pin.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  return true;
}

}  // namespace

void sync_set_server(const tSYNC_SERVER& server) { server_state() = server; }
const tSYNC_SERVER& sync_server() { return server_state(); }

std::optional<std::string> APICallEx(const std::string& method, const std::string& path, const std::string* body) {
  log_line("APICallEx [[");
  log_linef("request: %s %s", method.c_str(), path.c_str());
  const tSYNC_SERVER& server = server_state();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("no HTTP client");
  char* escaped = curl_easy_escape(curl.get(), server.key.data(), static_cast<int>(server.key.size()));
  if (!escaped) return fail("no HTTP client");
  const std::string url = base_url(server) + path + "?key=" + escaped;
  curl_free(escaped);

  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
  for (const char* h : {"Content-Type: application/json; charset=utf-8", "Accept: application/json", "Expect:"}) {
    curl_slist* longer = curl_slist_append(headers.get(), h);
    if (!longer) return fail("no HTTP client");
    headers.release();
    headers.reset(longer);
  }
  std::string reply;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, server.connect_timeout_s);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, server.timeout_s);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_reply);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  if (body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  if (method != (body ? "POST" : "GET")) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (!server.cert_file.empty() && !trust_certificate(c, server.cert_file))
    return fail(("cannot use the server certificate " + server.cert_file).c_str());

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) return fail(error[0] ? error : curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  log_linef("Response Status: %d", static_cast<int>(status));
  log_linef("Response Body: %zu bytes", reply.size());  // note texts and listings stay out of the log
  if (status < 200 || status >= 400) {
    log_linef("APICall error -- HTTP status %ld", status);
    return std::nullopt;
  }
  log_line("]] APICallEx");
  return reply;
}

std::optional<std::string> APICall(const std::string& path) {
  log_line("APICall");
  return APICallEx("GET", path, nullptr);
}
