// The web API's note routes over the object store. Each returns the reply body.
#pragma once
#include <string>

#include "net/http.h"

// Listings (over base_query): an HTML page, JSON, and the compact id/modified-time text.
std::string http_note_listing_html(const tHTTP_REQUEST& request);
std::string http_note_listing_json(const tHTTP_REQUEST& request);
std::string http_note_listing_txt(const tHTTP_REQUEST& request);
// One item's title and text ("/api/notes/<11 hex digits>/body.txt").
std::string http_base_body_txt(const tHTTP_REQUEST& request);
// Creates or updates an item from "key: value" header lines, a "title:" and a "note:" section.
std::string http_note_push(const tHTTP_REQUEST& request);
// Several pushes in one request, saved together: the sync's route "/api/sync/push".
std::string http_note_push_batch(const tHTTP_REQUEST& request);
// Why the push (batch: the sync's batch) cannot be saved now, empty when it can: a save is under
// way (the request came in through the event loop of a box that the save shows), or it changes an
// item that a dialog has open. The route then answers "busy, try again".
std::string http_push_busy(const tHTTP_REQUEST& request, bool batch);
