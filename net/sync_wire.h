// What a note is, as it travels between instances: its title, its exact text, and for a rich note
// its RTF, for a form note the form text (template and values) it keeps in its body.
//
// A push may carry "kind: <k>" and, for a rich note, "rtf: <base64>" among its header lines; a
// peer that does not know them ignores them. The note route answers with the whole note when asked
// with the query variable "whole=1": lines "kind: <k>", "title: <base64>", "body: <base64>" and, for
// a rich note, "rtf: <base64>". A peer that does not know the variable answers its item text.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/http.h"

struct tBASE;

enum class tNOTE_KIND { PLAIN, RICH, FORM };

struct tNOTE_WHOLE {
  tNOTE_KIND kind = tNOTE_KIND::PLAIN;
  std::string title, body;
  std::string rtf;  // rich notes only
};

tNOTE_KIND sync_note_kind(const tBASE* rec);
// The note (in no bin) with this uniq_id, or none. Ids are unique per kind of item only in
// practice: two files made in the same second can give a note here the id of a book, a category
// or a bin there, and the sync, which carries notes alone, must never take such an item for it.
tBASE* sync_find_note(uint64_t uniq_id);
// The note with this uniq_id, else any item that has it (the routes read every kind of item).
tBASE* sync_find_note_or_item(uint64_t uniq_id);
const char* sync_kind_name(tNOTE_KIND kind);
std::optional<tNOTE_KIND> sync_kind_from_name(const std::string& name);
tNOTE_WHOLE sync_whole_of(const tBASE* rec);
bool sync_same_whole(const tNOTE_WHOLE& a, const tNOTE_WHOLE& b);
// Makes the note what `whole` says: title, text, RTF and the flags of its kind. A form's template
// and values are read again from its text.
void sync_whole_apply(tBASE* rec, const tNOTE_WHOLE& whole);

// Why a form note with this form text (template and values) cannot be kept here: its template's
// package is not installed, or the template does not load. Empty when it can, and when there is no
// content subsystem to ask.
std::string sync_form_refusal(const std::string& title, const std::string& form_text);
// Whether a rich note's RTF reads as RTF: it begins with "{\rtf" (after blanks), as the reader
// needs.
bool sync_rtf_readable(const std::string& rtf);
// A hash of what the note is (kind, title, text, RTF; a form's values are in its text), the same in
// every instance: the sync compares it with the one of the last synchronised state, since a
// change within the second of a sync leaves the version, in whole seconds, as it was.
uint64_t sync_whole_hash(const tNOTE_WHOLE& whole);

// The push header lines that carry the note's kind (and RTF).
std::string sync_push_parts(const tBASE* note);
// The note route's whole-note text, and its reader (false when the text is not in that form).
std::string sync_whole_text(const tBASE* rec);
bool sync_whole_parse(const std::string& text, tNOTE_WHOLE& out);

std::string sync_base64(const std::string& data);
std::optional<std::string> sync_unbase64(const std::string& text);

// The route "/api/notes/<id>/body.txt?whole=1": the whole note, empty when no item has the id.
std::string http_note_whole_txt(const tHTTP_REQUEST& request);

// Rebuilds a rich note's RTF for a new plain text, keeping the formatting and the tables of what
// did not change. nullopt when the RTF cannot be read. The window installs it (net has no
// rich-text reader).
using tRICH_RETEXT_HOOK = std::function<std::optional<std::string>(const std::string& rtf, const std::string& text)>;
void http_set_rich_retext_hook(tRICH_RETEXT_HOOK hook);
const tRICH_RETEXT_HOOK& http_rich_retext_hook();
