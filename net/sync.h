// The sync client: brings the local notes and another instance's notes together over its web API.
// Settings "sync_server_name", "sync_server_port" (when empty, the port this instance's own server
// listens on), "sync_api_key" and "sync_server_cert" (the server's certificate, trusted on first use).
//
// A run goes step by step: the caller sends the run's current request however it likes (sync_run
// blocks; the window hands requests to a worker thread) and gives the reply back with sync_answer,
// which does the store work on the caller's thread.
#pragma once
#include <optional>
#include <string>

#include "net/sync_api.h"

struct tBASE;
struct tSYNC_RUN;

// What one run did.
struct tSYNC_RESULT {
  bool ok = false;         // every step succeeded
  bool cancelled = false;  // the user stopped it
  int fetched = 0, pushed = 0, conflicts = 0;
  // Notes that one side would not take (a form whose template is not installed there): left as
  // they are on both sides and tried again by the next run, while the run goes on with the others
  // (it then fails, with the first one's reason). The first one's reason.
  int refused = 0;
  std::string refusal;
  std::string failure;     // why it stopped, in a user's words; empty when ok or cancelled
};

// The request the run waits for; NONE once the run is over.
enum class tSYNC_STEP { NONE, PROBE, CALL };

// 1 when the server name and key are set (the port has a default).
int sync_settings_complete();
// Starts a run from the preferences; nullptr after the settings message when they are incomplete.
tSYNC_RUN* sync_begin();
tSYNC_STEP sync_step(const tSYNC_RUN* run);
// The current request, ready to perform (logged); nullptr when it cannot be set up.
tSYNC_TRANSFER* sync_transfer(tSYNC_RUN* run);
// 1 when the current request changes the server (a push): stopping it half-way would leave the
// server's side unknown, so a cancel waits for its reply.
int sync_step_changes_server(const tSYNC_RUN* run);
// Hands the current request's reply to the run, which saves what it allows and moves on. A failure
// shows its message box and ends the run; a cancelled reply ends it quietly.
void sync_answer(tSYNC_RUN* run, const tSYNC_REPLY& reply);
// Stops the run before its next request (the user cancelled).
void sync_stop(tSYNC_RUN* run);
// Ends the run (logged), releases it and tells what it did.
tSYNC_RESULT sync_end(tSYNC_RUN* run);
// The status-bar text of a result.
std::string sync_result_text(const tSYNC_RESULT& result);

// Runs one synchronisation with blocking requests and says what it did.
tSYNC_RESULT sync_run_result();
// The same run: "]] DoSync" when every step succeeded; nullopt
// when it stopped early (settings, connection or a failed step, each reported with a message box).
std::optional<std::string> sync_run();

// The push body of a note, in the server's push format, with the note's kind (and RTF). A note is
// sent with its uniq_id, which a server that does not hold it takes for the new note; as_new
// leaves the id out, for a server that refuses unknown ids and gives its own.
std::string sync_push_body(const tBASE* note, bool as_new);
