// The web API's note routes over the object store. Each returns the reply body.
#pragma once
#include <functional>
#include <string>

#include "net/http.h"

// Listings (over base_query): an HTML page, JSON, and the compact id/modified-time text.
std::string http_note_listing_html(const tHTTP_REQUEST& request);
std::string http_note_listing_json(const tHTTP_REQUEST& request);
std::string http_note_listing_txt(const tHTTP_REQUEST& request);
// One item's title and text ("/api/notes/<11 hex digits>/body.txt").
std::string http_base_body_txt(const tHTTP_REQUEST& request);
// Creates or updates an item from "key: value" header lines, a "title:" and a "note:" section.
// A push that names the peer whose sync sends it (the query variable "peer") leaves the note agreed
// with that peer at the version it saves.
std::string http_note_push(const tHTTP_REQUEST& request);
// Several pushes in one request, saved together: the sync's route "/api/sync/push". False, with the
// reason in `reply`, when the request does not read as such pushes (nothing is saved then).
bool http_note_push_batch(const tHTTP_REQUEST& request, std::string* reply);
// The notes a peer's sync fetched or found alike: "/api/sync/agree", one line "<uniq_id hex>
// <version> <hash hex>" per note, recorded as agreed with the peer. The reply is the count recorded.
std::string http_note_agree(const tHTTP_REQUEST& request);
// The peer whose sync sends the request (the query variable "peer"); empty for any other client.
std::string http_request_peer(const tHTTP_REQUEST& request);
// Why the push (batch: the sync's batch) cannot be saved now, empty when it can: a save is under
// way (the request came in through the event loop of a box that the save shows), or it changes an
// item that a dialog has open. The route then answers "busy, try again".
std::string http_push_busy(const tHTTP_REQUEST& request, bool batch);

struct tBASE;

// The window's editor, for pushes onto the item it has open. `save` saves what the user typed there
// and has not saved yet, before the push changes the item, and says whether there was such typing;
// when the push then replaced it, that typing is kept as a note of its own, which `kept` is told of.
struct tHTTP_TYPING_HOOKS {
  std::function<bool(tBASE* item)> save;
  std::function<void(const tBASE* item, const tBASE* copy)> kept;
};
void http_set_typing_hooks(tHTTP_TYPING_HOOKS hooks);
