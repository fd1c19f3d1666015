/*
 * Builds the find dialog on first use and runs one search step at a time over the window's text
 * editor. The dialog is remembered in a property of the element that opened it, and the dialog in
 * turn remembers the editor, so a search step needs nothing but the dialog. The place to go on
 * from is kept on the editor itself as FIND_POS, which means dialogs opened from different
 * elements continue from the same position.
 */
#include "ui/dialogs/find.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QVariant>
#include <algorithm>

#include "frame/lang.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "ui/window/placement.h"
#include "ui/window/win.h"

namespace {

QDialog* build_find_dialog(tWIN* win) {
  // The main dialog is the Qt parent, so it owns this dialog and deletes it along with itself.
  auto* dialog = new QDialog(win->dlg_main);
  dialog->setWindowTitle(QString::fromStdString(lang_text("window", "Find")));
  dialog->setModal(false);
  dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  dialog->setProperty("MULTITEXT", QVariant::fromValue<QObject*>(win->multitext));
  auto* box = new QVBoxLayout(dialog);
  box->setContentsMargins(10, 10, 10, 10);
  box->setSpacing(5);
  box->addWidget(new QLabel(QString::fromStdString(lang_text("window", "Find What:")), dialog));
  auto* text = new QLineEdit(dialog);
  text->setObjectName("FIND_TEXT");
  text->setMinimumWidth(text->fontMetrics().averageCharWidth() * 20);
  box->addWidget(text);
  auto* exact = new QCheckBox(QString::fromStdString(lang_text("window", "Case Sensitive")), dialog);
  exact->setObjectName("FIND_CASE");
  box->addWidget(exact);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* next = new QPushButton(QString::fromStdString(lang_text("window", "Find Next")), dialog);
  auto* close = new QPushButton(QString::fromStdString(lang_text("window", "Close")), dialog);
  // Both buttons share the wider one's width.
  int width = std::max(next->sizeHint().width(), close->sizeHint().width());
  next->setMinimumWidth(width);
  close->setMinimumWidth(width);
  next->setDefault(true);  // Enter
  row->addWidget(next);
  row->addWidget(close);
  box->addLayout(row);
  // The dialog is also the context object of the connection, so the handler cannot run after the
  // dialog is gone.
  QObject::connect(next, &QPushButton::clicked, dialog, [dialog] { win_find_next(dialog); });
  QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { win_find_close(dialog); });
  // Esc rejects the dialog, which only hides it.
  return dialog;
}

}  // namespace

QWidget* win_find(tWIN* win, QObject* element) {
  // A window without an editor gets no dialog, as there would be nothing to search.
  if (!win || !element || !win->multitext) return nullptr;
  auto* dialog = qobject_cast<QDialog*>(element->property("FIND_DIALOG").value<QObject*>());
  if (!dialog) {
    dialog = build_find_dialog(win);
    element->setProperty("FIND_DIALOG", QVariant::fromValue<QObject*>(dialog));
  }
  win_dialog_centre(dialog);
  dialog->show();
  dialog->raise();
  if (auto* text = dialog->findChild<QLineEdit*>("FIND_TEXT")) text->setFocus();
  return dialog;
}

void win_find_key(tWIN* win) {
  if (win) win_find(win, win->dlg_main);
}

bool win_find_next(QWidget* dialog) {
  if (!dialog) return false;
  auto* editor = qobject_cast<QTextEdit*>(dialog->property("MULTITEXT").value<QObject*>());
  auto* needle_box = dialog->findChild<QLineEdit*>("FIND_TEXT");
  auto* exact = dialog->findChild<QCheckBox*>("FIND_CASE");
  if (!editor || !needle_box) return false;
  // Positions are the editor's own (UTF-16 units), so selections stay exact past non-ASCII text.
  const QString text = editor->toPlainText();
  const QString needle = needle_box->text();
  const Qt::CaseSensitivity cs = exact && exact->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // A property that was never set reads as 0, so the first search starts at the top. If the text
  // has become shorter than the saved position, the search also restarts there.
  int start = editor->property("FIND_POS").toInt();
  if (start < 0 || start > text.size()) start = 0;
  // An empty search text would match at every position, so it is treated as not found.
  qsizetype hit = needle.isEmpty() ? -1 : text.indexOf(needle, start, cs);
  // Wraps once. For "one" in "one two one" the hits are at 0 and 8, leaving FIND_POS at 3 and then
  // 11; the third step finds nothing from 11 and returns to 0. After a miss FIND_POS is unchanged.
  if (hit < 0 && start > 0 && !needle.isEmpty()) hit = text.indexOf(needle, 0, cs);
  if (hit < 0) {
    sys_message(lang_text("window", "Warning"), lang_text("window", "Text not found."));
    return false;
  }
  const int end = static_cast<int>(hit + needle.size());
  editor->setProperty("FIND_POS", end);
  editor->setFocus();
  QTextCursor cursor = editor->textCursor();
  // The first call puts the anchor at the start of the hit and the second moves only the cursor,
  // which selects the hit. textCursor returns a copy, so nothing shows until setTextCursor.
  cursor.setPosition(static_cast<int>(hit));
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
  editor->ensureCursorVisible();
  return true;
}

void win_find_close(QWidget* dialog) {
  if (dialog) dialog->hide();
}
