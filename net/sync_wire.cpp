/*
 * Turns note records into the text and hashes that peers exchange, and back. A record is first
 * read into a whole-note value by sync_whole_of; the text writers, the push header lines and
 * comparisons work on that value, and sync_whole_apply puts a received one back into a record. The
 * parser undoes what the text writer produces, so the two must change together. Records are
 * changed in memory only, and saving them is left to the caller. The one state kept here is the
 * installed retext hook.
 */
#include "net/sync_wire.h"

#include <cstdlib>
#include <cstring>

#include "frame/log.h"
#include "frame/text.h"
#include "store/base.h"
#include "store/db.h"
#include "store/db_item.h"

namespace {

// A character's position here is its 6-bit value, which the decoder relies on.
const char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A function-local static is built on first call, so a hook can be installed even during another
// file's static initialisation.
tRICH_RETEXT_HOOK& retext_hook() {
  static tRICH_RETEXT_HOOK hook;
  return hook;
}

}  // namespace

tBASE* sync_find_note(uint64_t uniq_id) {
  for (int32_t id : db_index_find_uniq(uniq_id)) {
    const tDB_INDEX_ENTRY entry = db_index_get(id);
    // The index entry rules out other kinds and binned or deleted notes before any record is
    // loaded.
    if (id < 1 || entry.type != static_cast<int32_t>(TYPE_NOTE) || (entry.flags & (FLAG_IN_USER_BIN | FLAG_DELETED)))
      continue;
    tBASE* rec = db_get_typed(TYPE_NOTE, id);
    // The loaded record is checked again, so an index entry that no longer matches it is passed
    // over.
    if (rec && rec->uniq_id == uniq_id) return rec;
  }
  return nullptr;
}

tBASE* sync_find_note_or_item(uint64_t uniq_id) {
  tBASE* note = sync_find_note(uniq_id);
  return note ? note : base_find_uniq(uniq_id);
}

std::string sync_base64(const std::string& data) {
  std::string text = text_base64_encode(data);
  // Each value must stay on one line, because sync_whole_parse splits the text at line breaks.
  std::erase(text, '\n');
  return text;
}

// Collects 6 bits per character and emits a byte once 8 are waiting. "TWE=" gives 19, 22, 4: after
// 12 bits comes 0x4d, after the next 6 comes 0x61, and the 2 bits left over are dropped, giving
// "Ma". Empty text decodes to an empty string, not to a failure.
std::optional<std::string> sync_unbase64(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  size_t end = text.find_last_not_of('=');
  end = end == std::string::npos ? 0 : end + 1;
  if (text.size() - end > 2) return std::nullopt;
  for (size_t i = 0; i < end; ++i) {
    // strchr also finds the terminating zero, so a zero byte in the text would otherwise pass as
    // the value 64.
    const char* at = text[i] ? strchr(B64, text[i]) : nullptr;
    if (!at) return std::nullopt;
    bits = bits << 6 | static_cast<uint32_t>(at - B64);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xff);
    }
  }
  return out;
}

tNOTE_KIND sync_note_kind(const tBASE* rec) {
  // Form is tested before rich: a record with signs of both counts as a form, and its RTF is then
  // not carried.
  if ((rec->flags & FLAG_TEMPLATED) || rec->type == TYPE_TEMPLATED || rec->tmpl_dlc || rec->tmpl_name)
    return tNOTE_KIND::FORM;
  if ((rec->flags & FLAG_RTF) || rec->rtf) return tNOTE_KIND::RICH;
  return tNOTE_KIND::PLAIN;
}

// These words go over the wire and into sync_whole_hash, so changing one breaks both the exchange
// with peers and the match with recorded hashes.
const char* sync_kind_name(tNOTE_KIND kind) {
  switch (kind) {
    case tNOTE_KIND::RICH: return "rich";
    case tNOTE_KIND::FORM: return "form";
    default: return "plain";
  }
}

std::optional<tNOTE_KIND> sync_kind_from_name(const std::string& name) {
  for (tNOTE_KIND kind : {tNOTE_KIND::PLAIN, tNOTE_KIND::RICH, tNOTE_KIND::FORM})
    if (name == sync_kind_name(kind)) return kind;
  return std::nullopt;
}

tNOTE_WHOLE sync_whole_of(const tBASE* rec) {
  tNOTE_WHOLE whole;
  whole.kind = sync_note_kind(rec);
  whole.title = rec->title;
  whole.body = rec->body;
  // The rtf field wins over rtf_stored; a rich note with neither travels with empty RTF.
  if (whole.kind == tNOTE_KIND::RICH) whole.rtf = rec->rtf.value_or(rec->rtf_stored.value_or(""));
  return whole;
}

bool sync_same_whole(const tNOTE_WHOLE& a, const tNOTE_WHOLE& b) {
  return a.kind == b.kind && a.title == b.title && a.body == b.body && a.rtf == b.rtf;
}

void sync_whole_apply(tBASE* rec, const tNOTE_WHOLE& whole) {
  rec->title = whole.title;
  rec->body = whole.body;
  // Every sign that sync_note_kind looks at is cleared first; a leftover template name would make
  // a plain note read as a form.
  rec->flags &= ~(FLAG_RTF | FLAG_RTF_PACKED | FLAG_TEMPLATED);
  rec->rtf.reset();
  rec->rtf_stored.reset();
  rec->tmpl_dlc.reset();
  rec->tmpl_name.reset();
  rec->data_keys.clear();
  rec->data_values.clear();
  if (whole.kind == tNOTE_KIND::RICH) {
    rec->flags |= FLAG_RTF;
    rec->rtf = whole.rtf;
  } else if (whole.kind == tNOTE_KIND::FORM) {
    rec->flags |= FLAG_TEMPLATED;
    // The hook reads the record's body, so the body must be set before this. Without a hook the
    // flag alone still marks a form.
    if (base_hooks().parse_templated) base_hooks().parse_templated(rec);
  }
}

std::string sync_form_refusal(const std::string& title, const std::string& form_text) {
  const tBASE_HOOKS& hooks = base_hooks();
  if (!hooks.parse_templated || !hooks.template_loads) return {};
  tBASE form;
  form.body = form_text;
  // Parsed into a scratch record, so no stored note is touched by the check.
  hooks.parse_templated(&form);
  const std::string dlc = form.tmpl_dlc.value_or(""), name = form.tmpl_name.value_or("");
  if (dlc.empty() || name.empty()) {
    log_line(" !! form note refused: it names no template");
    return "The note \"" + title + "\" is a form that names no template (its text has no [note] section with "
           "\"dlc\" and \"tmpl\"): the note was not saved.";
  }
  if (hooks.template_loads(dlc, name)) return {};
  log_linef(" !! form note refused: template \"%s\" of package \"%s\" does not load here", name.c_str(), dlc.c_str());
  return "The note \"" + title + "\" is a form of the template \"" + name + "\" of the package \"" + dlc +
         "\", which is not installed here: the note was not saved.";
}

uint64_t sync_whole_hash(const tNOTE_WHOLE& whole) {
  uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  auto byte = [&hash](unsigned char c) { hash = (hash ^ c) * 1099511628211ULL; };
  auto add = [&byte](const std::string& part) {
    // Each part after its length, so that "ab" + "c" is not "a" + "bc".
    for (size_t size = part.size(), i = 0; i < 8; ++i, size >>= 8) byte(static_cast<unsigned char>(size));
    for (const char c : part) byte(static_cast<unsigned char>(c));
  };
  // The order of the parts belongs to the hash, and a note without RTF still adds eight zero
  // length bytes. Any change here makes unchanged notes differ from their recorded agreements.
  add(sync_kind_name(whole.kind));
  add(whole.title);
  add(whole.body);
  add(whole.rtf);
  return hash;
}

std::string sync_push_parts(const tBASE* note) {
  const tNOTE_WHOLE whole = sync_whole_of(note);
  std::string parts = std::string("kind: ") + sync_kind_name(whole.kind) + "\n";
  if (whole.kind == tNOTE_KIND::RICH) parts += "rtf: " + sync_base64(whole.rtf) + "\n";
  return parts;
}

std::string sync_whole_text(const tBASE* rec) {
  const tNOTE_WHOLE whole = sync_whole_of(rec);
  // The kind line must come first, since readers recognise this form by its opening "kind: ". A
  // plain note "Hi" with no text gives "kind: plain", "title: SGk=" and "body: " with nothing
  // after the space.
  std::string text = std::string("kind: ") + sync_kind_name(whole.kind) + "\n";
  text += "title: " + sync_base64(whole.title) + "\nbody: " + sync_base64(whole.body) + "\n";
  if (whole.kind == tNOTE_KIND::RICH) text += "rtf: " + sync_base64(whole.rtf) + "\n";
  return text;
}

// On false, out may already hold some of the values. When a key is repeated, the last line wins.
bool sync_whole_parse(const std::string& text, tNOTE_WHOLE& out) {
  if (text.rfind("kind: ", 0) != 0) return false;
  bool title = false, body = false;
  for (const std::string& line : text_split(text, '\n')) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
    if (key == "kind") {
      const auto kind = sync_kind_from_name(value);
      if (!kind) return false;
      out.kind = *kind;
      continue;
    }
    // Decoding comes before the key is looked at, so even a line with an unknown key must hold
    // base64 or the whole text is refused.
    const auto decoded = sync_unbase64(value);
    if (!decoded) return false;
    if (key == "title") title = true, out.title = *decoded;
    else if (key == "body") body = true, out.body = *decoded;
    else if (key == "rtf") out.rtf = *decoded;
  }
  // Both lines must be present, though their values may be empty; RTF is optional.
  return title && body;
}

std::string http_note_whole_txt(const tHTTP_REQUEST& request) {
  const std::vector<std::string> parts = text_split(request.path, '/');
  // "/api/notes/1f/body.txt" splits into "", "api", "notes", "1f", "body.txt", so the id is part
  // 3, read as hex. An unreadable id becomes 0 and gets the empty reply.
  const uint64_t id = parts.size() > 3 ? strtoull(parts[3].c_str(), nullptr, 16) : 0;
  log_linef(" == http_note_whole_txt %llx", static_cast<unsigned long long>(id));
  const tBASE* rec = id ? sync_find_note_or_item(id) : nullptr;
  return rec ? sync_whole_text(rec) : std::string();
}

void http_set_rich_retext_hook(tRICH_RETEXT_HOOK hook) { retext_hook() = std::move(hook); }
// The returned function is empty until one is installed, and calling an empty std::function
// throws, so test it first.
const tRICH_RETEXT_HOOK& http_rich_retext_hook() { return retext_hook(); }

bool sync_rtf_readable(const std::string& rtf) {
  const size_t start = rtf.find_first_not_of(" \t\r\n");
  // Only the opening is compared, not the rest of the RTF; text shorter than five characters
  // simply fails to match.
  return start != std::string::npos && rtf.compare(start, 5, "{\\rtf") == 0;
}
