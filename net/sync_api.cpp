/*
 * Sends requests to the sync server over HTTPS with libcurl. sync_transfer_open or
 * sync_transfer_probe builds a tSYNC_TRANSFER from the current server settings,
 * sync_transfer_perform leaves a result code and the reply text in it, and sync_transfer_close
 * turns those into a tSYNC_REPLY and frees it, so the steps must run in that order. The settings
 * are one process-wide object without a lock, which performing does not read. APICallEx runs the
 * three steps in one blocking call.
 */
#include "net/sync_api.h"

#include <curl/curl.h>
#include <gnutls/x509.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "frame/log.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "net/http_tls.h"

// libcurl keeps bare pointers into this object: the header list, the POST text, the error buffer,
// the reply string and the object itself for check_cancel. It must stay at one address until the
// transfer is over, so it is made on the heap and handed on by pointer.
struct tSYNC_TRANSFER {
  std::unique_ptr<CURL, void (*)(CURL*)> curl{nullptr, curl_easy_cleanup};
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers{nullptr, curl_slist_free_all};
  std::string url, body, reply, pin;
  char error[CURL_ERROR_SIZE] = {};
  CURLcode rc = CURLE_OK;
  bool probe = false;
  const std::atomic<bool>* cancel = nullptr;
};

namespace {

tSYNC_SERVER& server_state() {
  static tSYNC_SERVER server;
  return server;
}

// The data has no terminating NUL, so the length comes from size * count. Returning any other
// number would make libcurl fail the transfer with a write error.
size_t append_reply(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Called by libcurl at least once a second while a transfer runs; non-zero aborts it.
int check_cancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<const tSYNC_TRANSFER*>(user);
  return transfer->cancel && transfer->cancel->load() ? 1 : 0;
}

std::string base_url(const tSYNC_SERVER& server) {
  const bool v6 = server.host.find(':') != std::string::npos && server.host.front() != '[';
  return "https://" + (v6 ? "[" + server.host + "]" : server.host) + ":" + server.port;
}

tSYNC_TRANSFER* fail_open(const std::string& error) {
  log_linef("APICall error -- %s", error.c_str());
  return nullptr;
}

// Trust exactly the named certificate: it is the only authority, and its key is pinned, so the
// name the server is reached by (an address on the local network, say) need not be in it.
bool trust_certificate(tSYNC_TRANSFER* t, const std::string& cert_file) {
  // A file that cannot be read and one that yields no pin both end in false, before any option is
  // set.
  const auto pem = sys_read_file(cert_file);
  t->pin = pem ? http_tls_pin(*pem) : std::string();
  if (t->pin.empty()) return false;
  CURL* c = t->curl.get();
  curl_easy_setopt(c, CURLOPT_CAINFO, cert_file.c_str());
  // Drops libcurl's default directory of authorities, which would otherwise be accepted beside
  // cert_file.
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_PINNEDPUBLICKEY, t->pin.c_str());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  return true;
}

// The settings every transfer shares: the URL, HTTPS only, time-outs and the cancel check.
std::unique_ptr<tSYNC_TRANSFER> new_transfer(const std::string& url) {
  auto t = std::make_unique<tSYNC_TRANSFER>();
  // The handle comes first because the options below need it. libcurl's time-outs apply to one
  // curl_easy_perform, so a request repeated after a busy reply gets the full time again.
  t->curl.reset(curl_easy_init());
  if (!t->curl) return nullptr;
  const tSYNC_SERVER& server = server_state();
  t->url = url;
  CURL* c = t->curl.get();
  curl_easy_setopt(c, CURLOPT_URL, t->url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Keeps libcurl from using signals for time-outs, which matters because a transfer may run on
  // any thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, server.connect_timeout_s);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, server.timeout_s);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t->error);
  // The progress callback is off by default; without this line check_cancel would not be called.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, check_cancel);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, t.get());
  return t;
}

// Why a transfer failed, in a user's words.
std::string reason_of(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return "the server name could not be found";
    case CURLE_COULDNT_CONNECT: return "the server did not accept the connection";
    case CURLE_OPERATION_TIMEDOUT: return "the server did not answer in time";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CACERT_BADFILE: return "the server's certificate is not the one trusted for it";
    case CURLE_SSL_CONNECT_ERROR: return "no secure connection could be made with the server";
    case CURLE_ABORTED_BY_CALLBACK: return "cancelled";
    default: return std::string("the connection failed (") + curl_easy_strerror(rc) + ")";
  }
}

// The server's own words: the last line of a short text reply.
std::string server_words(const std::string& body) {
  // The cut comes first, so for a longer reply this is the last line within its first 400 bytes.
  // Line ends are then trimmed, or the last line would be empty: "Busy\nNote is open\r\n" gives
  // "Note is open".
  std::string text = body.substr(0, 400);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t line = text.find_last_of('\n');
  if (line != std::string::npos) text.erase(0, line + 1);
  // Tabs and other control characters become spaces. The cast matters where char is signed: the
  // bytes of UTF-8 letters would be negative there and be blanked too.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return text;
}

// A 503 gets here only when the attempts in sync_transfer_perform are used up. The server's words
// are added when there are any, except for 403, whose text is fixed.
std::string reason_of_status(long status, const std::string& body) {
  if (status == 403) return "the server refused the sync API key";
  const std::string words = server_words(body);
  if (status == 503) return "the server stayed busy" + (words.empty() ? std::string() : ": " + words);
  return text_format("the server answered with status %ld", status) + (words.empty() ? "" : ": " + words);
}

std::string peer_certificate(CURL* c) {
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CERTINFO, &info) != CURLE_OK || !info || info->num_of_certs < 1) return {};
  // Entry 0 is the server's own certificate, ahead of any issuers. Its fields are "name:value"
  // strings, and the PEM text follows the five characters of "Cert:". The list belongs to the
  // handle, so the text is returned as a copy.
  for (curl_slist* field = info->certinfo[0]; field; field = field->next)
    if (strncmp(field->data, "Cert:", 5) == 0) return field->data + 5;
  return {};
}

}  // namespace

// Affects transfers opened from now on; one already open keeps the URL and time-outs it was given.
void sync_set_server(const tSYNC_SERVER& server) { server_state() = server; }
const tSYNC_SERVER& sync_server() { return server_state(); }

tSYNC_TRANSFER* sync_transfer_open(const std::string& method, const std::string& path, const std::string* body) {
  log_line("APICallEx [[");
  log_linef("request: %s %s", method.c_str(), path.c_str());
  const tSYNC_SERVER& server = server_state();
  // Escaping keeps a character such as '&' or '#' in the key from ending the parameter. The key is
  // joined with "?" or "&" depending on whether the path already has a query: "/a?x=1" becomes
  // "/a?x=1&key=...".
  char* escaped = curl_escape(server.key.data(), static_cast<int>(server.key.size()));
  if (!escaped) return fail_open("no HTTP client");
  auto t = new_transfer(base_url(server) + path + (path.find('?') == std::string::npos ? "?key=" : "&key=") + escaped);
  curl_free(escaped);
  if (!t) return fail_open("no HTTP client");
  // "Expect:" without a value removes the header libcurl may add to larger POSTs, which would make
  // it wait for the server's go-ahead before sending the body.
  for (const char* h : {"Content-Type: application/json; charset=utf-8", "Accept: application/json", "Expect:"}) {
    curl_slist* longer = curl_slist_append(t->headers.get(), h);
    if (!longer) return fail_open("no HTTP client");
    // Appending to a list that has entries returns the same head. Without the release, reset would
    // free the very list it is about to hold.
    t->headers.release();
    t->headers.reset(longer);
  }
  CURL* c = t->curl.get();
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, t->headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_reply);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t->reply);
  if (body) {
    // libcurl does not copy POSTFIELDS, so the text is kept in the transfer and the caller's
    // string may go once this returns. The explicit size lets the body contain NUL bytes.
    t->body = *body;
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, t->body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
  }
  // libcurl already sends POST when a body is set and GET when not. Only other pairings, such as
  // PUT with a body or DELETE without one, need the method named.
  if (method != (body ? "POST" : "GET")) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (!server.cert_file.empty() && !trust_certificate(t.get(), server.cert_file))
    return fail_open("cannot use the server certificate " + server.cert_file);
  // The caller owns the transfer from here and gives it back through sync_transfer_close.
  return t.release();
}

tSYNC_TRANSFER* sync_transfer_probe() {
  log_line("Reading the sync server's certificate");
  auto t = new_transfer(base_url(server_state()) + "/");
  if (!t) return fail_open("no HTTP client");
  t->probe = true;
  CURL* c = t->curl.get();
  // Stops after the TLS handshake, so there is no HTTP status or body to look at; `probe` makes
  // the later steps skip both.
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  // Must be set before performing, or peer_certificate finds nothing recorded.
  curl_easy_setopt(c, CURLOPT_CERTINFO, 1L);
  // With verification on, a self-signed certificate would end the handshake as a failure before it
  // could be shown.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  return t.release();
}

namespace {

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// Waits as long as a "busy" reply asked (1 to SYNC_BUSY_WAIT_MAX_S seconds); false when cancelled.
bool wait_after_busy(CURL* c, const std::atomic<bool>* cancel) {
  curl_off_t asked = 0;
  curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &asked);
  // A reply that names no time leaves 0 and so waits 1 second; one that asks for 30 waits 10. The
  // wait goes in steps of 100 ms so that a cancel is noticed soon.
  const long long ms = 1000LL * std::clamp<curl_off_t>(asked, 1, SYNC_BUSY_WAIT_MAX_S);
  for (long long waited = 0; waited < ms; waited += 100) {
    if (cancelled(cancel)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return !cancelled(cancel);
}

}  // namespace

// A server that answers "busy" (HTTP 503: a dialog there has the note open, or too many
// connections) is asked again after the time it names, up to SYNC_BUSY_ATTEMPTS times.
void sync_transfer_perform(tSYNC_TRANSFER* transfer, const std::atomic<bool>* cancel) {
  transfer->cancel = cancel;
  CURL* c = transfer->curl.get();
  for (int attempt = 1;; ++attempt) {
    // append_reply only adds, so the text of an earlier busy reply would otherwise stand before
    // the real one.
    transfer->reply.clear();
    transfer->rc = curl_easy_perform(c);
    long status = 0;
    if (transfer->rc != CURLE_OK || transfer->probe) return;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // With 30 attempts there are at most 29 waits; a 503 on the last one stays as the result and
    // is reported on closing.
    if (status != 503 || attempt >= SYNC_BUSY_ATTEMPTS) return;
    if (!wait_after_busy(c, cancel)) {
      // Gives a cancel during the wait the same result as one that check_cancel makes in
      // mid-transfer.
      transfer->rc = CURLE_ABORTED_BY_CALLBACK;
      return;
    }
  }
}

tSYNC_REPLY sync_transfer_close(tSYNC_TRANSFER* transfer) {
  // Takes ownership, so the pointer is invalid after the call on every path out.
  std::unique_ptr<tSYNC_TRANSFER> t(transfer);
  tSYNC_REPLY reply;
  if (t->rc != CURLE_OK) {
    // The log gets libcurl's detailed text when it left one, while the user gets the plain wording
    // of reason_of.
    log_linef("APICall error -- %s", t->error[0] ? t->error : curl_easy_strerror(t->rc));
    reply.reason = reason_of(t->rc);
    reply.cancelled = t->rc == CURLE_ABORTED_BY_CALLBACK;
    return reply;
  }
  // A probe that worked sets an empty body, because callers tell success by whether `body` holds a
  // value.
  if (t->probe) {
    reply.cert_pem = peer_certificate(t->curl.get());
    if (reply.cert_pem.empty()) reply.reason = "the server presented no certificate";
    else reply.body = std::string();
    return reply;
  }
  long status = 0;
  curl_easy_getinfo(t->curl.get(), CURLINFO_RESPONSE_CODE, &status);
  log_linef("Response Status: %d", static_cast<int>(status));
  reply.status = status;
  log_linef("Response Body: %zu bytes", t->reply.size());  // note texts and listings stay out of the log
  // Redirects are not followed, as libcurl does so only on request; a 3xx reply is handed back
  // with its own body as a success.
  if (status < 200 || status >= 400) {
    log_linef("APICall error -- HTTP status %ld", status);
    reply.reason = reason_of_status(status, t->reply);
    return reply;
  }
  log_line("]] APICallEx");
  reply.body = std::move(t->reply);
  return reply;
}

std::string sync_cert_fingerprint(const std::string& pem) {
  gnutls_x509_crt_t crt = nullptr;
  if (gnutls_x509_crt_init(&crt) < 0) return {};
  // Declared only after the init worked, so the certificate is released on each return below.
  std::unique_ptr<gnutls_x509_crt_int, void (*)(gnutls_x509_crt_t)> owner(crt, gnutls_x509_crt_deinit);
  const gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                            static_cast<unsigned>(pem.size())};
  if (gnutls_x509_crt_import(crt, &data, GNUTLS_X509_FMT_PEM) < 0) return {};
  unsigned char digest[32];
  size_t size = sizeof digest;
  if (gnutls_x509_crt_get_fingerprint(crt, GNUTLS_DIG_SHA256, digest, &size) < 0) return {};
  std::string text;
  // The colon goes before each pair but the first: bytes 0A and FF give "0A:FF".
  for (size_t i = 0; i < size; ++i) text += text_format(i ? ":%02X" : "%02X", digest[i]);
  return text;
}

// Blocks until the reply is in, busy waits included, and cannot be cancelled because no flag is
// passed.
std::optional<std::string> APICallEx(const std::string& method, const std::string& path, const std::string* body) {
  tSYNC_TRANSFER* t = sync_transfer_open(method, path, body);
  if (!t) return std::nullopt;
  sync_transfer_perform(t, nullptr);
  return sync_transfer_close(t).body;
}

std::optional<std::string> APICall(const std::string& path) {
  log_line("APICall");
  return APICallEx("GET", path, nullptr);
}
