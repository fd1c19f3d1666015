// Rich text between the open item and the editor, and the File menu's rich-text commands: Insert
// file into note, Export to RTF and Import from RTF, and what a double click on an embedded file
// does. An embedded file is never run by the program: it is saved elsewhere, or handed to the
// desktop's program for its type after a question that names the type.
#pragma once
#include <functional>
#include <string>

struct tWIN;
struct tBASE;
class QTextEdit;
class QTextCharFormat;

// Replaces the editor's content by the item's RTF text. 1 on success; 0 without an editor or
// item, without RTF text, or when the text is not RTF (the editor is then left as it was).
int _win_load_rtf_to_note(QTextEdit* editor, tBASE* note);
// Writes the editor's content as the item's RTF text and makes the item rich (marking it dirty
// when it was not rich yet). The new text replaces the old one only when it was made and fits
// the store; otherwise the item is untouched and 0 is returned.
int _win_save_rtf_to_note(QTextEdit* editor, tBASE* note);

// File > Insert file into note... (Ctrl+I): a chosen file embedded at the end of the open item's
// text. Without an open item, or for a templated note, nothing is inserted and the status bar
// says why.
void win_insert_file(tWIN* win);
// File > Export to RTF...: what the editor shows, unsaved changes included, into a chosen file.
void win_export_rtf(tWIN* win);
// File > Import from RTF...: a chosen RTF file replaces the editor's content; the open item
// takes it at its next save.
void win_import_rtf(tWIN* win);

// A double click on an embedded object: asks whether to open the file it holds with the desktop's
// program for its type; otherwise offers to save it elsewhere.
void win_object_open(tWIN* win, const QTextCharFormat& object);
// Hands a file to the desktop's program for its type (replaced by tests). True when it was handed on.
std::function<bool(const std::string& path)>& win_desktop_opener();

// Wires the editor's object double click to win_object_open (once per editor).
void win_rich_editor_bind(tWIN* win);
