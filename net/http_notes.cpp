#include "net/http_notes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "frame/date.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "store/base.h"
#include "store/db_item.h"
#include "store/db.h"
#include "store/journal.h"
#include "store/note.h"
#include "store/uniq.h"
#include "net/sync_state.h"
#include "net/sync_wire.h"

namespace {

const char PUSH_FAILED[] = "0\n0\nCould not save or create note.";
const char PUSH_EMPTY[] = "0\n0\nNothing to save: the push has neither a title nor a note.";
const char PUSH_BAD_PART[] = "0\n0\nCould not save note: a part of the push could not be read.";
const char PUSH_FORM[] = "0\n0\nThis note is a form: edit it in the program.";
const char PUSH_RICH_FAILED[] = "0\n0\nCould not save note: its rich text could not be updated.";
const char PUSH_NOT_RTF[] = "0\n0\nCould not save note: its rich text (rtf) does not read as RTF.";
// Ids a pushed note may bring along: those the note route reads (11 hexadecimal digits).
constexpr uint64_t PUSH_MAX_ID = 0xfffffffffffULL;

struct tPUSH {
  uint64_t id = 0;
  std::optional<std::string> title;  // absent: the field stays as it was
  std::optional<std::string> body;
  std::optional<tNOTE_KIND> kind;    // sent by the sync with the whole note
  std::string rtf;
  bool bad_part = false;
};

std::string trim(const std::string& text, const char* chars) {
  const size_t first = text.find_first_not_of(chars);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

// Header lines, the title section, then the note section: everything after the "note:" line, as
// sent, so that a pushed text comes back byte for byte.
tPUSH parse_push(const std::string& body) {
  bool title_next = false;
  tPUSH push;
  for (size_t start = 0; start <= body.size();) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    const std::string line = body.substr(start, end - start);
    start = end + 1;
    if (title_next) {
      push.title = trim(line + "\n", "\n\r\t");
      title_next = false;
      continue;
    }
    const std::vector<std::string> parts = text_split(line, ':');
    if (parts.size() != 2) continue;
    if (parts[0] == "uniq_id") {
      push.id = strtoull(parts[1].c_str(), nullptr, 16);
    } else if (parts[0] == "title") {
      title_next = true;
    } else if (parts[0] == "note") {
      push.body = start <= body.size() ? body.substr(start) : std::string();
      break;
    } else if (parts[0] == "kind") {
      push.kind = sync_kind_from_name(trim(parts[1], " \r"));
      push.bad_part |= !push.kind;
    } else if (parts[0] == "rtf") {
      const auto rtf = sync_unbase64(trim(parts[1], " \r"));
      push.bad_part |= !rtf;
      push.rtf = rtf.value_or("");
    }
  }
  return push;
}

// Text compared without carriage returns and without line feeds at its end.
std::string comparable(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

std::string http_base_body_txt(const tHTTP_REQUEST& request) {
  log_line(" == http_base_body_txt " + http_log_value(request.path));
  const std::vector<std::string> parts = text_split(request.path, '/');
  const uint64_t id = parts.size() > 3 ? strtoull(parts[3].c_str(), nullptr, 16) : 0;
  log_linef(" == http_base_body_txt %llx (%llu)", static_cast<unsigned long long>(id),
            static_cast<unsigned long long>(id));
  const tBASE* rec = id ? sync_find_note_or_item(id) : nullptr;
  if (!rec) return {};
  std::string body = text_replace_all("\n", "\r\n", rec->body);
  body = text_replace_all("\r\r", "\r", body);
  body = trim(body, "\r\n");
  return text_format("tlen: %i\n", static_cast<int>(rec->title.size())) + "title:\n" + rec->title + "\n" +
         text_format("blen: %i\n", static_cast<int>(body.size())) + "body:\n" + body + "\n";
}

namespace {

// Whether a note in the bin or deleted has the id: the same note, deleted here.
bool held_by_trashed_note(const std::vector<int32_t>& pages) {
  for (int32_t page : pages) {
    const tDB_INDEX_ENTRY entry = db_index_get(page);
    if (entry.type == static_cast<int32_t>(TYPE_NOTE) && (entry.flags & (FLAG_IN_USER_BIN | FLAG_DELETED))) return true;
  }
  return false;
}

// A uniq_id that no item here has and that no push of the request names.
uint64_t unused_uniq_id(const std::unordered_set<uint64_t>& named) {
  uint64_t id = db_new_uniq_id();
  while (named.count(id) || !db_index_find_uniq(id).empty()) id = db_new_uniq_id();
  return id;
}

// The item a push saves: the one with the pushed id, a new note with that id when no item in the
// file has it (a note another instance made), or a new note when no id came. A note the sync sends
// is saved only onto a note: a book, a to-do, a category or a bin with its id is another item, made
// in the same second in another file. The new note then takes an id of its own, which the reply
// tells the sender. A note in the bin or deleted is the same note, deleted here: refused.
tBASE* push_target(const tPUSH& push, const std::unordered_set<uint64_t>& named) {
  if (!push.id) return note_create();
  if (tBASE* rec = push.kind ? sync_find_note(push.id) : sync_find_note_or_item(push.id)) return rec;
  if (push.id > PUSH_MAX_ID) return nullptr;
  const std::vector<int32_t> holders = db_index_find_uniq(push.id);
  if (held_by_trashed_note(holders)) return nullptr;
  tNOTE* note = note_create();
  if (note) note->uniq_id = holders.empty() ? push.id : unused_uniq_id(named);
  return note;
}

// Why a plain text cannot replace the item's text; nullptr when it can. A rich note takes the
// text through its RTF, rebuilt by the window's hook into `rtf`.
const char* refuse_text(const tBASE* rec, const tPUSH& push, std::optional<std::string>* rtf) {
  if (!push.body || comparable(*push.body) == comparable(rec->body)) return nullptr;
  switch (sync_note_kind(rec)) {
    case tNOTE_KIND::FORM: return PUSH_FORM;
    case tNOTE_KIND::RICH: {
      const tRICH_RETEXT_HOOK& hook = http_rich_retext_hook();
      if (hook && rec->rtf) *rtf = hook(*rec->rtf, *push.body);
      return *rtf ? nullptr : PUSH_RICH_FAILED;
    }
    default: return nullptr;
  }
}

// Applies the push to the item; the reply text when it is refused, nullptr otherwise.
const char* apply_push(tBASE* rec, const tPUSH& push) {
  if (push.kind && rec->type == TYPE_NOTE) {
    tNOTE_WHOLE whole{*push.kind, push.title.value_or(rec->title), push.body.value_or(""), push.rtf};
    sync_whole_apply(rec, whole);
    return nullptr;
  }
  std::optional<std::string> rtf;
  if (const char* refused = refuse_text(rec, push, &rtf)) return refused;
  if (push.title) rec->title = *push.title;
  if (rtf) {
    rec->rtf = std::move(rtf);
    rec->rtf_stored.reset();
  }
  if (push.body && (rtf || sync_note_kind(rec) == tNOTE_KIND::PLAIN)) rec->body = *push.body;
  return nullptr;
}


// What a push changes on a record, kept to be put back when the record is not saved: the record
// stays in the store's cache, and must not hold there what the file does not.
struct tPUSH_UNDO {
  explicit tPUSH_UNDO(const tBASE* rec)
      : title(rec->title), body(rec->body), flags(rec->flags), rtf(rec->rtf), rtf_stored(rec->rtf_stored),
        tmpl_dlc(rec->tmpl_dlc), tmpl_name(rec->tmpl_name), data_keys(rec->data_keys), data_values(rec->data_values),
        dirty(rec->dirty) {}
  void restore(tBASE* rec) const {
    rec->title = title;
    rec->body = body;
    rec->flags = flags;
    rec->rtf = rtf;
    rec->rtf_stored = rtf_stored;
    rec->tmpl_dlc = tmpl_dlc;
    rec->tmpl_name = tmpl_name;
    rec->data_keys = data_keys;
    rec->data_values = data_values;
    rec->dirty = dirty;
  }
  std::string title, body;
  uint32_t flags;
  std::optional<std::string> rtf, rtf_stored, tmpl_dlc, tmpl_name;
  std::vector<std::string> data_keys, data_values;
  int32_t dirty;
};

// Why a pushed form cannot be kept here (its template does not load); empty when it can.
std::string form_refusal(const tPUSH& push) {
  if (push.kind != tNOTE_KIND::FORM) return {};
  return sync_form_refusal(push.title.value_or(""), push.body.value_or(""));
}

// A push from a peer's sync (the request names the peer): the note is saved as agreed with that
// peer at the version it gets now.
void mark_agreed_before_save(tBASE* rec, const std::string& peer) {
  if (peer.empty() || rec->type != TYPE_NOTE) return;
  rec->modified = static_cast<uint32_t>(date_clock());
  rec->sync_base = rec->modified;
  rec->keep_modified = 1;
}

// Saves the record the push changed; on failure the record is put back as it was and the reply
// says why: what the store would have shown in a box, which nobody watches here.
std::string save_pushed(tBASE* rec, const tPUSH_UNDO& undo, const std::string& peer) {
  std::vector<std::pair<std::string, std::string>> said;
  const uint32_t modified = rec->modified, sync_base = rec->sync_base;
  {
    tSYS_QUIET quiet;
    mark_agreed_before_save(rec, peer);
    if (db_save_typed(rec)) {
      http_count_push();
      return text_format("%llx\n%u", static_cast<unsigned long long>(rec->uniq_id), rec->modified);
    }
    said = std::move(quiet.messages);
  }
  log_linef(" !! push: item %d was not saved", rec->id);
  undo.restore(rec);
  rec->modified = modified;
  rec->sync_base = sync_base;
  rec->keep_modified = 0;
  if (said.empty()) return PUSH_FAILED;
  return "0\n0\nCould not save note: " + said.front().second;
}

tHTTP_TYPING_HOOKS& typing_hooks() {
  static tHTTP_TYPING_HOOKS hooks;
  return hooks;
}

// What the user typed into a note that a push replaced: kept as a note of its own beside it.
void keep_typed_copy(const tBASE* rec, const tNOTE_WHOLE& typed) {
  tNOTE* copy = note_create();
  if (!copy) return;
  sync_whole_apply(copy, typed);
  copy->title += " (typed here)";
  if (!db_save_typed(copy)) return;
  http_count_push();
  log_linef(" -- typing in note %d kept as note %d: a push replaced its text", rec->id, copy->id);
  if (typing_hooks().kept) typing_hooks().kept(rec, copy);
}

// The notes of the pushes whose editor held typing not yet saved: saved first, and what each then
// was. Done before the pushes' own saves, outside their group.
using tTYPED = std::unordered_map<const tBASE*, tNOTE_WHOLE>;

// The record a push would change, without making one; nullptr for a new note.
tBASE* existing_target(const tPUSH& push) {
  if (!push.id) return nullptr;
  return push.kind ? sync_find_note(push.id) : sync_find_note_or_item(push.id);
}

tTYPED save_typing(const std::vector<tPUSH>& pushes) {
  tTYPED typed;
  const tHTTP_TYPING_HOOKS& hooks = typing_hooks();
  if (!hooks.save) return typed;
  for (const tPUSH& push : pushes) {
    tBASE* rec = existing_target(push);
    if (rec && hooks.save(rec)) typed[rec] = sync_whole_of(rec);
  }
  return typed;
}

// Why the push's own content cannot be kept; nullptr when it can.
const char* refuse_content(const tPUSH& push) {
  if (!push.title && !push.body) return PUSH_EMPTY;
  if (push.bad_part) return PUSH_BAD_PART;
  const bool rich = push.kind == tNOTE_KIND::RICH || (!push.kind && !push.rtf.empty());
  if (rich && !sync_rtf_readable(push.rtf)) return PUSH_NOT_RTF;
  return nullptr;
}

// What one push did: the reply line(s), and the note it saved (nullptr when it saved none).
struct tPUSHED {
  std::string reply;
  const tBASE* saved = nullptr;
};

tPUSHED push_one(const tPUSH& push, const std::unordered_set<uint64_t>& named, const std::string& peer,
                 const tTYPED& typed) {
  // The console shows what was saved by its size: note texts stay out of logs and consoles.
  printf("Save note %llx (%llu): title of %zu bytes => body of %zu bytes <=\n", static_cast<unsigned long long>(push.id),
         static_cast<unsigned long long>(push.id), push.title.value_or("").size(), push.body.value_or("").size());
  if (const char* refused = refuse_content(push)) {
    log_linef(" !! push refused: %s", refused + 4);
    return {refused};
  }
  if (const std::string refused = form_refusal(push); !refused.empty()) return {"0\n0\n" + refused};
  tBASE* rec = push_target(push, named);
  if (!rec) {
    printf("Could not save note\n");
    return {PUSH_FAILED};
  }
  const tPUSH_UNDO undo(rec);
  if (const char* refused = apply_push(rec, push)) {
    log_linef(" !! push refused for item %d: %s", rec->id, refused + 4);
    return {refused};
  }
  rec->dirty = 1;  // an edit: occurrences keep their edited mark
  tPUSHED pushed{save_pushed(rec, undo, peer)};
  if (pushed.reply.rfind("0\n", 0) == 0) return pushed;
  pushed.saved = rec;
  const auto typing = typed.find(rec);
  if (typing != typed.end() && !sync_same_whole(typing->second, sync_whole_of(rec))) keep_typed_copy(rec, typing->second);
  return pushed;
}

// The notes a peer's sync pushed are agreed with that peer as they were saved, once they are on disk.
void agree_pushed(const std::string& peer, const std::vector<const tBASE*>& saved) {
  if (peer.empty()) return;
  for (const tBASE* rec : saved)
    if (rec && rec->type == TYPE_NOTE) sync_agree(peer, rec->uniq_id, rec->modified, sync_whole_hash(sync_whole_of(rec)));
  sync_state_save();
}

// "push: <length>" lines, each followed by that many bytes of one push; `error` says where the text
// is not that (and the pushes read before it are not taken).
std::vector<tPUSH> parse_batch(const std::string& text, std::string* error = nullptr) {
  std::vector<tPUSH> pushes;
  auto broken = [&](size_t at, const char* what) {
    if (error) *error = text_format("The sync push could not be read: %s at byte %zu.", what, at);
    return std::vector<tPUSH>{};
  };
  if (text.empty()) return broken(0, "it is empty");
  for (size_t at = 0; at < text.size();) {
    const size_t eol = text.find('\n', at);
    if (eol == std::string::npos || text.compare(at, 6, "push: ") != 0) return broken(at, "no \"push: <length>\" line");
    char* end = nullptr;
    const unsigned long long length = strtoull(text.c_str() + at + 6, &end, 10);
    if (end == text.c_str() + at + 6 || end != text.c_str() + eol) return broken(at, "no length after \"push: \"");
    if (length > text.size() - eol - 1) return broken(at, "a length past the end");
    pushes.push_back(parse_push(text.substr(eol + 1, length)));
    at = eol + 1 + length;
  }
  return pushes;
}

}  // namespace

std::string http_note_push(const tHTTP_REQUEST& request) {
  const tPUSH push = parse_push(request.body);
  const tTYPED typed = save_typing({push});
  const std::string peer = http_request_peer(request);
  const tPUSHED pushed = push_one(push, {}, peer, typed);
  agree_pushed(peer, {pushed.saved});
  return pushed.reply;
}

// The notes are saved together with one sync of the file; each gets one reply line:
// "<uniq_id> <modified>", or "0 0 <why>" when it was not saved.
bool http_note_push_batch(const tHTTP_REQUEST& request, std::string* reply) {
  std::string error;
  const std::vector<tPUSH> pushes = parse_batch(request.body, &error);
  if (!error.empty()) {
    log_line(" !! " + error);
    *reply = error;
    return false;
  }
  // A note that takes an id of its own must not take one that a later note of the batch brings.
  std::unordered_set<uint64_t> named;
  for (const tPUSH& push : pushes) named.insert(push.id);
  const tTYPED typed = save_typing(pushes);
  const std::string peer = http_request_peer(request);
  std::vector<std::string> replies;
  std::vector<const tBASE*> saved_notes;
  db_tx_begin();
  for (const tPUSH& push : pushes) {
    tPUSHED one = push_one(push, named, peer, typed);
    std::replace(one.reply.begin(), one.reply.end(), '\n', ' ');
    replies.push_back(std::move(one.reply));
    saved_notes.push_back(one.saved);
  }
  const bool saved = db_tx_end(1);
  if (saved) agree_pushed(peer, saved_notes);
  reply->clear();
  for (const std::string& one : replies) *reply += (saved ? one : std::string("0 0 Could not save or create note.")) + "\n";
  return true;
}

std::string http_note_agree(const tHTTP_REQUEST& request) {
  const std::string peer = http_request_peer(request);
  if (peer.empty()) return "0";
  int taken = 0;
  for (const std::string& line : text_split(request.body, '\n')) {
    char* at = nullptr;
    const uint64_t uniq_id = strtoull(line.c_str(), &at, 16);
    const unsigned long version = strtoul(at, &at, 10);
    const uint64_t hash = strtoull(at, &at, 16);
    if (!uniq_id || !version || !sync_find_note(uniq_id)) continue;
    sync_agree(peer, uniq_id, static_cast<uint32_t>(version), hash);
    ++taken;
  }
  if (taken > 0) sync_state_save();
  log_linef(" -- %d agreements with the peer %s", taken, peer.c_str());
  return std::to_string(taken);
}

std::string http_push_busy(const tHTTP_REQUEST& request, bool batch) {
  // A request answered from the event loop of a box that a save shows must not save in the middle
  // of that save.
  if (base_saving() > 0) return "a save is under way";
  const std::vector<tPUSH> pushes = batch ? parse_batch(request.body) : std::vector<tPUSH>{parse_push(request.body)};
  for (const tPUSH& push : pushes)
    if (base_is_held(existing_target(push)))
      return text_format("the note %llx is open in a dialog", static_cast<unsigned long long>(push.id));
  return {};
}

void http_set_typing_hooks(tHTTP_TYPING_HOOKS hooks) { typing_hooks() = std::move(hooks); }

std::string http_request_peer(const tHTTP_REQUEST& request) {
  const std::string peer = http_get_var(request, "peer");
  return sync_peer_id_valid(peer) && peer != SYNC_UNNAMED_PEER ? peer : std::string();
}
