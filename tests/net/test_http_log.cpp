// What the web server writes to the log: request lines with the key masked and control characters
// escaped, no headers or bodies, and refused requests at a limited rate.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "http_fixture.h"
#include "net/http.h"
#include "net/http_log.h"
#include "net_support.h"
#include "support/test_env.h"

using namespace qh_test;

namespace {

std::string log_text(const TempAppData& data) { return read_all(data.path("quillqx.log")); }

// Counts matches that do not overlap, since the search resumes after the end of each hit. The
// needle must not be empty: the position would then never advance and the loop would not end.
int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t pos = 0; (pos = text.find(needle, pos)) != std::string::npos; pos += needle.size()) ++n;
  return n;
}

}  // namespace

// Two rules are checked together: the value of a parameter named key is masked whatever it holds
// and in either letter case, and the key itself is masked wherever it stands, even percent-encoded
// once or twice. A text that only shares the key's beginning stays readable.
TEST(HttpLog, KeyIsMaskedInEveryForm) {
  const std::string key = "Abc123*xyz";
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"/api/notes?key=Abc123*xyz&start=1", "/api/notes?key=***&start=1"},
      {"/api/notes;KEY=guess", "/api/notes;KEY=***"},
      {"/api/Abc123*xyz/notes", "/api/***/notes"},
      {"/api/Abc123%2axyz", "/api/***"},
      {"/api/%41bc123%2Axyz", "/api/***"},
      {"/api/Abc123%252Axyz", "/api/***"},       // encoded twice
      {"/api/key%3Dwrong%26x=1", "/api/key=***&x=1"},
      {"/api/Abc123*xy", "/api/Abc123*xy"},     // not the key
  };
  for (const auto& c : cases) EXPECT_EQ(http_mask_key(c.text, key), c.masked) << c.text;
  EXPECT_EQ(http_mask_key("/key=abc", ""), "/key=***");
}

TEST(HttpLog, ControlCharactersAreEscaped) {
  EXPECT_EQ(http_escape("/a\r\n[Mon] forged"), "/a\\x0d\\x0a[Mon] forged");
  // The length of 5 is needed because the literal ends in a NUL byte, which a plain C string would
  // lose. The backslash is doubled so that an escape in the log cannot be confused with the same
  // characters sent by a client.
  EXPECT_EQ(http_escape(std::string("\t\x1b\x7f\\\0", 5)), "\\x09\\x1b\\x7f\\\\\\x00");
  EXPECT_EQ(http_escape("caf\xc3\xa9"), "caf\\xc3\\xa9");
  // Decoding comes before escaping here, so %0d%0a shows up as \x0d\x0a and not as a line break.
  EXPECT_EQ(http_log_text("/x%0d%0aline", ""), "/x\\x0d\\x0aline");
}

TEST(HttpLog, RefusedEntriesAreLimitedPerSecondAndCounted) {
  TempAppData data;
  log_open();
  tHTTP_LOG_LIMIT limit;
  int taken = 0;
  // The times run from 1000 to 1049, so all 50 calls fall into one window.
  for (int i = 0; i < 50; ++i) taken += http_log_limit_take(limit, 1000 + i);  // 50 within 50 ms
  EXPECT_EQ(taken, HTTP_REFUSED_LOG_PER_S);
  http_log_limit_flush(limit, 1500);  // the window is not over yet
  EXPECT_EQ(limit.dropped, 50 - HTTP_REFUSED_LOG_PER_S);
  EXPECT_TRUE(http_log_limit_take(limit, 2000));  // a new window reports the dropped ones first
  EXPECT_EQ(limit.dropped, 0);
  log_close();
  // The 46 is 50 minus the 4 entries let through, so a change to HTTP_REFUSED_LOG_PER_S needs a
  // new number here.
  EXPECT_NE(log_text(data).find(" !! 46 more refused requests were not logged"), std::string::npos);
}

TEST_F(HttpServer, RequestLinesAreMaskedAndEscapedWithoutHeadersOrBodies) {
  const std::string key = std::string("key=") + TEST_KEY;
  // The key travels in the query and in two headers, so the search for TEST_KEY at the end covers
  // each of these places.
  HttpCall with_header{local_url("/api/test-connect?" + key)};
  with_header.headers = {std::string("Referer: http://127.0.0.1/index.html?") + key,
                         std::string("X-Echo: ") + TEST_KEY};
  EXPECT_EQ(serve_call(with_header).status, 200);
  HttpCall post{local_url("/api/test-connect?" + key)};
  post.body = "BODY-MARKER-1";
  post.has_body = true;
  EXPECT_EQ(serve_call(post).status, 200);
  HttpCall refused{local_url("/api/test-connect?key=wrong")};
  refused.body = "BODY-MARKER-2";
  refused.has_body = true;
  EXPECT_EQ(serve_call(refused).status, 403);
  EXPECT_EQ(get("/api/Abc123%2axyz/x?" + key).status, 404);
  EXPECT_EQ(get("/nothing%0d%0a[Mon%20Jan%20%201%2000:00:00%202024]%20forged").status, 404);

  const std::string log = log_text(data);
  EXPECT_NE(log.find(" >> GET /api/test-connect\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" >> POST /api/test-connect\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" >> body of 13 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find(" >> GET /api/***/x"), std::string::npos) << log;
  EXPECT_NE(log.find(" >> GET /nothing\\x0d\\x0a[Mon Jan  1 00:00:00 2024] forged"), std::string::npos) << log;
  // A line break before the bracket would mean that the client had managed to start a log line of
  // its own.
  EXPECT_EQ(log.find("\n[Mon Jan  1 00:00:00 2024] forged"), std::string::npos);
  EXPECT_EQ(log.find(TEST_KEY), std::string::npos);
  EXPECT_EQ(log.find("Referer"), std::string::npos);
  EXPECT_EQ(log.find("BODY-MARKER"), std::string::npos);
}

TEST_F(HttpServer, FloodOfRefusedRequestsLeavesFewLines) {
  const int flood = 60;
  const auto began = std::chrono::steady_clock::now();
  int refused = 0;
  drive_while([&] {
    for (int i = 0; i < flood; ++i) refused += http_call({local_url("/api/notes?key=wrong")}).status == 403;
  });
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
  EXPECT_EQ(refused, flood);
  // Must come before the log is read, or the sum below would miss the refusals dropped in the last
  // window.
  http_stop();  // reports what was dropped last
  const std::string log = log_text(data);
  const int logged = count_of(log, "with invalid API key: count");
  // The seconds are rounded down, so the added 2 covers the cut-off fraction and a further window.
  // A run of 0.5 s may log up to 4 * (0 + 2) = 8 lines.
  EXPECT_LE(logged, HTTP_REFUSED_LOG_PER_S * (seconds.count() + 2));
  int dropped = 0;
  const std::regex summary(" !! (\\d+) more refused requests were not logged");
  for (std::sregex_iterator it(log.begin(), log.end(), summary), end; it != end; ++it) dropped += std::stoi((*it)[1]);
  // Each refusal is either logged or counted as dropped, never both: 4 lines and a summary of 56
  // make 60.
  EXPECT_EQ(logged + dropped, flood);
}
