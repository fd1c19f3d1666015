/*
 * Maps a request's path to its handler and wraps the handler's text in a reply. The tests run from
 * top to bottom and the first match returns, so a narrower route has to stand above a wider one.
 * Pushes first pass a check that can turn them away with 503 before anything is saved. In a build
 * without QH_HAVE_STORE only the connection test is answered, and other paths get the 404.
 */
#include "net/http_routes.h"

#include <cstring>

#include "frame/log.h"
#include "frame/text.h"
#ifdef QH_HAVE_STORE
#include "net/http_notes.h"
#include "net/sync_wire.h"
#endif

namespace {

// A null type adds no Content-Type header here.
tHTTP_REPLY report(const std::string& text, const char* type = nullptr) {
  tHTTP_REPLY reply;
  reply.body = text;
  if (type) reply.headers.emplace_back("Content-Type", type);
  log_linef(" -- wrote %d bytes from report", static_cast<int>(text.size()));
  return reply;
}

#ifdef QH_HAVE_STORE
// A push that cannot be saved now is answered at once, and the client asks again later.
tHTTP_REPLY busy(const std::string& why, bool batch) {
  log_line(" << 503 busy: " + why);
  tHTTP_REPLY reply;
  reply.status = 503;
  reply.headers.emplace_back("Retry-After", std::to_string(HTTP_BUSY_RETRY_S));
  // The body keeps the shape of the push replies, a leading zero id and version: one line for a
  // batch, separate lines for a single push.
  reply.body = batch ? "0 0 busy, try again: " + why + "\n" : "0\n0\nbusy, try again: " + why;
  return reply;
}
#endif

}  // namespace

tHTTP_REPLY http_route(const tHTTP_REQUEST& request) {
  const char* path = request.path.c_str();
  if (request.path == "/api/test-connect") {
    log_line(" >> /api/test-connect");
    tHTTP_REPLY reply;
    reply.body = "OK!";
    log_line(" << OK!");
    return reply;
  }
#ifdef QH_HAVE_STORE
  if (request.path == "/api/notes") {
    tHTTP_REPLY reply;
    reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    reply.body = http_note_listing_html(request);
    return reply;
  }
  if (text_re_match("^/api/notes.json", path)) {
    log_line(" << http_note_listing_json report");
    return report(http_note_listing_json(request), "application/json; charset=utf-8");
  }
  if (text_re_match("^/api/notes.txt", path) || text_re_match("^/api/vers.txt", path)) {
    log_line(" << http_note_listing_txt report");
    return report(http_note_listing_txt(request));
  }
  if (request.path == "/api/sync/push") {
    if (const std::string why = http_push_busy(request, true); !why.empty()) return busy(why, true);
    log_line(" << http_note_push_batch report");
    std::string text;
    // False means the batch itself could not be read, hence the 400. Notes refused one by one
    // still return true, each with its own "0 0" line in the text.
    if (http_note_push_batch(request, &text)) return report(text);
    tHTTP_REPLY reply = report(text);
    reply.status = 400;
    return reply;
  }
  if (request.path == "/api/sync/agree") {
    log_line(" << http_note_agree report");
    return report(http_note_agree(request));
  }
  if (text_re_match("^/api/push", path)) {
    if (const std::string why = http_push_busy(request, false); !why.empty()) return busy(why, false);
    log_line(" << http_note_push report");
    return report(http_note_push(request));
  }
  // Must come before the next test, which has the same pattern and would answer with the plain
  // title and text.
  if (text_re_match("^/api/notes/.........../body.txt", path) && http_get_var(request, "whole") == "1") {
    log_line(" << http_note_whole_txt report");
    return report(http_note_whole_txt(request));
  }
  if (text_re_match("^/api/notes/.........../body.txt", path)) {
    // An id that matches no item gives an empty body, not the 404 below.
    log_line(" << http_base_body_txt report");
    return report(http_base_body_txt(request));
  }
#else
  (void)path;
  (void)report;
#endif
  log_line(" << 404");
  tHTTP_REPLY reply;
  reply.status = 404;
  reply.body = "Sorry, page not found.";
  log_linef(" -- wrote %d bytes", static_cast<int>(reply.body.size()));
  return reply;
}
