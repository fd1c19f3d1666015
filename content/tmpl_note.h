// Templated-note text: the [note]/[data] INI text a form note keeps in its body.
#pragma once
#include <functional>
#include <optional>
#include <string>

struct tBASE;
struct tTEMPLATE;

// The quoted form: '"', then \\ \" \n \r \t \a \b for those bytes, 0x20-0x7E as they are, every
// other byte as \xNN (lower-case hex), then '"'.
std::string tmpl_repr(const std::string& value);
// Exact inverse of tmpl_repr for a value that begins and ends with '"'; any other value is
// returned unchanged.
std::string tmpl_unrepr(const std::string& value);

// "[note]\ndlc=K\ntmpl=F\n": the text of a note made from a template and not yet saved.
std::string tmpl_note_short(const std::string& dlc, const std::string& file);

// The full text: [note] with the quoted package key, file and template id, then [data] with one
// "id.key=value" line per field key that does not begin with a digit. `value_of` gives a field's
// value. With `rec`, values of keys already in rec->data_keys are updated in place.
std::string tmpl_note_full(const std::string& dlc, const std::string& file, const tTEMPLATE& tmpl,
                           const std::function<std::string(const std::string& field_key)>& value_of, tBASE* rec);

// Reads rec->body into tmpl_dlc, tmpl_name, data_keys and data_values. 0 or the INI error code.
int tmpl_note_parse(tBASE* rec);
