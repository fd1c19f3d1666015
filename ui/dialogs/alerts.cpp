#include "ui/dialogs/alerts.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <ctime>
#include <string>

#include "frame/date.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/sys.h"
#include "store/base.h"
#include "store/db_item.h"
#include "store/query.h"
#include "store/todo.h"
#include "ui/led/led.h"
#include "ui/window/placement.h"
#include "ui/window/win.h"

namespace {

constexpr int COLUMNS = 8;
constexpr int COLUMN_TITLE = 3;
constexpr int COLUMN_DISMISSED = 7;
constexpr int COLUMN_DONE = 8;
constexpr int CLOCK_MS = 1000;
constexpr int FLASH_MS = 500;  // one flash per clock tick

int32_t showings = 0;  // numbers every showing of the window in this process

QVariant data_value(tALERTS_DLG* rec) { return QVariant::fromValue(static_cast<void*>(rec)); }

std::string local_time(int64_t ts, const char* format) {
  const time_t t = static_cast<time_t>(ts);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return {};
  char buf[64];
  const size_t n = strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

const char* type_name(uint32_t type) {
  switch (type) {
    case TYPE_TODO: return "Todo";
    case TYPE_DAY: return "Day";
    case TYPE_EVENT: return "Event";
    case TYPE_ANNIVERSARY: return "Anniversary";
    default: return "";
  }
}

// "Alarm2", "Alarm1" or "Reminder", after the due marks the reminder check set.
const char* kind_name(const tBASE* item) {
  const auto* dated = dynamic_cast<const tTODO*>(item);
  if (dated && dated->alarm2_due) return "Alarm2";
  if (dated && dated->alarm1_due) return "Alarm1";
  return "Reminder";
}

std::string priority_letters(const tBASE* item) {
  const auto* dated = dynamic_cast<const tTODO*>(item);
  if (!dated) return {};
  std::string letters;
  for (int shift : {24, 16}) {
    const char c = static_cast<char>((static_cast<uint32_t>(dated->priority) >> shift) & 0xff);
    if (c) letters += c;
  }
  return letters;
}

// The acknowledgement flags of the alarms the reminder check marked on `item`; clears the marks.
uint32_t take_due_marks(tBASE* item) {
  auto* dated = dynamic_cast<tTODO*>(item);
  if (!dated) return 0;
  uint32_t acks = 0;
  if (dated->alarm1_due) acks |= FLAG_ALARM1_ACK;
  if (dated->alarm2_due) acks |= FLAG_ALARM2_ACK;
  dated->alarm1_due = dated->alarm2_due = 0;
  return acks;
}

// The item at full level (the cached record), or NULL when it cannot be read or is purged.
tBASE* full_item(tBASE* item) {
  if (!item || (item->flags & FLAG_DELETED)) return nullptr;
  if (item->load_level == LOAD_FULL) return item;
  return db_get_typed(item->type, item->id);
}

// Ends a showing: what happens when the window goes, by OK, Snooze or its close box.
void end_showing(tALERTS_DLG* rec) {
  if (rec->shown <= 0) return;
  log_line("alerts show returned");
  rec->shown--;
  if (rec->timer) rec->timer->stop();
  if (rec->items) list_free(rec->items);
  rec->items = nullptr;
  // The main window shows the acknowledged, dismissed and done marks.
  if (tWIN* win = win_of(rec->parent)) win_refresh(win);
}

void close_dialog(tALERTS_DLG* rec) {
  if (auto* dialog = qobject_cast<QDialog*>(rec->dialog)) dialog->done(0);  // hides; ends the showing
}

// The dialog's events: activation is recorded, and its close box acknowledges as OK does (the
// error dialog has no list, so closing it changes nothing).
class AlertsWatcher : public QObject {
 public:
  AlertsWatcher(tALERTS_DLG* rec, QObject* parent) : QObject(parent), rec_(rec) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != rec_->dialog) return false;
    switch (event->type()) {
      case QEvent::WindowActivate: rec_->active = 1; break;
      case QEvent::WindowDeactivate: rec_->active = 0; break;
      case QEvent::Close:
        if (rec_->shown > 0 && rec_->list) alerts_ok(rec_);
        break;
      default: break;
    }
    return false;
  }

 private:
  tALERTS_DLG* rec_;
};

void on_toggle(tALERTS_DLG* rec, QTableWidgetItem* cell) {
  const int line = cell->row() + 1, column = cell->column() + 1;
  if (!rec->items || alerts_dropcheck(line, column) != ALERTS_CONTINUE) return;
  alerts_togglevalue(rec, line, column, cell->checkState() == Qt::Checked ? 1 : 0);
  // The cell shows what is stored: a save the store refused puts the tick back.
  if (line > list_count(rec->items)) return;
  const auto* item = static_cast<const tBASE*>(list_get(rec->items, line - 1));
  const uint32_t flag = column == COLUMN_DISMISSED ? FLAG_DISMISSED : FLAG_DONE;
  QSignalBlocker block(rec->list);
  cell->setCheckState(item->flags & flag ? Qt::Checked : Qt::Unchecked);
}

QDialog* build_error_dialog(const std::string& error) {
  tLED led;
  const std::optional<std::string> failed = led_load_text(
      "alerts_error=dialog[TITLE=\"ERROR\", SIZE=400x200, EXPANDCHILDREN=YES, RESIZE=YES](\n"
      " alerts_error_text=label[WORDWRAP=YES, EXPAND=YES](\"\"))",
      &led);
  if (failed || !led.root) {
    log_linef(" !! alerts error dialog: %s", failed ? failed->c_str() : "no dialog");
    return new QDialog;
  }
  led_set(led_handle(led, "alerts_error_text"), "TITLE", error);
  return qobject_cast<QDialog*>(led.root);
}

// Loads the layout and takes its controls; the error text when that fails.
std::optional<std::string> load_controls(tALERTS_DLG* rec) {
  const std::string file = lang_text("alerts", "window_alerts.led");
  if (std::optional<std::string> error = sys_load_led(file)) return error;
  tLED* led = led_registered(file);
  if (!led) return text_format("%s was not loaded", file.c_str());
  auto* dialog = qobject_cast<QDialog*>(led_handle(*led, "window_alerts"));
  auto* ok = qobject_cast<QPushButton*>(led_handle(*led, "alerts_ok"));
  auto* snooze = qobject_cast<QPushButton*>(led_handle(*led, "alerts_snooze"));
  auto* list = qobject_cast<QTableWidget*>(led_handle(*led, "alerts_list"));
  auto* label = qobject_cast<QLabel*>(led_handle(*led, "time_label"));
  if (!dialog || !ok || !snooze || !list || !label)
    return text_format("%s lacks one of window_alerts, alerts_ok, alerts_snooze, alerts_list, time_label",
                       file.c_str());
  if (list->columnCount() < COLUMNS) list->setColumnCount(COLUMNS);
  rec->dialog = dialog;
  rec->ok_button = ok;
  rec->snooze_button = snooze;
  rec->list = list;
  rec->time_label = label;
  return std::nullopt;
}

void bind(tALERTS_DLG* rec) {
  auto* dialog = static_cast<QDialog*>(rec->dialog);
  dialog->setModal(false);
  dialog->installEventFilter(new AlertsWatcher(rec, dialog));
  QObject::connect(dialog, &QDialog::finished, dialog, [rec]() { end_showing(rec); });
  for (const QKeySequence& key : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
    auto* shortcut = new QShortcut(key, dialog);
    QObject::connect(shortcut, &QShortcut::activated, dialog, [rec]() { alerts_reload(rec); });
  }
  if (!rec->list) return;
  QObject::connect(rec->ok_button, &QPushButton::clicked, dialog, [rec]() {
    if (alerts_ok(rec) == ALERTS_CLOSE) close_dialog(rec);
  });
  QObject::connect(rec->snooze_button, &QPushButton::clicked, dialog, [rec]() { alerts_snooze(rec); });
  QObject::connect(rec->list, &QTableWidget::itemChanged, dialog,
                   [rec](QTableWidgetItem* cell) { on_toggle(rec, cell); });
}

// One cell of the list: text cells are read-only, the toggle cells can be ticked. `check` < 0
// leaves a toggle cell without a value.
void set_cell(QTableWidget* list, int line, int column, const std::string& text, int check = -1) {
  auto* cell = new QTableWidgetItem(QString::fromStdString(text));
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const bool toggle = alerts_dropcheck(line, column) == ALERTS_CONTINUE;
  if (toggle && alerts_edition(line, column) != ALERTS_IGNORE && check >= 0) {
    flags |= Qt::ItemIsUserCheckable;
    cell->setCheckState(check ? Qt::Checked : Qt::Unchecked);
  }
  cell->setFlags(flags);
  list->setItem(line - 1, column - 1, cell);
}

// Fills the list from the items, earliest due first; true when some line is an alarm.
bool fill_list(tALERTS_DLG* rec) {
  QSignalBlocker block(rec->list);
  rec->list->clearContents();
  const int count = list_count(rec->items);
  rec->list->setRowCount(count);
  list_sort(rec->items, base_cmp_due);
  bool any_alarm = false;
  for (int i = 0; i < count; i++) {
    auto* item = static_cast<tBASE*>(list_get(rec->items, i));
    if (tBASE* full = full_item(item)) {
      item = full;
      list_set(rec->items, i, item);
    }
    const int line = i + 1;
    const std::string kind = kind_name(item);
    if (kind != "Reminder") any_alarm = true;
    const bool dated = item->due_ts > 0;
    set_cell(rec->list, line, 1, type_name(item->type));
    set_cell(rec->list, line, 2, kind);
    set_cell(rec->list, line, 3, item->title);
    set_cell(rec->list, line, 4, priority_letters(item));
    set_cell(rec->list, line, 5, dated ? local_time(item->due_ts, "%m-%d") : "");
    set_cell(rec->list, line, 6, dated ? local_time(item->due_ts, "%H:%M") : "");
    // To-dos are done, not dismissed.
    set_cell(rec->list, line, COLUMN_DISMISSED, "",
             item->type == TYPE_TODO ? -1 : ((item->flags & FLAG_DISMISSED) ? 1 : 0));
    set_cell(rec->list, line, COLUMN_DONE, "", (item->flags & FLAG_DONE) ? 1 : 0);
  }
  return any_alarm;
}

// Columns of the window's own words (type, kind, priority, date, time, the toggles' headings) are
// widened to their texts in the list's font; the title keeps the layout's width. The list is never
// narrower than its columns, so the window opens showing all of them.
void fit_columns(QTableWidget* list) {
  if (!list) return;
  for (int c = 0; c < list->columnCount(); c++) {
    if (c == COLUMN_TITLE - 1) continue;
    const int layout_width = list->columnWidth(c);
    list->resizeColumnToContents(c);
    if (list->columnWidth(c) < layout_width) list->setColumnWidth(c, layout_width);
  }
  const int header = list->verticalHeader()->isVisible() ? list->verticalHeader()->width() : 0;
  list->setMinimumWidth(list->horizontalHeader()->length() + header + 2 * list->frameWidth() +
                        list->verticalScrollBar()->sizeHint().width());
}

// A refused showing: the reminder check marked alarms on items this window does not list; they
// must not count as due when those items are listed later.
void forget_marks(const tALERTS_DLG* rec, tLIST* items) {
  for (int i = 0; items && i < list_count(items); i++) {
    auto* item = static_cast<tBASE*>(list_get(items, i));
    if (rec->items && list_find_ptr(rec->items, item) >= 0) continue;
    take_due_marks(item);
  }
}

}  // namespace

void win_alerts_refresh(tALERTS_DLG* rec) {
  log_line(" == win_alerts_refresh");
  QPoint old_position;
  const bool rebuilt = rec->dialog != nullptr;
  if (rebuilt) {
    old_position = rec->dialog->pos();
    log_linef(" -- current position = %d,%d", old_position.x(), old_position.y());
    rec->dialog->hide();
    rec->dialog->disconnect();
    rec->dialog->deleteLater();  // a key of this dialog may be what runs now
  }
  rec->dialog = nullptr;
  rec->ok_button = rec->snooze_button = nullptr;
  rec->list = nullptr;
  rec->time_label = nullptr;
  if (std::optional<std::string> error = load_controls(rec)) {
    log_linef(" !! reminders window: %s", error->c_str());
    rec->dialog = build_error_dialog(*error);
  }
  bind(rec);
  rec->dialog->setProperty("DATA", data_value(rec));
  if (rec->list) rec->list->setProperty("DATA", data_value(rec));
  // Nothing is listed while the window is closed: the rebuilt window waits at the old place.
  if (rebuilt) rec->dialog->move(old_position);
}

tALERTS_DLG* win_alerts_show(tALERTS_DLG* rec, QWidget* parent, tLIST* items) {
  log_line(" == win_alerts_show");
  if (!rec) rec = new tALERTS_DLG;
  rec->shown++;
  if (rec->shown >= 2) {
    log_linef("Trying to show alerts window, but it is already visible: %d", rec->shown);
    rec->shown--;
    forget_marks(rec, items);
    if (items) list_free(items);
    return rec;
  }
  rec->items = items ? items : list_new();
  rec->id = ++showings;
  if (rec->is_new) {
    rec->is_new = 0;
    win_alerts_refresh(rec);
    rec->timer = new QTimer;
    QObject::connect(rec->timer, &QTimer::timeout, rec->timer, [rec]() { alerts_timer(rec); });
  }
  rec->timer->setProperty("DATA", data_value(rec));
  rec->dialog->setProperty("DATA", data_value(rec));
  if (rec->list) rec->list->setProperty("DATA", data_value(rec));
  alerts_timer(rec);
  rec->timer->start(CLOCK_MS);
  rec->parent = parent;
  if (rec->list) {
    rec->dialog->setWindowTitle(QStringLiteral("Quillhaven Alerts"));
    rec->snooze_button->setVisible(fill_list(rec));
  }
  fit_columns(rec->list);
  rec->dialog->adjustSize();  // to the items listed this time
  win_dialog_centre(rec->dialog);
  // Shown without taking the keyboard from the window the user types in: keys meant there must
  // not answer the reminders.
  rec->dialog->setAttribute(Qt::WA_ShowWithoutActivating);
  rec->dialog->show();
  return rec;
}

void win_alerts_destroy(tALERTS_DLG* rec) {
  if (!rec) return;
  delete rec->timer;
  if (rec->dialog) {
    rec->dialog->disconnect();
    delete rec->dialog;
  }
  if (rec->items) list_free(rec->items);
  delete rec;
}

int alerts_ok(tALERTS_DLG* rec) {
  log_line("Alerts OK button pressed");
  for (int i = 0; rec->items && i < list_count(rec->items); i++) {
    auto* listed = static_cast<tBASE*>(list_get(rec->items, i));
    const uint32_t acks = take_due_marks(listed);
    tBASE* item = full_item(listed);
    if (!item) continue;
    const uint32_t before = item->flags;
    item->flags |= acks;
    if (!base_save(item->type, item)) item->flags = before;  // the store said why; keep what is stored
  }
  return ALERTS_CLOSE;
}

int alerts_snooze(tALERTS_DLG* rec) {
  log_line("Alerts Snooze Alarms button pressed");
  for (int i = 0; rec->items && i < list_count(rec->items); i++) {
    auto* item = static_cast<tBASE*>(list_get(rec->items, i));
    item->flags &= ~take_due_marks(item);
  }
  close_dialog(rec);
  if (rec->parent) {
    rec->parent->show();
    rec->parent->raise();
    rec->parent->activateWindow();
  }
  return ALERTS_DEFAULT;
}

int alerts_timer(tALERTS_DLG* rec) {
  if (!rec->dialog) return ALERTS_DEFAULT;
  if (QApplication::activeWindow() == rec->dialog) {
    rec->active = 1;
  } else {
    if (rec->dialog->isVisible()) QApplication::alert(rec->dialog, FLASH_MS);
    rec->active = 0;
  }
  if (rec->time_label)
    rec->time_label->setText(QString::fromStdString(local_time(date_clock(), "%m-%d %H:%M:%S")));
  return ALERTS_DEFAULT;
}

int alerts_dropcheck(int line, int column) {
  if (line >= 1 && line <= 10000 && (column == COLUMN_DISMISSED || column == COLUMN_DONE)) return ALERTS_CONTINUE;
  return ALERTS_IGNORE;
}

int alerts_edition(int, int column) { return column >= 1 && column <= 6 ? ALERTS_IGNORE : ALERTS_DEFAULT; }

int alerts_togglevalue(tALERTS_DLG* rec, int line, int column, int status) {
  if (!rec->items || line < 1 || line > list_count(rec->items)) return ALERTS_DEFAULT;
  const uint32_t flag = column == COLUMN_DISMISSED ? FLAG_DISMISSED : column == COLUMN_DONE ? FLAG_DONE : 0;
  tBASE* item = full_item(static_cast<tBASE*>(list_get(rec->items, line - 1)));
  if (!flag || !item) return ALERTS_DEFAULT;
  const uint32_t before = item->flags;
  if (status) item->flags |= flag;
  else item->flags &= ~flag;
  item->dirty = 1;
  if (!base_save(item->type, item)) item->flags = before;  // the store said why; keep what is stored
  return ALERTS_DEFAULT;
}

int alerts_reload(tALERTS_DLG* rec) {
  if (rec->shown == 0) win_alerts_refresh(rec);
  return ALERTS_DEFAULT;
}
