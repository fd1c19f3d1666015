// The request heads the web server's front checks before the HTTP library reads them: requests
// pass as they came, in any pieces; a head that cannot be read becomes one request for its refusal.
#include <gtest/gtest.h>

#include <string>

#include "net/http_frame.h"

namespace {

// Builds the request that takes the place of an unreadable head: the status and the reason go into
// the path, so 400 and "header" end it in "400/header". http_refused_status reads the status back
// from such a path.
std::string refused(int status, const char* reason) {
  return "GET " + std::string(HTTP_REFUSED_PATH) + std::to_string(status) + "/" + reason +
         " HTTP/1.1\r\nHost: refused\r\nConnection: close\r\n\r\n";
}

std::string framed(const std::string& in, size_t piece) {
  tHTTP_FRAMER framer;
  // A small limit, so the row with 300 header bytes goes over it.
  framer.max_head = 256;
  std::string out;
  // The framer carries its state from one piece to the next, and the output is collected in one
  // string. A piece of 0 would never advance.
  for (size_t at = 0; at < in.size(); at += piece) http_frame(framer, std::string_view(in).substr(at, piece), out);
  return out;
}

}  // namespace

TEST(HttpFrame, RequestsPassAndHeadsThatCannotBeReadAreRefused) {
  const std::string get = "GET /a?key=x HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string post = "POST /api/push HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
  const std::string chunked = "POST /api/push HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "5;ext\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n";
  // Good requests come out byte for byte, chunk extension and trailer included. A refusal ends the
  // stream: neither the "abcd" bodies nor the good request after "BLAH" come through. In the chunk
  // size row the head has already been passed on, so the refusal follows it. The 23-digit length
  // is a number, only too big for 64 bits, and so gets 413 instead of 400.
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"requests one after the other", get + post + chunked + "GET / HTTP/1.0\n\n",
       get + post + chunked + "GET / HTTP/1.0\n\n"},
      {"blank lines before a request", "\r\n\r\n" + get, get},
      {"a header continued on the next line", "GET / HTTP/1.1\r\nX-A: 1\r\n 2\r\n\r\n", "GET / HTTP/1.1\r\nX-A: 1\r\n 2\r\n\r\n"},
      {"no request line", "BLAH\r\n\r\n", refused(400, "request-line")},
      {"a request line alone", "BLAH\r\n", refused(400, "request-line")},
      {"a method only", "GET\r\n\r\n", refused(400, "request-line")},
      {"control characters", "\x01\x02\x03\r\n\r\n", refused(400, "request-line")},
      {"no version", "GET /\r\n\r\n", refused(400, "request-line")},
      {"two blanks", "GET  / HTTP/1.1\r\n\r\n", refused(400, "request-line")},
      {"a header line without a colon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", refused(400, "header")},
      {"a negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\nabcd", refused(400, "content-length")},
      {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\nabcd", refused(400, "content-length")},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 3, 4\r\n\r\nabcd", refused(400, "content-length")},
      {"differing length headers", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       refused(400, "content-length")},
      {"a length beyond any size", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       refused(413, "content-length-size")},
      {"an encoding other than chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
       refused(400, "transfer-encoding")},
      {"chunks and a length", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n",
       refused(400, "transfer-encoding")},
      {"a chunk size that is no number", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + refused(400, "chunk")},
      {"a head too large", "GET / HTTP/1.1\r\nX-Big: " + std::string(300, 'h') + "\r\n\r\n", refused(431, "head-size")},
      {"a good request, then one that cannot be read, then more", get + "BLAH\r\n\r\n" + get,
       get + refused(400, "request-line")},
  };
  // Whole, byte by byte and in sevens: the cuts fall inside line ends, names and numbers, and the
  // result must not depend on them.
  for (const Case& c : cases)
    for (size_t piece : {c.in.size(), size_t{1}, size_t{7}}) EXPECT_EQ(framed(c.in, piece), c.out) << c.name << ", pieces of " << piece;

  std::string text;
  // The way back: the status is read from the path, and the reason becomes a text that names the
  // header.
  EXPECT_EQ(http_refused_status(std::string(HTTP_REFUSED_PATH) + "413/content-length-size", &text), 413);
  EXPECT_NE(text.find("Content-Length"), std::string::npos);
  // An ordinary path gives 0, which tells it apart from a refusal.
  EXPECT_EQ(http_refused_status("/index.html", &text), 0);
}
