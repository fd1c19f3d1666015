// The web server over loopback: key checks and notices, static files, limits, TLS, start-up.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include "frame/config.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "net/http.h"
#include "net/http_key.h"
#include "net/http_static.h"
#include "net/http_tls.h"
#include "http_fixture.h"
#include "net_support.h"
#include "support/test_env.h"

using namespace qh_test;
namespace fs = std::filesystem;


// ---- API key ----

TEST(HttpKey, DigestIsStretchedWithoutZeroBytes) {
  const std::string a = http_key_digest("seed#Jan  1 202400:00:00", 128);
  ASSERT_EQ(a.size(), 128u);
  // http_key_from_digest stops at the first zero byte, so a zero in the digest would shorten the
  // key.
  EXPECT_EQ(a.find('\0'), std::string::npos);
  EXPECT_EQ(a, http_key_digest("seed#Jan  1 202400:00:00", 128));
  EXPECT_NE(a, http_key_digest("seed#Jan  1 202400:00:01", 128));
  // The length asked for is met even from a single character of input.
  EXPECT_EQ(http_key_digest("x", 300).size(), 300u);
}

TEST(HttpKey, MaterialStopsAtFirstZeroAndFallsBackToSeed) {
  const std::string seed(82, 'a');
  // A digest starting with zero: the key is the seed's base64 with both line feeds turned to '*'.
  const std::string from_seed = http_key_from_digest(seed, std::string("\0\x01\x02", 3));
  // 82 bytes make 28 base64 groups, 112 characters. A line feed after the 72nd character and one
  // at the end bring that to 114, which puts the first '*' at index 72.
  EXPECT_EQ(from_seed.size(), 114u);
  EXPECT_EQ(from_seed[72], '*');
  EXPECT_EQ(from_seed.back(), '*');
  // Three 'a' bytes encode as "YWFh", which shows that the seed was encoded and not the digest.
  EXPECT_EQ(from_seed.substr(0, 4), "YWFh");
  // Bytes after the first zero do not count; '+', '/' and '=' become '*'.
  EXPECT_EQ(http_key_from_digest(seed, std::string("\xfb\xff\0zz", 5)), "**8**");
}

TEST(HttpKey, DerivedKeyIsLongAndUrlSafe) {
  const std::string key = http_key_derive("seed");
  // This is the length a 128-byte digest gives: 43 base64 groups are 172 characters, plus line
  // feeds after 72, after 144 and at the end.
  EXPECT_EQ(key.size(), 175u);
  EXPECT_TRUE(std::regex_match(key, std::regex("[A-Za-z0-9*]+")));
  EXPECT_EQ(key, http_key_derive("seed"));
  EXPECT_NE(key, http_key_derive("seeD"));
}

TEST(HttpKey, EqualityIsExact) {
  EXPECT_TRUE(http_key_equal("abc", "abc"));
  EXPECT_FALSE(http_key_equal("abc", "ABC"));
  // A shared prefix is not enough; the lengths must agree too.
  EXPECT_FALSE(http_key_equal("abc", "abcd"));
  EXPECT_FALSE(http_key_equal("", "a"));
  EXPECT_TRUE(http_key_equal("", ""));
}

TEST(HttpKey, EmptySeedGetsRandomSeedStoredOnce) {
  TempAppData data;
  tCONFIG* cfg = config_new();
  cfg->app_filename = data.path("main.cfg");
  prefs_set(cfg);
  // The empty seed is what triggers the making of a new one. The config has a file name by now, so
  // the seed can be saved.
  config_set_str(cfg, "prefs", "api_key_seed", "");
  const std::string seed = http_key_seed();
  EXPECT_EQ(seed.size(), HTTP_KEY_SEED_CHARS);
  EXPECT_TRUE(std::regex_match(seed, std::regex("[A-Za-z0-9]+")));
  EXPECT_EQ(http_key_seed(), seed);
  // Reading the file shows that the seed was written to disk and not just kept in memory.
  EXPECT_NE(read_all(data.path("main.cfg")).find("api_key_seed=" + seed), std::string::npos);
  tCONFIG* other = config_new();
  prefs_set(other);
  EXPECT_NE(http_key_seed(), seed);  // a fresh installation gets its own seed
  // The preferences must let go of the config before it is freed, or they would point at freed
  // memory.
  prefs_set(nullptr);
  config_free(cfg);
  config_free(other);
}

// ---- key checks, notices, log ----

TEST_F(HttpServer, KeyChecks) {
  const std::string key = std::string("key=") + TEST_KEY;
  // The rows show that the key may stand anywhere in the query, that its case counts, and that an
  // empty key is refused like a wrong one. "/files/api/x" needs a key although "/api/" is not at
  // its start. With a good key an unknown path gives 404, so the key is judged before the path.
  struct Case {
    std::string path;
    long status;
    std::string body;
  } cases[] = {
      {"/api/test-connect", 403, "Invalid API key."},
      {"/api/test-connect?foo=1", 403, "Invalid API key."},
      {"/api/test-connect?key=abc123*xyz", 403, "Invalid API key."},
      {"/api/test-connect?key=", 403, "Invalid API key."},
      {"/api/test-connect?" + key, 200, "OK!"},
      {"/api/test-connect?foo=1&" + key, 200, "OK!"},
      {"/files/api/x", 403, "Invalid API key."},
      {"/api/nothing-here?" + key, 404, "Sorry, page not found."},
  };
  for (const auto& c : cases) {
    const HttpResult r = get(c.path);
    EXPECT_EQ(r.code, CURLE_OK) << c.path;
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
  // Totals over the whole table: the five 403 rows split into 2 and 3, and the other rows add
  // nothing. A new refused row changes one of these numbers.
  EXPECT_EQ(http_missing_key_count(), 2);
  EXPECT_EQ(http_invalid_key_count(), 3);
}

TEST_F(HttpServer, FaviconIsNotAnswered) {
  const HttpResult r = get("/favicon.ico");
  // libcurl reports this when the connection closes without a single byte of reply, so not even an
  // error page was sent.
  EXPECT_EQ(r.code, CURLE_GOT_NOTHING);
  EXPECT_EQ(read_all(data.path("quillqx.log")).find("API request"), std::string::npos);
}

TEST_F(HttpServer, RequestBodyIsLimited) {
  HttpCall call{local_url("/api/push?key=" + std::string(TEST_KEY))};
  // One byte over the limit, the smallest body that must be refused.
  call.body.assign(HTTP_MAX_BODY_BYTES + 1, 'x');
  call.has_body = true;
  EXPECT_EQ(serve_call(call).status, 413);
  // The same without a length announced up front.
  call.headers = {"Transfer-Encoding: chunked"};
  // With this header libcurl sends no Content-Length, so the excess shows only by counting bytes
  // as they arrive.
  EXPECT_EQ(serve_call(call).status, 413);
}

TEST_F(HttpServer, HeadersAreLimited) {
  HttpCall call{local_url("/index.html")};
  // The value alone fills the limit, so the header's name and the other headers push the total
  // over it.
  call.headers = {"X-Big: " + std::string(HTTP_MAX_HEADER_BYTES, 'h')};
  const HttpResult r = serve_call(call);
  // Either outcome will do: an error status, or a connection that breaks off before a reply is
  // read.
  EXPECT_TRUE(r.status >= 400 || r.code != CURLE_OK) << r.status;
}

// ---- static files ----

TEST_F(HttpServer, StaticFilesStayInsideTheWebFolder) {
  // A null body means that only the status and the absence of "SECRET" are checked. The fixture
  // puts secret.txt directly above the web folder, so "/../secret.txt" names a real file and its
  // 404 is a refusal, not a miss. The "/link/" row has no ".." at all: it leaves the folder
  // through a symbolic link, which a check of the path's text alone would let through.
  struct Case {
    const char* path;
    long status;
    const char* body;
  } cases[] = {
      {"/", 200, "<p>home</p>"},
      {"/index.html", 200, "<p>home</p>"},
      {"/sub/", 200, "<p>sub</p>"},
      {"/sub", 200, "<p>sub</p>"},
      {"/./app.js", 200, "let x = 1;"},
      {"/../secret.txt", 404, nullptr},
      {"/%2e%2e/secret.txt", 404, nullptr},
      {"/..%2fsecret.txt", 404, nullptr},
      {"/sub/../../secret.txt", 404, nullptr},
      {"/%2E%2E%2Fsecret.txt", 404, nullptr},
      {"/..%5csecret.txt", 404, nullptr},
      {"//etc/passwd", 404, nullptr},
      {"/link/secret.txt", 404, nullptr},
      {"/missing.html", 404, nullptr},
  };
  for (const auto& c : cases) {
    const HttpResult r = get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.body) {
      EXPECT_EQ(r.body, c.body) << c.path;
    }
    // Checked for each row whatever its status, so an error page that carried the file's content
    // would fail as well.
    EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << c.path;
  }
}

TEST(HttpStatic, ResolveRefusesEscapes) {
  TempAppData data;
  write_all(data.root() + "/web/a.css", "x");
  const std::string web = data.root() + "/web";
  EXPECT_TRUE(http_static_resolve(web, "/a.css"));
  // Two of these would end at the existing a.css once the ".." is worked out, and are still
  // refused: a ".." is not accepted even when it leads back inside. A path must also begin with a
  // slash and hold no backslash.
  for (const char* path : {"a.css", "/../web/a.css", "/x/../a.css", "/a\\b"})
    EXPECT_FALSE(http_static_resolve(web, path)) << path;
  // The length of 8 keeps the zero byte and the 'x' in the string. Code that treated it as a C
  // string would see "/a.css" and find the file.
  EXPECT_FALSE(http_static_resolve(web, std::string("/a.css\0x", 8)));
  EXPECT_STREQ(http_static_mime("a.CSS"), "text/css; charset=utf-8");
  // The dot belongs to the folder's name, so it must not be taken for the start of an extension.
  EXPECT_STREQ(http_static_mime("dir.d/noext"), "application/octet-stream");
}

// ---- listening ----

TEST_F(HttpServer, PollNeverWaitsAndIdleConnectionsHaveADeadline) {
  EXPECT_GE(http_watch_fd(), 0);
  const auto began = std::chrono::steady_clock::now();
  // A hundred calls must fit in 200 ms, so a poll that waited even 2 ms each time would fail.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(http_poll(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(200));
  EXPECT_EQ(http_timeout_ms(), -1) << "nothing to time out while no one is connected";
  // A client that connects and says nothing is given the idle time-out.
  const int idle = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(http_bound_port()));
  // The kernel completes the connection from the listen queue, so this returns although nothing
  // polls the server at that moment.
  ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The server notices the connection only while it is polled. This gives it up to 50 rounds of at
  // most 10 ms and stops as soon as a time-out is reported.
  for (int i = 0; i < 50 && http_timeout_ms() < 0; ++i) {
    pollfd p{http_watch_fd(), POLLIN, 0};
    ::poll(&p, 1, 10);
    http_poll();
  }
  EXPECT_GT(http_timeout_ms(), 0);
  EXPECT_LE(http_timeout_ms(), HTTP_IDLE_TIMEOUT_S * 1000LL);
  close(idle);
  // A client that came and went in silence must not keep the server from answering the next one.
  EXPECT_EQ(get("/index.html").status, 200);
}

TEST(HttpListen, BadUrlsAndBusyPortsFailWithoutServer) {
  TempAppData data;
  tHTTP_OPTIONS options;
  options.api_key = TEST_KEY;
  // Among these are a missing scheme, a scheme that is not http, a port above 65535 and a bracket
  // that is never closed.
  for (const char* url : {"9901", "ftp://127.0.0.1:1", "http://example.org:80", "http://127.0.0.1:99999",
                          "http://[::1:1"}) {
    options.url = url;
    EXPECT_EQ(http_start(options), 0) << url;
    // A failed start must leave nothing behind: the poll reports 0 and there is no descriptor to
    // watch.
    EXPECT_EQ(http_poll(), 0);
    EXPECT_EQ(http_watch_fd(), -1);
  }
  // A port another socket holds.
  int port = 0;
  // This socket has to stay open until http_start has been tried, since it is what makes the port
  // busy.
  const int other = listen_loopback(&port);
  ASSERT_GE(other, 0);
  options.url = "http://127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(http_start(options), 0);
  EXPECT_EQ(http_poll(), 0);
  close(other);
}

TEST(HttpListen, IPv6Loopback) {
  TempAppData data;
  tHTTP_OPTIONS options;
  options.url = "http://[::1]:0";
  options.api_key = TEST_KEY;
  if (!http_start(options)) GTEST_SKIP() << "no IPv6 loopback here";
  // The URL is put together by hand because local_url writes 127.0.0.1. An IPv6 address needs its
  // brackets to keep its colons apart from the port's.
  const HttpResult r = serve_call({"http://[::1]:" + std::to_string(http_bound_port()) +
                                   "/api/test-connect?key=" + TEST_KEY});
  EXPECT_EQ(r.status, 200);
  http_stop();
}

// ---- TLS ----

TEST(HttpTls, SelfSignedPairIsMadeOnceWithPrivateKey) {
  TempAppData data;
  std::string crt, key;
  ASSERT_EQ(http_tls_pair(crt, key), 1);
  struct stat st {};
  ASSERT_EQ(stat(data.path("qh.key").c_str(), &st), 0);
  // The mask drops the file type bits. What is left must let the owner alone read and write the
  // private key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_all(data.path("qh.crt")), crt);
  std::string crt2, key2;
  // The second call must load the stored files; making a new pair would give different text.
  ASSERT_EQ(http_tls_pair(crt2, key2), 1);
  EXPECT_EQ(crt2, crt);
  EXPECT_EQ(key2, key);
  EXPECT_EQ(http_tls_pair_valid(crt, key), 1);
  std::string other_crt, other_key;
  ASSERT_EQ(http_tls_make_self_signed(other_crt, other_key), 1);
  // Both halves are well formed but belong to different pairs, so the check has to match the key
  // to the certificate.
  EXPECT_EQ(http_tls_pair_valid(crt, other_key), 0);
  // Finding the prefix at position 0 means the text starts with it; this is the form libcurl takes
  // for a pinned public key.
  EXPECT_EQ(http_tls_pin(crt).rfind("sha256//", 0), 0u);
  EXPECT_NE(http_tls_pin(crt), http_tls_pin(other_crt));
  // A damaged pair is replaced by a new one.
  write_all(data.path("qh.key"), "garbage");
  ASSERT_EQ(http_tls_pair(crt2, key2), 1);
  EXPECT_NE(key2, key);
  EXPECT_EQ(http_tls_pair_valid(crt2, key2), 1);
}

TEST(HttpTls, HttpsServerIsVerifiedWithItsCertificate) {
  TempAppData data;
  log_open();
  const tHTTP_OPTIONS options = tls_options();
  ASSERT_EQ(http_start(options), 1);
  HttpCall call{local_url("/api/test-connect?key=" + std::string(TEST_KEY), true)};
  // A self-signed certificate is its own issuer, so naming it as the trusted file is enough for
  // the client to verify the server.
  call.cainfo = data.path("qh.crt");
  HttpResult r = serve_call(call);
  EXPECT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
  EXPECT_EQ(r.body, "OK!");
  // Without trusting the certificate the client refuses the server.
  call.cainfo.clear();
  r = serve_call(call);
  // Verification is still on, so the refusal comes from the missing trust and not from another
  // setting.
  EXPECT_EQ(r.code, CURLE_PEER_FAILED_VERIFICATION);
  // A plain request to the TLS port gets no answer.
  r = serve_call({local_url("/api/test-connect")});
  EXPECT_NE(r.status, 200);
  http_stop();
}

namespace {

// The names are filled in only after a successful handshake and stay empty otherwise.
struct TlsResult {
  bool ok = false;
  std::string version, cipher, kx;
};

// One TLS handshake with a client restricted by a GnuTLS priority string.
TlsResult tls_handshake(int port, const std::string& priority) {
  TlsResult result;
  const int fd = connect_from("127.0.0.1", port);
  if (fd < 0) return result;
  gnutls_session_t session = nullptr;
  gnutls_certificate_credentials_t cred = nullptr;
  gnutls_init(&session, GNUTLS_CLIENT);
  gnutls_certificate_allocate_credentials(&cred);
  gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, cred);
  const bool set = gnutls_priority_set_direct(session, priority.c_str(), nullptr) >= 0;
  gnutls_transport_set_int(session, fd);
  // Keeps a silent server from blocking this thread, which drive_while would then wait for in its
  // join.
  gnutls_handshake_set_timeout(session, 5000);
  // Starts as a non-fatal error so that the loop runs at least once; later non-fatal results are
  // retried in the same way. A priority string GnuTLS rejects skips the handshake and leaves ok
  // false.
  int rc = set ? GNUTLS_E_AGAIN : GNUTLS_E_INVALID_REQUEST;
  while (set && rc < 0 && !gnutls_error_is_fatal(rc)) rc = gnutls_handshake(session);
  if (rc >= 0) {
    result.ok = true;
    result.version = gnutls_protocol_get_name(gnutls_protocol_get_version(session));
    result.cipher = gnutls_cipher_get_name(gnutls_cipher_get(session));
    // The name can be null, and a std::string must not be assigned from null.
    result.kx = gnutls_kx_get_name(gnutls_kx_get(session)) ? gnutls_kx_get_name(gnutls_kx_get(session)) : "";
    // This waits for the server's closing message too, so the server must still be polled at this
    // point.
    gnutls_bye(session, GNUTLS_SHUT_RDWR);
  }
  // The session refers to the credentials, so it goes first.
  gnutls_deinit(session);
  gnutls_certificate_free_credentials(cred);
  close(fd);
  return result;
}

// Owns the parsed certificate and frees it at the end of its scope. A copy would free the same
// handle twice, so it must stay in one place. A parse error is recorded with ADD_FAILURE because
// the ASSERT macros return from the function, which a constructor does not allow.
struct Crt {
  gnutls_x509_crt_t crt = nullptr;
  explicit Crt(const std::string& pem) {
    gnutls_x509_crt_init(&crt);
    gnutls_datum_t in{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())), static_cast<unsigned>(pem.size())};
    if (gnutls_x509_crt_import(crt, &in, GNUTLS_X509_FMT_PEM) < 0) ADD_FAILURE() << "certificate does not parse";
  }
  ~Crt() { gnutls_x509_crt_deinit(crt); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // GnuTLS gives no count, so the index grows until the call returns a negative code.
    for (unsigned i = 0;; ++i) {
      char buf[256];
      size_t size = sizeof buf;
      const int type = gnutls_x509_crt_get_subject_alt_name(crt, i, buf, &size, nullptr);
      if (type < 0) break;
      if (type == GNUTLS_SAN_DNSNAME) out.emplace_back(buf, size);
      if (type == GNUTLS_SAN_IPADDRESS) {
        char text[INET6_ADDRSTRLEN];
        inet_ntop(size == 4 ? AF_INET : AF_INET6, buf, text, sizeof text);
        out.emplace_back(text);
      }
    }
    return out;
  }
};

// A certificate authority's pair, as self-signed certificates were once made.
void make_ca_pair(std::string& crt_pem, std::string& key_pem) {
  gnutls_x509_privkey_t key = nullptr;
  gnutls_x509_crt_t crt = nullptr;
  gnutls_x509_privkey_init(&key);
  gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
  gnutls_x509_crt_init(&crt);
  const unsigned char serial[] = {1};
  gnutls_x509_crt_set_version(crt, 3);
  gnutls_x509_crt_set_serial(crt, serial, 1);
  // Set a minute back so that the certificate is already valid when it is first used.
  gnutls_x509_crt_set_activation_time(crt, time(nullptr) - 60);
  gnutls_x509_crt_set_expiration_time(crt, time(nullptr) + 3650LL * 86400);
  gnutls_x509_crt_set_key(crt, key);
  // The 1 marks the certificate as an authority, the property http_tls_is_ca is tested on; the 0
  // allows no further authorities below it.
  gnutls_x509_crt_set_basic_constraints(crt, 1, 0);
  gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE | GNUTLS_KEY_KEY_CERT_SIGN);
  // Subject and issuer are the same certificate, which makes it self-signed. Signing comes last
  // because the signature covers all the fields set above.
  gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0);
  gnutls_datum_t c{}, k{};
  gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &c);
  gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &k);
  crt_pem.assign(reinterpret_cast<char*>(c.data), c.size);
  key_pem.assign(reinterpret_cast<char*>(k.data), k.size);
  // The export calls allocate these buffers, so they are released here once the strings hold
  // copies.
  gnutls_free(c.data);
  gnutls_free(k.data);
  gnutls_x509_crt_deinit(crt);
  gnutls_x509_privkey_deinit(key);
}

}  // namespace

TEST(HttpTls, OnlyTls12And13WithForwardSecretAeadSuites) {
  TempAppData data;
  log_open();
  const tHTTP_OPTIONS options = tls_options();
  ASSERT_EQ(http_start(options), 1);
  // Each string removes all protocol versions and adds one back, so the handshake can succeed only
  // if the server accepts that very version. The third row allows TLS 1.2 but offers only CBC
  // ciphers.
  struct Case {
    const char* priority;
    bool ok;
  } cases[] = {
      {"NORMAL:-VERS-ALL:+VERS-TLS1.0", false},
      {"NORMAL:-VERS-ALL:+VERS-TLS1.1", false},
      {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-CBC:-MAC-ALL:+SHA1:+SHA256", false},  // no AEAD
      {"NORMAL:-VERS-ALL:+VERS-TLS1.2", true},
      {"NORMAL:-VERS-ALL:+VERS-TLS1.3", true},
  };
  for (const auto& c : cases) {
    TlsResult r;
    drive_while([&] { r = tls_handshake(http_bound_port(), c.priority); });
    EXPECT_EQ(r.ok, c.ok) << c.priority << " -> " << r.version << " " << r.cipher;
    if (!r.ok) continue;
    EXPECT_NE(r.cipher.find("GCM"), std::string::npos) << r.cipher;
    // A TLS 1.3 suite no longer names its key exchange, so this is checked for 1.2 alone.
    if (r.version == "TLS1.2") {
      EXPECT_EQ(r.kx.rfind("ECDHE", 0), 0u) << r.kx;
    }
  }
  http_stop();
}

TEST(HttpTls, SelfSignedCertificateIsALeafForThisHost) {
  std::string crt_pem, key_pem;
  ASSERT_EQ(http_tls_make_self_signed(crt_pem, key_pem), 1);
  EXPECT_EQ(http_tls_is_ca(crt_pem), 0);
  Crt crt(crt_pem);
  // Starts at 1 so that the check for 0 passes only if the call really wrote a value.
  unsigned ca = 1, usage = 0;
  int path = 0;
  EXPECT_GE(gnutls_x509_crt_get_basic_constraints(crt.crt, nullptr, &ca, &path), 0) << "CA:FALSE is written";
  EXPECT_EQ(ca, 0u);
  ASSERT_GE(gnutls_x509_crt_get_key_usage(crt.crt, &usage, nullptr), 0);
  // Compared as a whole and not bit by bit, so an added right such as signing certificates fails
  // as well.
  EXPECT_EQ(usage, static_cast<unsigned>(GNUTLS_KEY_DIGITAL_SIGNATURE));
  char oid[128];
  size_t oid_size = sizeof oid;
  ASSERT_GE(gnutls_x509_crt_get_key_purpose_oid(crt.crt, 0, oid, &oid_size, nullptr), 0);
  EXPECT_STREQ(oid, GNUTLS_KP_TLS_WWW_SERVER);
  const std::vector<std::string> names = crt.names();
  char host[256] = {};
  // The last byte is held back and stays zero, since a host name that is cut short may come
  // without a terminator.
  gethostname(host, sizeof host - 1);
  for (const std::string& want : {std::string("localhost"), std::string("127.0.0.1"), std::string("::1"), std::string(host)})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  // The division rounds down, so a single second after creation already costs a whole day. The
  // lower bound leaves room for that and one day more.
  const time_t days = (gnutls_x509_crt_get_expiration_time(crt.crt) - time(nullptr)) / 86400;
  EXPECT_LE(days, HTTP_TLS_VALID_DAYS);
  EXPECT_GE(days, HTTP_TLS_VALID_DAYS - 2);
}

TEST(HttpTls, CertificateAuthorityInTheDataFolderIsReplaced) {
  TempAppData data;
  log_open();
  std::string ca_crt, ca_key;
  make_ca_pair(ca_crt, ca_key);
  // Shows first that the pair is an authority and otherwise valid, so that being an authority is
  // the one reason left to replace it.
  ASSERT_EQ(http_tls_is_ca(ca_crt), 1);
  ASSERT_EQ(http_tls_pair_valid(ca_crt, ca_key), 1);
  write_all(data.path("qh.crt"), ca_crt);
  write_all(data.path("qh.key"), ca_key);
  std::string crt, key;
  ASSERT_EQ(http_tls_pair(crt, key), 1);
  EXPECT_NE(crt, ca_crt);
  EXPECT_EQ(http_tls_is_ca(crt), 0);
  // The files must hold the same pair that was returned, or the next start would load a different
  // one.
  EXPECT_EQ(read_all(data.path("qh.crt")), crt);
  EXPECT_EQ(read_all(data.path("qh.key")), key);
}

// ---- start-up ----

TEST(HttpInit, StartsFromThePreferences) {
  TempAppData data;
  log_open();
  ScriptedAnswers answers;
  tCONFIG* cfg = config_new();
  cfg->app_filename = data.path("main.cfg");
  prefs_set(cfg);
  // Port 0 lets the system choose, so the test cannot collide with a port in use.
  config_set_str(cfg, "prefs", "api_port", "http://127.0.0.1:0");
  http_init();
  EXPECT_GT(http_bound_port(), 0);
  EXPECT_EQ(http_api_key().size(), 175u);
  // The test sets no seed, so the one found here was stored by http_init.
  const char* seed = config_get_str(cfg, "prefs", "api_key_seed");
  ASSERT_TRUE(seed);
  EXPECT_EQ(http_api_key(), http_key_derive(seed));
  EXPECT_EQ(serve_call({local_url("/api/test-connect?key=" + http_api_key())}).body, "OK!");
  EXPECT_TRUE(answers.messages.empty());
  const std::string log = read_all(data.path("quillqx.log"));
  EXPECT_NE(log.find("bind OK"), std::string::npos);
  // The seed is kept out of the log just like the key, because the key can be derived from it.
  EXPECT_EQ(log.find(http_api_key()), std::string::npos);
  EXPECT_EQ(log.find(seed), std::string::npos);
  http_stop();
  // A port that cannot be bound: the error box, and start-up goes on without a server.
  config_set_str(cfg, "prefs", "api_port", "http://203.0.113.1:1");
  http_init();
  EXPECT_EQ(http_poll(), 0);
  // Exactly one message in all: the successful start above showed none.
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0], std::make_pair(std::string("Error"), std::string("Could not bind to web server port.")));
  EXPECT_NE(read_all(data.path("quillqx.log")).find("Failed to bind to port 1:"), std::string::npos)
      << "the error names the port asked for";
  prefs_set(nullptr);
  config_free(cfg);
}
