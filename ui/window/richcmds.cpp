/*
 * Moves rich text between a note, the editor and files on disk. Loading and saving a note go
 * through rtf_read and rtf_write on the editor's document, with the note changed only after the
 * new RTF passes the store's size limit. The menu commands share one pattern: find the editor, ask
 * for a path, read or write the whole file, and report a failure in the status bar or a message
 * box. An embedded file goes from the object's stored data to a cleaned name, then a question,
 * then either a temporary copy for the desktop or a copy where the user chooses.
 */
#include "ui/window/richcmds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include "frame/lang.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/base.h"
#include "store/rtf.h"
#include "ui/richtext/rich_edit.h"
#include "ui/richtext/rich_object.h"
#include "ui/richtext/rtf.h"
#include "ui/views/statusbar.h"
#include "ui/window/desktop.h"
#include "ui/window/win.h"

namespace {

// Null when the window has no text widget or one of another kind, so callers test the result
// before using it.
QTextEdit* editor(tWIN* win) { return qobject_cast<QTextEdit*>(win->multitext); }

// Returns nothing, which lets the commands report and leave in one statement. Without a status bar
// the text still reaches the log.
void status(tWIN* win, const std::string& text) {
  log_linef(" -- %s", text.c_str());
  if (win->statusbar) sb_set_message(win->statusbar, text);
}

// QSaveFile writes to a temporary file and puts it in place only at commit, so a failed write
// leaves an existing file as it was. An error in write() is not tested here because commit() then
// returns false.
bool write_file(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(bytes);
  return file.commit();
}

// Every byte of the file, NUL bytes included.
std::optional<QByteArray> read_file(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray data = file.readAll();
  // readAll has no way to signal an error, so a partly read file shows up only here. An empty file
  // is no error and gives an empty array.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return data;
}

// A file named by untrusted data: only its last part, never a path, never empty.
QString safe_name(const QString& label) {
  // Backslashes become slashes first, so a Windows path is cut as well: "C:\docs\a.txt" gives
  // "a.txt". A label ending in a slash gives an empty name and takes the fallback below.
  QString name = QFileInfo(QString(label).replace('\\', '/')).fileName();
  if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String(".")) name = QStringLiteral("embedded file");
  return name;
}

bool desktop_open(const std::string& path) {
  // The path is captured by value, so the message can still name the file if the callback runs
  // after this function has returned.
  win_desktop_open(QUrl::fromLocalFile(QString::fromStdString(path)), [path] {
    sys_message("Quillhaven", text_format(lang_text("window", "No program of the desktop could open the file. It is "
                                                              "saved at: %s").c_str(),
                                          path.c_str()));
  });
  return true;
}

// The file goes into a folder of its own under the temporary folder, which stays after the call:
// the desktop's program reads it later.
bool open_with_desktop(const QString& name, const QByteArray& bytes) {
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillhaven-open-XXXXXX"));
  if (!dir.isValid()) return false;
  // Without this the folder and the copy would be deleted when dir goes out of scope, as the
  // function returns.
  dir.setAutoRemove(false);
  const QString path = dir.filePath(name);
  if (!write_file(path, bytes)) return false;
  return win_desktop_opener()(path.toStdString());
}

}  // namespace

std::function<bool(const std::string& path)>& win_desktop_opener() {
  // One opener for the whole program, handed out by reference: assigning to the result changes
  // what every later open uses.
  static std::function<bool(const std::string&)> opener = desktop_open;
  return opener;
}

int _win_load_rtf_to_note(QTextEdit* edit, tBASE* note) {
  if (!edit || !note) {
    log_linef("no note passed or can't get hwnd: %d, %d", note ? 1 : 0, edit ? 1 : 0);
    return 0;
  }
  // Reset before the test below, so a note without RTF has its position cleared too.
  note->rtf_pos = 0;
  if (!note->rtf) return 0;
  std::string error;
  if (!rtf_read(QByteArray::fromStdString(*note->rtf), edit->document(), &error)) {
    log_linef("message send failed: %s", error.c_str());
    return 0;
  }
  return 1;
}

int _win_save_rtf_to_note(QTextEdit* edit, tBASE* note) {
  log_linef("_win_save_rtf_to_note, hwnd=%d", edit ? 1 : 0);
  if (!edit || !note) {
    log_linef("no note passed or can't get hwnd: %d, %d", note ? 1 : 0, edit ? 1 : 0);
    return 0;
  }
  const QByteArray rtf = rtf_write(*edit->document());
  // Tested before the note is touched, so text that is too large leaves the old RTF, flags and
  // position in place.
  if (static_cast<size_t>(rtf.size()) > RTF_UNPACK_MAX) {
    log_linef("message send failed: the RTF text has %lld bytes", static_cast<long long>(rtf.size()));
    return 0;
  }
  note->rtf_pos = 0;
  note->rtf = rtf.toStdString();
  // Only the change from plain to rich sets dirty here; for a note that is already rich the flag
  // stays as it was, even though its RTF was replaced.
  if (!(note->flags & FLAG_RTF)) {
    note->flags |= FLAG_RTF;
    note->dirty = 1;
  }
  return 1;
}

void win_insert_file(tWIN* win) {
  log_line(" == win_insert_file");
  tBASE* item = win->edited;
  QTextEdit* edit = editor(win);
  if (!item || !edit) return status(win, lang_text("window", "Open a note first to insert a file into it."));
  if (item->flags & FLAG_TEMPLATED)
    return status(win, lang_text("window", "A file cannot be inserted into a templated note."));
  const std::optional<std::string> path = sys_choose_file("Insert into note", "All Files (*)", false);
  if (!path) return;
  const std::optional<QByteArray> bytes = read_file(*path);
  if (!bytes) return status(win, text_format(lang_text("window", "Could not read %s").c_str(), path->c_str()));
  // The file is stored as hex digits in the note's RTF, which the store keeps to a fixed size.
  if (static_cast<size_t>(bytes->size()) * 2 + static_cast<size_t>(edit->document()->characterCount()) >
      RTF_UNPACK_MAX)
    return status(win, text_format(lang_text("window", "%s is too large to be stored in a note.").c_str(),
                                   path->c_str()));
  rich_insert_file(edit->document(), QFileInfo(QString::fromStdString(*path)).fileName(), *bytes);
  edit->moveCursor(QTextCursor::End);
}

void win_export_rtf(tWIN* win) {
  log_line(" == win_export_rtf");
  QTextEdit* edit = editor(win);
  if (!edit) return;
  std::optional<std::string> path = sys_choose_file("Save note as RTF", "RTF Files (*.rtf)", true);
  if (!path) return;
  // "notes" becomes "notes.rtf", while "notes.txt" keeps its ending.
  if (QFileInfo(QString::fromStdString(*path)).suffix().isEmpty()) *path += ".rtf";  // a name typed bare
  if (!write_file(QString::fromStdString(*path), rtf_write(*edit->document())))
    sys_message("Error", text_format(lang_text("window", "Could not write %s").c_str(), path->c_str()));
}

void win_import_rtf(tWIN* win) {
  log_line(" == win_import_rtf");
  QTextEdit* edit = editor(win);
  if (!edit || edit->isReadOnly()) return;
  const std::optional<std::string> path = sys_choose_file("Load note from RTF", "RTF Files (*.rtf)", false);
  if (!path) return;
  const std::optional<QByteArray> rtf = read_file(*path);
  if (!rtf) return status(win, text_format(lang_text("window", "Could not read %s").c_str(), path->c_str()));
  if (!rtf_read(*rtf, edit->document()))
    return status(win, text_format(lang_text("window", "%s is not an RTF file.").c_str(), path->c_str()));
  // Marks the imported text as a change not yet saved, since the note itself is not written here.
  edit->document()->setModified(true);
}

void win_object_open(tWIN* win, const QTextCharFormat& object) {
  const std::optional<tRICH_FILE> file = rich_package_file(object.property(RICH_OBJDATA).toByteArray());
  if (!file) return status(win, lang_text("window", "This object holds no file that can be opened or saved."));
  const QString name = safe_name(file->label);
  // The type is judged from the content as well as the name, and its readable description goes
  // into the question.
  const QString type = QMimeDatabase().mimeTypeForFileNameAndData(name, file->bytes).comment();
  const std::string question =
      text_format(lang_text("window", "The note holds the file \"%s\" (%s). Open it with the program your desktop "
                                      "uses for this type?\n\nOnly open files you trust. Cancel lets you save it "
                                      "instead.")
                      .c_str(),
                  name.toStdString().c_str(), type.toStdString().c_str());
  if (sys_confirm("Quillhaven", question)) {
    // With the default opener, false means that the copy could not be made, which is what the
    // message says; a desktop that finds no program is reported by desktop_open's callback.
    if (!open_with_desktop(name, file->bytes))
      sys_message("Error", text_format(lang_text("window", "Could not open %s: no copy could be written to the "
                                                           "temporary folder %s.").c_str(),
                                       name.toStdString().c_str(), QDir::tempPath().toStdString().c_str()));
    return;
  }
  const std::optional<std::string> path = sys_choose_file("Save embedded file", "All Files (*)", true);
  if (!path) return;
  if (!write_file(QString::fromStdString(*path), file->bytes))
    sys_message("Error", text_format(lang_text("window", "Could not write %s").c_str(), path->c_str()));
}

void win_rich_editor_bind(tWIN* win) {
  auto* edit = dynamic_cast<RichEdit*>(win->multitext);
  // A handler already set is kept, so binding again changes nothing.
  if (!edit || edit->on_object) return;
  // The handler holds the bare window pointer, so the window must live as long as the editor can
  // call it.
  edit->on_object = [win](const QTextCharFormat& object) { win_object_open(win, object); };
}
