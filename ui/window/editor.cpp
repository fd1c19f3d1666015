#include "ui/window/editor.h"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextEdit>
#include <algorithm>
#include <optional>

#include "frame/lang.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/base.h"
#include "store/db_item.h"
#include "store/note.h"
#include "store/repeat.h"
#include "ui/led/led.h"
#include "ui/richtext/rich_render.h"
#include "ui/views/graph.h"
#include "ui/window/form.h"
#include "ui/views/statusbar.h"
#include "ui/window/richcmds.h"
#include "ui/window/themes.h"
#include "ui/window/win.h"

namespace {

bool is_templated(const tBASE* item) { return (item->flags & FLAG_TEMPLATED) && item->tmpl_name; }

bool template_available(const tBASE* item) {
  const auto& loads = base_hooks().template_loads;
  return loads && item->tmpl_dlc && loads(*item->tmpl_dlc, *item->tmpl_name);
}

void set_checked(QAction* toggle, bool on) {
  if (!toggle) return;
  const QSignalBlocker block(toggle);
  toggle->setChecked(on);
}

void set_shown(QWidget* widget, bool shown) {
  if (widget) widget->setVisible(shown);
}

// The editor control is a QTextEdit in the main layout; layouts may also make it a plain one.
std::string editor_text(const tWIN* win) {
  if (auto* rich = qobject_cast<QTextEdit*>(win->multitext)) return rich->toPlainText().toStdString();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(win->multitext)) return plain->toPlainText().toStdString();
  return {};
}

bool editor_modified(const tWIN* win) {
  if (auto* rich = qobject_cast<QTextEdit*>(win->multitext)) return rich->document()->isModified();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(win->multitext)) return plain->document()->isModified();
  return false;
}

void editor_mark_saved(tWIN* win) {
  if (auto* rich = qobject_cast<QTextEdit*>(win->multitext)) rich->document()->setModified(false);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(win->multitext)) plain->document()->setModified(false);
}

// The program's own write: the open item's content, no undo history into the previous item, not
// modified. A rich item shows its RTF; when it has none, or none that reads, the editor is cleared
// and shows its plain body, never what the previous item left there. A templated note shows
// nothing and cannot be typed into: its text is the form's.
void editor_load(tWIN* win, tBASE* item) {
  const QSignalBlocker block(win->multitext);
  win->updating++;
  const bool templated = is_templated(item);
  const QString body = templated ? QString() : QString::fromStdString(item->body);
  if (auto* rich = qobject_cast<QTextEdit*>(win->multitext)) {
    rich->setPlainText(QString());
    rich->setCurrentCharFormat(QTextCharFormat());
    if (templated || !(item->flags & FLAG_RTF) || !_win_load_rtf_to_note(rich, item)) rich->setPlainText(body);
    rich->document()->clearUndoRedoStacks();
    rich->moveCursor(QTextCursor::Start);
    rich->setReadOnly(templated);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(win->multitext)) {
    plain->setPlainText(body);
    plain->setReadOnly(templated);
  }
  editor_mark_saved(win);
  win->updating--;
}

// IUP's character units: a quarter of the average character width.
int char_units_width(const QWidget* widget, int units) {
  return QFontMetrics(widget->font()).averageCharWidth() * units / 4;
}

void clear_form_rows(tWIN* win) {
  for (QWidget* row : win->editor.form_rows) {
    row->hide();
    row->deleteLater();
  }
  win->editor.form_row_box = nullptr;  // a pending box is one of the rows
  win->editor.form_rows.clear();
  win->editor.form_texts.clear();
}

void append_box(tWIN* win, QWidget* box, const std::string& label) {
  win->editor.form_row_count++;
  QLayout* layout = win->form ? win->form->layout() : nullptr;
  if (!layout) {
    log_linef(" !! could not append field %s", label.c_str());
    sys_message("Error", "Could not append field");
    return;
  }
  layout->addWidget(box);
  box->show();
}

// Composes the templated-note text from the form; false when the template cannot be loaded (then
// nothing is saved). The note's field values in memory follow the text.
bool save_form(tWIN* win, tBASE* item) {
  std::optional<std::string> text = win_form_compose(win, item);
  if (!text) return false;
  log_linef("templated_data=%s", text->c_str());
  if (*text == item->body) {
    log_line(" -- no changed in templated data");
    return true;
  }
  log_line(" -- templated data has changed");
  item->body = std::move(*text);
  item->dirty = 1;
  if (const auto& parse = base_hooks().parse_templated) parse(item);
  return true;
}

// The editor's content into the item: its plain text and its RTF, which makes the item rich. Only
// what changed is taken, so a text that does not survive the editor unchanged (line ends, control
// characters) is not rewritten by merely opening it; a formatting change counts as a change. A
// plain note is taken at its first save, to become rich; books, folders and dated items, which are
// opened in passing by clicks in the views, only when their text changed. False when the RTF
// could not be made: the item then keeps its stored text.
bool editor_take(tWIN* win, tBASE* item) {
  const bool changed = editor_modified(win);
  const bool converts = item->type == TYPE_NOTE && !(item->flags & FLAG_RTF);
  if (!changed && !converts) return true;
  auto* rich = qobject_cast<QTextEdit*>(win->multitext);
  const std::string old_body = item->body;
  item->body = editor_text(win);
  if (rich && !_win_save_rtf_to_note(rich, item)) {
    item->body = old_body;
    if (win->statusbar)
      sb_set_message(win->statusbar, lang_text("window", "The note is too large to be saved; its last saved text is kept."));
    return false;
  }
  if (changed) item->dirty = 1;
  return true;
}

}  // namespace

void win_update_visibility(tWIN* win) {
  tBASE* item = win->edited;
  if (!item) return;
  set_checked(win->item_show_completed, win->view_flags & VIEW_FLAG_COMPLETED);
  set_checked(win->item_show_marked, win->view_flags & VIEW_FLAG_MARKED);
  set_checked(win->item_template_debugging, win->editor.template_debugging != 0);
  // The text and the form's container share the pane's height only when both show: the one shown
  // takes all of it.
  if (is_templated(item)) {
    const bool form_only = template_available(item);
    set_shown(win->template_error, !form_only);
    set_shown(win->multitext, !form_only);
    set_shown(win->main, form_only);
    return;
  }
  set_shown(win->template_error, false);
  set_shown(win->multitext, true);
  set_shown(win->main, false);
}

void win_editor_close(tWIN* win) {
  if (!win->edited) return;
  log_linef(" -- item %d has left the views; the editor closes it", win->edited->id);
  win->edited = nullptr;
  win_form_clear(win);
  clear_form_rows(win);
  const QSignalBlocker block(win->multitext);
  win->updating++;
  if (auto* rich = qobject_cast<QTextEdit*>(win->multitext)) {
    rich->clear();
    rich->document()->clearUndoRedoStacks();
    rich->setReadOnly(true);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(win->multitext)) {
    plain->clear();
    plain->setReadOnly(true);
  }
  editor_mark_saved(win);
  win->updating--;
  set_shown(win->template_error, false);
  set_shown(win->multitext, true);
  set_shown(win->main, false);
  if (win->graph_canvas) graph_redraw(win);
}

int win_editobj(tWIN* win, tBASE* item) {
  if (win->edited) item_note_save(win);
  if (!item) {
    log_line(" !! win_editobj got NULL object parameter");
    return 0;
  }
  if (item->load_level == LOAD_HEADER) {
    item = db_get_typed(item->type, item->id);
    if (!item) {
      log_line(" !! win_editobj got NULL object after full load");
      return 0;
    }
  }
  // Opening an occurrence computed for the views stores it: the editor works on a stored record.
  item = repeat_stored(item);
  if (!item) return 0;
  win->edited = item;
  if (item->type == TYPE_NOTE) {
    const auto* note = static_cast<const tCANVAS_ITEM*>(item);
    log_linef("editing note at position %d,%d", note->x, note->y);
  }
  win_rich_editor_bind(win);
  editor_load(win, item);
  // The form edits a templated note; the text editor, read-only and empty then, holds nothing of it.
  if (is_templated(item))
    win_form_build(win, item);
  else
    win_form_clear(win);
  win_update_visibility(win);
  if (win->graph_canvas) graph_redraw(win);
  win_load_controls(win);
  win_update_theme_menu(win);
  return 1;
}

void win_load_controls(tWIN* win) {
  log_linef(" == win_load_controls %d", win->id);
  tBASE* item = win->edited;
  if (!item) return;
  log_linef(" -- note %d", item->id);
  if (item->load_level == LOAD_HEADER) sys_message("Error", "Trying to load controls on partially loaded note");
  log_linef(" -- existing window field last: %d", static_cast<int>(win->editor.form_rows.size()) - 1);
  clear_form_rows(win);
  win_make_field(win, "Title", -1, -1, 0, 0);
}

QLineEdit* win_make_field(tWIN* win, const std::string& label, int32_t from_note_id, int32_t field_index,
                          int half_width, int close_row) {
  log_linef(" == win_make_field fromNoteId=%d index=%d label=%s", from_note_id, field_index, label.c_str());
  const std::string key = text_format("%d.%d", from_note_id, field_index);
  std::optional<std::string> value;
  if (field_index == -1 && win->edited) value = win->edited->title;
  else if (field_index == -2 || field_index == -3) value = std::string();
  else
    log_linef("Unknown field index: %d fromNoteId %d, in object %d", field_index, from_note_id,
              win->edited ? win->edited->id : 0);
  log_linef(" -- key=%s", key.c_str());
  if (value) log_linef(" -- val=%s", value->c_str());
  else log_line(" -- val is NULL");

  auto* row = new QWidget(win->form);
  auto* row_layout = new QHBoxLayout(row);
  row_layout->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QString::fromStdString(label), row);
  caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  caption->setContentsMargins(5, 2, 5, 2);
  caption->setFixedWidth(char_units_width(caption, 40) + 10);
  auto* text = new QLineEdit(row);
  if (half_width == 1) text->setFixedWidth(char_units_width(text, 70));
  else text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  text->setText(QString::fromStdString(value.value_or("")));
  text->setObjectName(QString::fromStdString(key));
  if (field_index == -1 && win->multitext) QWidget::setTabOrder(text, win->multitext);  // Tab: title, then text
  text->setProperty("FROM_NOTE_ID", from_note_id);
  text->setProperty("FIELD_INDEX", field_index);
  row->setProperty("FROM_NOTE_ID", from_note_id);
  row->setProperty("FIELD_INDEX", field_index);
  // textEdited fires for the user's typing only, never for the program's own setText.
  QObject::connect(text, &QLineEdit::textEdited, text, [win, text]() { win_field_changed(win, text); });
  row_layout->addWidget(caption);
  row_layout->addWidget(text, 1);
  win->editor.form_texts.push_back(text);
  log_linef("TEXT RASTERSIZE=%dx%d", text->sizeHint().width(), text->sizeHint().height());

  // Half-width fields share a box in pairs; a box waits for its second field unless the row is
  // closed. Every box made here is in form_rows, so the next open destroys it with its rows.
  QWidget* box = row;
  if (half_width == 1) {
    box = win->editor.form_row_box;
    const bool pending = box != nullptr;
    if (!pending) {
      box = new QWidget(win->form);
      auto* box_layout = new QHBoxLayout(box);
      box_layout->setContentsMargins(2, 2, 2, 2);
      box_layout->setSpacing(1);
      win->editor.form_rows.push_back(box);
    }
    box->layout()->addWidget(row);
    win->editor.form_row_box = pending || close_row ? nullptr : box;
    if (!pending && !close_row) return text;
  } else {
    row_layout->setContentsMargins(2, 2, 2, 2);
    win->editor.form_rows.push_back(row);
  }
  append_box(win, box, label);
  return text;
}

void win_field_changed(tWIN* win, QLineEdit* text) {
  const int32_t from_note_id = text->property("FROM_NOTE_ID").toInt();
  const int32_t field_index = text->property("FIELD_INDEX").toInt();
  const std::string value = text->text().toStdString();
  log_linef(" == win_field_changed field key=%d.%d", from_note_id, field_index);
  log_linef(" -- new value %s", value.c_str());
  tBASE* item = win->edited;
  if (!item) return;
  if (field_index == -1) {
    log_linef(" -- storing value on title for note %d", item->id);
    item->title = value;
  }
  item->dirty = 1;
}

int win_set_date(tWIN* win, tTIME date) {
  // A cell or column picked in the view shown before would frame the same place in the new one,
  // and its date would still be taken by new items.
  win->picked_cell = win->picked_column = -1;
  if (win->view_mode == VIEW_WEEK) win->agenda_week_pick = 0;
  if (win->view_mode == VIEW_MONTH) win->agenda_month_pick = 0;
  date.h = date.i = date.s = 0;
  const int err = date_update_ts(&date);
  if (err) {
    log_linef(" !! failed to set date, err: %d", err);
    return 0;
  }
  if (win->view_mode == VIEW_DAY) win->agenda_day = date.sse;
  else if (win->view_mode == VIEW_WEEK) win->agenda_week = date.sse;
  else if (win->view_mode == VIEW_MONTH) win->agenda_month = date.sse;
  if (win->agendaDateSelection) {
    const QSignalBlocker block(win->agendaDateSelection);
    win->updating++;
    led_set(win->agendaDateSelection, "VALUE", date_format_ymd_slash(date));
    win->updating--;
  }
  return 1;
}

int item_note_save(tWIN* win) {
  log_line(" == item_note_save");
  tBASE* item = win->edited;
  if (!item) return 0;
  tBASE_SAVING busy;  // the editor's text is taken into the record before the store saves it
  const std::string old_body = item->body;
  if (is_templated(item) && !save_form(win, item)) return 0;
  if (!is_templated(item) && !editor_take(win, item)) return 0;
  if (!item->dirty && item->body == old_body) {
    log_line(" -- value unchanged, skipping save");
    return 0;
  }
  log_linef(" -- old value len %d", static_cast<int>(old_body.size()));
  log_linef(" -- new value len %d", static_cast<int>(item->body.size()));
  if (!base_save(item->type, item)) return 0;  // the store has told the user why
  editor_mark_saved(win);
  rich_forget(&win->graph.rich, item->id);
  win_refresh(win);
  if (win->graph_canvas) graph_redraw(win);
  return 1;
}

int item_note_save_typing(tWIN* win, const tBASE* item) {
  tBASE* open = win->edited;
  if (!open || !item || open->id != item->id || open->type != item->type) return 0;
  bool typed = open->dirty || editor_modified(win);
  if (!typed && is_templated(open)) {
    const std::optional<std::string> form = win_form_compose(win, open);
    typed = form && *form != open->body;
  }
  return typed ? item_note_save(win) : 0;
}

void win_focus_title(tWIN* win) {
  if (!win->editor.form_texts.empty()) win->editor.form_texts.front()->setFocus();
}
