/*
 * Cuts a client's byte stream into heads and bodies with a state machine kept in the framer, so
 * input may arrive in pieces of any size. http_frame copies counted bytes straight to the output
 * and gathers everything else in framer.line until a line feed completes it, then passes it to
 * take_head_line or take_chunk_line. A head is held back until check_head has accepted it whole;
 * chunk lines go out one by one. Refusals end in the state REFUSED, and http_refused_status later
 * turns the path written by refuse back into a status and text through the shared table REFUSALS.
 */
#include "net/http_frame.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace {

struct tREFUSAL {
  int status;
  const char* reason;  // a word of the refusal path
  const char* text;    // the reply's text
};

// The reasons are keys: refuse looks up the status by reason, and http_refused_status matches
// status and reason together. A reason returned by the checks but absent here would be answered as
// 400 with the general text.
const tREFUSAL REFUSALS[] = {
    {400, "request-line", "Bad request: the request line must be a method, a target and HTTP/1.x."},
    {400, "header", "Bad request: a header line is not a name, a colon and a value."},
    {400, "content-length", "Bad request: Content-Length must be one number."},
    {413, "content-length-size", "Request too large: Content-Length is beyond any size this server takes."},
    {400, "transfer-encoding", "Bad request: only Transfer-Encoding: chunked is taken, and not with Content-Length."},
    {400, "chunk", "Bad request: a chunk of the body is not a hexadecimal size and its bytes."},
    {431, "head-size", "Request header fields too large."},
};

// Applies to each chunk-size, chunk-end or trailer line separately, not to their sum.
constexpr size_t MAX_CHUNK_LINE = 4096;

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!isalnum(static_cast<unsigned char>(c)) && !strchr("!#$%&'*+-.^_`|~", c)) return false;
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Compares without regard to case, as header names and the coding name "chunked" need.
bool same_name(std::string_view a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The head's lines, without their line ends.
std::vector<std::string_view> lines_of(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A last line without a line feed takes the whole rest, so the loop ends.
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
  }
  return lines;
}

bool request_line_ok(std::string_view line) {
  const size_t first = line.find(' '), second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  // Exactly two spaces are accepted: "GET /a b HTTP/1.1" has a third and is refused.
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) return false;
  const std::string_view target = line.substr(first + 1, second - first - 1), version = line.substr(second + 1);
  if (!is_token(line.substr(0, first)) || target.empty()) return false;
  for (const char c : target)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  // Checks the form only: eight characters, with one digit on each side of the dot.
  return version.size() == 8 && version.substr(0, 5) == "HTTP/" && isdigit(static_cast<unsigned char>(version[5])) &&
         version[6] == '.' && isdigit(static_cast<unsigned char>(version[7]));
}

// One Content-Length value: 1 when it is a number (put in *length), 0 when it is not one, -1 when it
// has more digits than any length this server could take (the library's reading of such a number is
// one of its faults).
int read_length(std::string_view value, uint64_t* length) {
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits.
  if (value.size() > 18) return -1;
  uint64_t n = 0;
  for (const char c : value) n = n * 10 + static_cast<uint64_t>(c - '0');
  *length = n;
  return 1;
}

// What the head's framing says; a refusal's reason, or nullptr.
const char* check_head(std::string_view head, tHTTP_FRAMER& framer) {
  const std::vector<std::string_view> lines = lines_of(head);
  if (lines.empty() || !request_line_ok(lines.front())) return "request-line";
  std::vector<std::string_view> lengths;
  bool chunked = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) continue;
    if (line.front() == ' ' || line.front() == '\t') {
      if (i == 1) return "header";  // a continuation of nothing
      // Continuation lines pass unread; their text is not added to the value of the header above.
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return "header";
    const std::string_view name = line.substr(0, colon), value = trimmed(line.substr(colon + 1));
    if (same_name(name, "Content-Length")) lengths.push_back(value);
    if (same_name(name, "Transfer-Encoding")) {
      // A second Transfer-Encoding line is refused, and so is a list such as "gzip, chunked".
      if (chunked || !same_name(value, "chunked")) return "transfer-encoding";
      chunked = true;
    }
  }
  // Two framings in one head could disagree about where the body ends and the next request begins.
  if (chunked && !lengths.empty()) return "transfer-encoding";
  framer.left = 0;
  for (const std::string_view value : lengths) {
    uint64_t length = 0;
    const int read = read_length(value, &length);
    if (read < 0) return "content-length-size";
    // Repeated lengths must match as text: "5" twice passes, "5" and "05" do not.
    if (read == 0 || (value != lengths.front())) return "content-length";
    framer.left = length;
  }
  // Without a body the state stays HEAD, so the next bytes are read as a new request.
  framer.state = chunked ? tHTTP_FRAMER::tSTATE::CHUNK_SIZE
                         : framer.left ? tHTTP_FRAMER::tSTATE::BODY : tHTTP_FRAMER::tSTATE::HEAD;
  return nullptr;
}

// Writes a complete substitute request, for example for "/.refused/431/head-size". The state set
// here makes http_frame drop whatever the client sends afterwards.
void refuse(tHTTP_FRAMER& framer, const char* reason, std::string& out) {
  int status = 400;
  for (const tREFUSAL& r : REFUSALS)
    if (strcmp(r.reason, reason) == 0) status = r.status;
  out += "GET " + std::string(HTTP_REFUSED_PATH) + std::to_string(status) + "/" + reason +
         " HTTP/1.1\r\nHost: refused\r\nConnection: close\r\n\r\n";
  framer.state = tHTTP_FRAMER::tSTATE::REFUSED;
  framer.line.clear();
}

// A complete line of the head: the head ends at the first blank line after its request line.
void take_head_line(tHTTP_FRAMER& framer, std::string& out) {
  // Holds the entire head so far, not just the newest line, which is why the line before it is
  // searched for.
  std::string_view head = framer.line;
  head.remove_suffix(1);  // the line feed that completed the line
  const size_t before = head.rfind('\n');  // the end of the line before it
  std::string_view line = head.substr(before == std::string_view::npos ? 0 : before + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A request line that cannot be read is refused at once, before the client sends more.
  if (before == std::string_view::npos && !line.empty() && !request_line_ok(line))
    return refuse(framer, "request-line", out);
  if (!line.empty()) return;
  if (before == std::string_view::npos) {  // blank lines before a request are skipped
    framer.line.clear();
    return;
  }
  // On success check_head has already set the state and the byte count for what follows the head.
  if (const char* reason = check_head(framer.line, framer)) return refuse(framer, reason, out);
  out += framer.line;
  framer.line.clear();
}

// A complete line of a chunked body: a size, the end of a chunk's bytes, or a trailer line.
void take_chunk_line(tHTTP_FRAMER& framer, std::string& out) {
  using tSTATE = tHTTP_FRAMER::tSTATE;
  std::string_view line = framer.line;
  line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // After a chunk's counted bytes only a line end may follow; anything else means the size was
  // wrong.
  if (framer.state == tSTATE::CHUNK_END) {
    if (!line.empty()) return refuse(framer, "chunk", out);
    framer.state = tSTATE::CHUNK_SIZE;
  } else if (framer.state == tSTATE::TRAILER) {
    if (line.empty()) framer.state = tSTATE::HEAD;
  } else {
    // Extensions after a semicolon do not count towards the size: "1a;x=y" gives 1a, which is 26
    // bytes.
    const std::string_view size = trimmed(line.substr(0, line.find(';')));
    // Fifteen hexadecimal digits fill 60 bits, so std::stoull cannot overflow or throw here.
    if (size.empty() || size.size() > 15 || size.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
      return refuse(framer, "chunk", out);
    framer.left = std::stoull(std::string(size), nullptr, 16);
    // Size 0 marks the last chunk; trailer lines follow until a blank one.
    framer.state = framer.left ? tSTATE::CHUNK_DATA : tSTATE::TRAILER;
  }
  out += framer.line;
  framer.line.clear();
}

}  // namespace

// The caller must set max_head before the first bytes, since its default of 0 refuses any head.
// One call may pass several requests, or only part of a line, which waits in framer.line for the
// next call.
void http_frame(tHTTP_FRAMER& framer, std::string_view in, std::string& out) {
  using tSTATE = tHTTP_FRAMER::tSTATE;
  while (!in.empty() && framer.state != tSTATE::REFUSED) {
    if (framer.state == tSTATE::BODY || framer.state == tSTATE::CHUNK_DATA) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(framer.left, in.size()));
      out.append(in.substr(0, n));
      in.remove_prefix(n);
      framer.left -= n;
      if (framer.left == 0) framer.state = framer.state == tSTATE::BODY ? tSTATE::HEAD : tSTATE::CHUNK_END;
      continue;
    }
    const size_t end = in.find('\n');
    framer.line.append(in.substr(0, end == std::string_view::npos ? in.size() : end + 1));
    in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
    const bool head = framer.state == tSTATE::HEAD;
    // Tested before the line is known to be complete, so a client that never sends a line feed
    // cannot make the buffer grow without end.
    if (framer.line.size() > (head ? framer.max_head : MAX_CHUNK_LINE))
      return refuse(framer, head ? "head-size" : "chunk", out);
    if (end == std::string_view::npos) return;
    if (head) take_head_line(framer, out);
    else take_chunk_line(framer, out);
  }
}

// Leaves *text untouched for ordinary paths. A path with the prefix but an unknown rest still
// counts as refused, with 400.
int http_refused_status(const std::string& path, std::string* text) {
  if (path.rfind(HTTP_REFUSED_PATH, 0) != 0) return 0;
  const std::string rest = path.substr(strlen(HTTP_REFUSED_PATH));
  for (const tREFUSAL& r : REFUSALS)
    if (rest == std::to_string(r.status) + "/" + r.reason) {
      *text = r.text;
      return r.status;
    }
  *text = "Bad request.";
  return 400;
}
