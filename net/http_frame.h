// The requests in a client's byte stream, before the HTTP library reads them: each request head is
// checked, and bodies (by Content-Length or in chunks) pass through as they are. The library answers
// some heads it cannot read with nothing at all (a request line it does not know) or with its header
// block twice (a Content-Length it cannot read); such a head reaches it instead as a request for
// HTTP_REFUSED_PATH, which the server answers with the status and reason, and the rest of the stream
// is dropped.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// "<HTTP_REFUSED_PATH><status>/<reason>": the request the library gets in place of one it cannot read.
constexpr const char* HTTP_REFUSED_PATH = "/.refused/";

struct tHTTP_FRAMER {
  enum class tSTATE { HEAD, BODY, CHUNK_SIZE, CHUNK_DATA, CHUNK_END, TRAILER, REFUSED };
  tSTATE state = tSTATE::HEAD;
  std::string line;   // the head read so far (HEAD), or the chunk line being read
  uint64_t left = 0;  // bytes of the body or of the chunk still to pass
  size_t max_head = 0;  // the most bytes a head may have
};

// Takes bytes from the client; appends what the library is to read to `out`.
void http_frame(tHTTP_FRAMER& framer, std::string_view in, std::string& out);
// The refusal a path of HTTP_REFUSED_PATH stands for: its status and the reply's text; status 0
// for any other path.
int http_refused_status(const std::string& path, std::string* text);
