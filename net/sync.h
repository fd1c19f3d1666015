// The sync client: brings the local notes and another instance's notes together over its web API.
// Synchronous; settings "sync_server_name", "sync_server_port", "sync_api_key" and, for a server
// with a self-signed certificate, "sync_server_cert" (group "prefs").
#pragma once
#include <optional>
#include <string>

struct tBASE;

// Runs one synchronisation. "]] DoSync" when every step succeeded; nullopt when it stopped early
// (settings, connection or a failed step, each reported with a message box titled "Error").
std::optional<std::string> sync_run();

// POSTs the note in the server's push format. A note the server has never seen is sent without its
// uniq_id, so that the server creates it and answers with the id it gave it.
std::optional<std::string> APIPost(const std::string& path, const tBASE* note, bool as_new);
// The push body of a note.
std::string sync_push_body(const tBASE* note, bool as_new);
