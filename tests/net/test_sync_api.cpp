// The sync client's request layer against a stand-in HTTPS peer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "canned_server.h"
#include "frame/log.h"
#include "net/http_tls.h"
#include "net/sync_api.h"
#include "net_support.h"
#include "support/test_env.h"

using namespace qh_test;

namespace {

// Sends real requests over TLS to an in-process peer that echoes method, path and body, with an
// error status for three fixed paths. SetUp writes the peer's certificate to a file and passes the
// settings to sync_set_server, so requests can verify the self-signed peer. A test that edits
// `server` calls sync_set_server again before its next request, and TearDown puts empty settings
// back so that none carry over.
class SyncApi : public ::testing::Test {
 protected:
  void SetUp() override {
    log_open();
    server.host = "127.0.0.1";
    server.port = std::to_string(peer.port());
    server.key = "k*y&1";
    server.cert_file = data.path("peer.crt");
    std::ofstream(server.cert_file) << peer.cert_pem();
    sync_set_server(server);
  }
  void TearDown() override { sync_set_server({}); }

  TempAppData data;
  CannedServer peer{[](const CannedRequest& r) {
    tHTTP_REPLY reply;
    if (r.path == "/api/forbidden") reply.status = 403;
    if (r.path == "/api/missing") reply.status = 404;
    if (r.path == "/api/broken") reply.status = 500;
    // A request without a body still gets the second separator, so a plain GET echoes as "GET
    // /api/test-connect " with a trailing space.
    reply.body = r.method + " " + r.path + " " + r.body;
    return reply;
  }};
  tSYNC_SERVER server;
};

}  // namespace

TEST_F(SyncApi, SendsKeyMethodBodyAndAccept) {
  const std::string body = "\r\nuniq_id: 1f\ntitle:\nT\nnote:\nB";
  auto reply = APICallEx("POST", "/api/push", &body);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "POST /api/push " + body);
  reply = APICall("/api/test-connect");
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "GET /api/test-connect ");
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].key, "k*y&1");
  EXPECT_EQ(requests[0].accept, "application/json");
  EXPECT_EQ(requests[1].method, "GET");
}

TEST_F(SyncApi, HttpErrorsAreFailures) {
  for (const char* path : {"/api/forbidden", "/api/missing", "/api/broken"}) EXPECT_FALSE(APICall(path)) << path;
  // Shows that connection and certificate work, so the failures above come from the status codes.
  EXPECT_TRUE(APICall("/api/fine"));
}

TEST_F(SyncApi, ServerCertificateIsVerified) {
  // The system's authorities do not know the peer's self-signed certificate.
  server.cert_file.clear();
  sync_set_server(server);
  EXPECT_FALSE(APICall("/api/test-connect"));
  // Another certificate than the peer's own.
  std::string other_crt, other_key;
  ASSERT_EQ(http_tls_make_self_signed(other_crt, other_key), 1);
  server.cert_file = data.path("other.crt");
  std::ofstream(server.cert_file) << other_crt;
  sync_set_server(server);
  EXPECT_FALSE(APICall("/api/test-connect"));
  // A certificate file that does not exist.
  server.cert_file = data.path("none.crt");
  sync_set_server(server);
  EXPECT_FALSE(APICall("/api/test-connect"));
  // Covers all three attempts: the connection has to be refused before any request is sent.
  EXPECT_TRUE(peer.requests().empty()) << "the key must not reach an unverified server";
}

TEST_F(SyncApi, SilentServerTimesOut) {
  int port = 0;
  // Nothing here accepts or answers on this socket, so only the client's own timeout can end the
  // call.
  const int silent = listen_loopback(&port);
  ASSERT_GE(silent, 0);
  server.port = std::to_string(port);
  server.timeout_s = 1;
  sync_set_server(server);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(APICall("/api/test-connect"));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  close(silent);
}

TEST_F(SyncApi, KeyStaysOutOfTheLog) {
  ASSERT_TRUE(APICall("/api/test-connect"));
  const std::string log = read_all(data.path("quillqx.log"));
  // Without this check, an empty log would pass the next one.
  EXPECT_NE(log.find("request: GET /api/test-connect"), std::string::npos);
  // Searching for the part before the '&' also finds the key if that character was escaped.
  EXPECT_EQ(log.find("k*y"), std::string::npos);
}
