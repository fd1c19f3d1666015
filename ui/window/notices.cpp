/*
 * Connects the web server's callbacks to the main window. One hook logs a notice and opens a
 * message box that does not block; the typing hooks save what is being typed before a web change
 * and report the note that keeps it. Each hook holds a guarded pointer to the main dialog and
 * tests it at the call.
 */
#include "ui/window/notices.h"

#include <QMessageBox>
#include <QPointer>

#include "frame/log.h"
#include "net/http.h"
#include "net/http_notes.h"
#include "store/base.h"
#include "ui/window/editor.h"
#include "ui/window/placement.h"
#include "ui/window/timer.h"
#include "ui/window/win.h"

QWidget* win_notice(QWidget* parent, const std::string& title, const std::string& text) {
  const QMessageBox::Icon icon = title == "Error" ? QMessageBox::Critical : QMessageBox::Information;
  auto* box = new QMessageBox(icon, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                              parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  // Has to come before show(): the centring is armed for the next showing and does nothing to a
  // visible box.
  win_dialog_centre(box);
  box->show();
  return box;
}

void win_notices_install(tWIN* win) {
  // The server outlives the window: a notice after the window is gone only reaches the log.
  QPointer<QWidget> dialog = win->dlg_main;
  http_set_notice_hook([dialog](const std::string& title, const std::string& text) {
    log_linef(" -- web notice: %s", text.c_str());
    if (dialog) win_notice(dialog, title, text);
  });
}

void win_typing_guard_install(tWIN* win) {
  QPointer<QWidget> dialog = win->dlg_main;
  tHTTP_TYPING_HOOKS hooks;
  // The dialog is tested first, so win is read only while the dialog exists.
  hooks.save = [win, dialog](tBASE* item) { return dialog && !win->closing && item_note_save_typing(win, item) == 1; };
  hooks.kept = [win, dialog](const tBASE* item, const tBASE* copy) {
    const std::string text = "The note \"" + item->title + "\" was changed through the web API while you typed in it: " +
                             "it shows the text that came, and your typing is kept in the note \"" + copy->title + "\".";
    log_linef(" -- %s", text.c_str());
    if (dialog) win_push_notice(win, text);
  };
  http_set_typing_hooks(std::move(hooks));
}
