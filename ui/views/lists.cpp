// The list views: filling the to-do, anniversary and habit matrices, and the in-place edits,
// ticks and clicks on them.
#include "ui/views/lists.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "frame/date.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/base.h"
#include "store/db_item.h"
#include "store/habit.h"
#include "store/note.h"
#include "store/todo.h"
#include "ui/led/led.h"
#include "ui/window/editor.h"
#include "ui/window/win.h"

namespace {

constexpr int VIEW_CLICKED_LIST = 2;
constexpr int VIEW_CLICKED_HABITS = 7;
constexpr Qt::ItemFlags CELL_PLAIN = Qt::ItemIsEnabled | Qt::ItemIsSelectable;

QTableWidget* table(QWidget* control) { return qobject_cast<QTableWidget*>(control); }

int32_t count_of(const tLIST* list) { return list ? list_count(list) : 0; }

tBASE* item_of(const tLIST* list, int lin) {
  if (!list || lin < 1 || lin > list_count(list)) return nullptr;
  return static_cast<tBASE*>(list_get(list, lin - 1));
}

// The window of a control; a control outside any window is reported.
tWIN* window_of(QWidget* control) {
  tWIN* win = control ? win_of(control) : nullptr;
  if (!win) sys_message("Error", "Window handle is null in list event");
  return win;
}

// The items behind a control's rows; false (after a message) for a control that is none of the
// window's lists.
bool list_of(tWIN* win, QWidget* control, tLIST** out) {
  *out = nullptr;
  if (control && (control == win->list_matrix || control == win->anniversaries)) {
    *out = win->list_results;
    return true;
  }
  if (control && control == win->habits_matrix) {
    *out = win->habit_results;
    return true;
  }
  sys_message("Error", "Cannot find appropriate list control for selected list");
  return false;
}

// Which cells show a toggle: the week's seven days, none in the anniversary view, else the done
// column of the to-do list and the day column of the other matrices.
bool is_toggle(const tWIN* win, const QWidget* control, int col) {
  if (win->view_mode == VIEW_WEEK) return col >= 2 && col <= 8;
  if (win->view_mode == VIEW_ANNIVERSARIES) return false;
  return control == win->list_matrix ? col == 4 : col == 2;
}

// Writes one cell, reusing its item. A toggle cell shows a check box; other cells take typing
// when `editable`.
void put_cell(QTableWidget* t, int lin, int col, const std::string& text, Qt::ItemFlags flags,
              std::optional<bool> checked = std::nullopt) {
  if (lin < 1 || col < 1 || lin > t->rowCount() || col > t->columnCount()) return;
  QTableWidgetItem* item = t->item(lin - 1, col - 1);
  if (!item) {
    item = new QTableWidgetItem;
    t->setItem(lin - 1, col - 1, item);
  }
  item->setText(QString::fromStdString(text));
  item->setFlags(flags);
  if (checked) item->setCheckState(*checked ? Qt::Checked : Qt::Unchecked);
  else item->setData(Qt::CheckStateRole, QVariant());
}

Qt::ItemFlags text_flags(bool editable) { return editable ? CELL_PLAIN | Qt::ItemIsEditable : CELL_PLAIN; }

void put_toggle(tWIN* win, QTableWidget* t, int lin, int col, bool on, bool has_item) {
  if (has_item && is_toggle(win, t, col)) put_cell(t, lin, col, "", CELL_PLAIN | Qt::ItemIsUserCheckable, on);
  else put_cell(t, lin, col, "", text_flags(false));
}

// The first column takes the remaining width, the others keep fixed widths, each at least as wide
// as its header's title.
void set_widths(QTableWidget* t, std::initializer_list<int> fixed) {
  QHeaderView* header = t->horizontalHeader();
  int col = 1;
  for (int width : fixed) {
    if (col >= t->columnCount()) break;
    header->setSectionResizeMode(col, QHeaderView::Fixed);
    const int title = t->horizontalHeaderItem(col) ? header->sectionSizeHint(col) : 0;
    t->setColumnWidth(col, std::max(width, title));
    col++;
  }
  if (t->columnCount() > 0) header->setSectionResizeMode(0, QHeaderView::Stretch);
}

// The habits grid asks its pane for the room its columns need: the title column as wide as its
// header and the habits' titles (a title longer than about 24 characters may be cut), beside the
// day columns and a vertical scroll bar. The splits of the day and week views then give it that
// much, at the window's first size too, rather than cutting the header or the titles.
void ask_habits_room(QTableWidget* t) {
  QHeaderView* header = t->horizontalHeader();
  const int longest_title = t->fontMetrics().averageCharWidth() * 24;
  const int titles = static_cast<const QAbstractItemView*>(t)->sizeHintForColumn(0);  // -1 without rows
  int width = std::max(header->sectionSizeHint(0), std::min(titles, longest_title));
  for (int col = 1; col < t->columnCount(); col++) width += t->columnWidth(col);
  if (t->verticalHeader()->isVisible()) width += t->verticalHeader()->width();
  width += t->verticalScrollBar()->sizeHint().width() + 2 * t->frameWidth();
  t->setMinimumWidth(width);
}

std::string local_text(int64_t ts, const char* format) {
  int error = 0;
  const tTIME t = date_from_unix(ts, &error);
  if (error) return "";
  if (format[0] == 'Y') return std::to_string(t.y);
  return text_format("%02lld-%02lld", static_cast<long long>(t.m), static_cast<long long>(t.d));
}

std::string priority_text(int32_t priority) {
  const auto p = static_cast<uint32_t>(priority);
  std::string out;
  if (const char first = static_cast<char>(p >> 24)) out += first;
  if (const char second = static_cast<char>((p >> 16) & 0xFF)) out += second;
  return out;
}

// Sort keys: creation, then the priority word with items without a priority last.
int32_t list_created_key(const void* item) {
  const int32_t created = static_cast<const tBASE*>(item)->created;
  return created < 0 ? 0 : created;
}

int32_t list_priority_key(const void* item) {
  const auto* base = static_cast<const tBASE*>(item);
  if (base->type != TYPE_TODO) return 0x10000;
  const int32_t priority = static_cast<const tTODO*>(base)->priority;
  return priority <= 0 ? 0x10000 : static_cast<int32_t>(static_cast<uint32_t>(priority) >> 16);
}

// The calendar day `days` after a local date, at noon (clear of daylight-saving changes).
int64_t day_after(int64_t date, int days) {
  int error = 0;
  tTIME t = date_from_unix(date, &error);
  if (error) return date + static_cast<int64_t>(days) * 86400;
  t.d += days;
  t.h = 12;
  t.i = t.s = 0;
  return date_update_ts(&t) == 0 ? t.sse : date + static_cast<int64_t>(days) * 86400;
}

// The day bit of a habit for a date, as shown: clear for days before the start or beyond what the
// database keeps. Never asks about the start.
bool habit_day_shown(tHABIT* habit, int64_t date) {
  const int d = habit_day_index(habit, date, false);
  return d >= 0 && d < HABIT_STORED_DAYS && (habit->tracking->days[d] & 1);
}

// ---- in-place edits ----

std::vector<std::string> dash_parts(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('-', start), text.size());
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A part counts only as a whole decimal number other than 0.
std::optional<int> number(const std::string& part) {
  if (part.empty() || part.size() > 9) return std::nullopt;
  char* end = nullptr;
  const long value = strtol(part.c_str(), &end, 10);
  if (*end != '\0' || value == 0) return std::nullopt;
  return static_cast<int>(value);
}

// The typed date on the base's local date at 00:00:30; nullopt when the text has the wrong number
// of parts (the caller clears the date) or the date is out of the stored range (a date past the last
// the file holds is refused with a message).
std::optional<int32_t> typed_date(const std::string& text, int64_t base, bool anniversary, bool* clear) {
  const std::vector<std::string> parts = dash_parts(text);
  const size_t n = parts.size();
  *clear = anniversary ? (n < 1 || n > 3) : (n < 2 || n > 3);
  if (*clear) return std::nullopt;
  int error = 0;
  tTIME t = date_from_unix(base, &error);
  if (error) return std::nullopt;
  auto part = [&](size_t i) { return i < n ? number(parts[i]) : std::nullopt; };
  if (anniversary && n == 1) {
    if (auto y = part(0)) t.y = *y;
  } else {
    const std::optional<int> month = part(0);
    if (month) {
      t.m = *month;
      if (auto d = part(1)) t.d = *d;
    }
    if (auto y = part(2); y && (month || anniversary)) t.y = *y;
  }
  t.h = 0;
  t.i = 0;
  t.s = 30;
  error = date_update_ts(&t);
  if (!error && t.sse > DATE_LAST) {
    sys_message("Quillhaven", date_range_text());
    return std::nullopt;
  }
  if (error || t.sse < INT32_MIN) {
    log_linef(" !! list date out of range: %s", text.c_str());
    return std::nullopt;
  }
  return static_cast<int32_t>(t.sse);
}

// Notes and to-dos: title, priority (to-dos only) and due date.
void edit_todo(tBASE* todo, int col, const std::string& text) {
  if (col == 1) {
    todo->title = text;
    log_linef("TODO title entered: %s", text.c_str());
  } else if (col == 2 && todo->type == TYPE_TODO) {
    uint32_t priority = 0;
    if (text.size() >= 2) {
      char first = text[0];
      if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
      priority = static_cast<uint32_t>(static_cast<uint8_t>(first)) << 24 |
                 static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16;
    }
    static_cast<tTODO*>(todo)->priority = static_cast<int32_t>(priority);
    log_linef("TODO priority entered: %s", text.c_str());
  } else if (col == 3) {
    // The column shows month and day only: the year stays the item's own unless typed.
    const int64_t base = todo->due_ts != 0 ? todo->due_ts : date_clock();
    bool clear = false;
    const std::optional<int32_t> due = typed_date(text, base, false, &clear);
    if (due) {
      todo->due_ts = *due;
      log_linef("TODO due date entered: %ld", static_cast<long>(*due));
    } else if (clear) {
      todo->due_ts = 0;
      log_line("TODO due date cleared");
    }
  }
  todo->dirty = 1;
}

void edit_anniversary(tBASE* item, int col, const std::string& text) {
  if (col == 1) {
    item->title = text;
  } else if (col == 2 || col == 3) {
    const int64_t base = item->due_ts == 0 || item->due_ts == -1 ? date_clock() : item->due_ts;
    bool clear = false;
    const std::optional<int32_t> due = typed_date(text, base, true, &clear);
    if (due) {
      item->due_ts = *due;
      log_linef("ANNIVERSARY DATE ENTERED: %ld", static_cast<long>(*due));
    } else if (clear) {
      item->due_ts = 0;
    }
  }
  item->dirty = 1;
}

// Runs a matrix signal's work once the signal has returned: the work refills the very table whose
// item or editor delivered the signal.
void later(QTableWidget* t, std::function<void()> work) {
  QTimer::singleShot(0, t, std::move(work));
}

// Typing in the due column: month-day with an optional year; the parser reads what it can.
class DueDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      static const QRegularExpression re(QStringLiteral("^\\d{0,2}(-\\d{0,2}(-\\d{0,4})?)?$"));
      line->setValidator(new QRegularExpressionValidator(re, line));
    }
    return editor;
  }
};

void bind_matrix(QWidget* control, std::initializer_list<int> widths, bool due_column) {
  QTableWidget* t = table(control);
  if (!t) return;
  set_widths(t, widths);
  if (due_column) t->setItemDelegateForColumn(2, new DueDelegate(t));
  QObject::connect(t, &QTableWidget::cellClicked, t, [t](int row, int col) {
    later(t, [t, row, col] { list_click_cb(t, row + 1, col + 1); });
  });
  QObject::connect(t, &QTableWidget::currentCellChanged, t, [t](int row, int, int, int) {
    if (tWIN* win = win_of(t); win && row >= 0) win->clicked_line = row + 1;
  });
  QObject::connect(t, &QTableWidget::itemChanged, t, [t](QTableWidgetItem* item) {
    const int lin = item->row() + 1, col = item->column() + 1;
    if (item->flags() & Qt::ItemIsUserCheckable) {
      const int status = item->checkState() == Qt::Checked ? 1 : 0;
      later(t, [t, lin, col, status] { list_togglevalue(t, lin, col, status); });
    } else {
      const std::string text = item->text().toStdString();
      later(t, [t, lin, col, text] { list_edit(t, lin, col, text); });
    }
  });
}

}  // namespace

void list_fill_todo(tWIN* win) {
  QTableWidget* t = table(win->list_matrix);
  if (!t) return;
  const QSignalBlocker block(t);
  win->updating++;
  tLIST* list = win->list_results;
  const int n = count_of(list);
  t->setRowCount(list ? n + 1 : 0);
  if (list) {
    list_radix_sort(list, list_created_key);
    list_radix_sort(list, list_priority_key);
  }
  for (int lin = 1; lin <= t->rowCount(); lin++) {
    const tBASE* item = item_of(list, lin);
    // The empty last row takes the title of a new entry.
    put_cell(t, lin, 1, item ? item->title : "", text_flags(true));
    const bool todo = item && item->type == TYPE_TODO;
    put_cell(t, lin, 2, todo ? priority_text(static_cast<const tTODO*>(item)->priority) : "", text_flags(item != nullptr));
    put_cell(t, lin, 3, item && item->due_ts > 0 ? local_text(item->due_ts, "m-d") : "", text_flags(item != nullptr));
    put_toggle(win, t, lin, 4, item && (item->flags & FLAG_DONE), item != nullptr);
  }
  win->updating--;
  set_widths(t, {80, 90, 60});
  t->viewport()->update();
}

void list_fill_habits(tWIN* win) {
  QTableWidget* t = table(win->habits_matrix);
  if (!t) return;
  const QSignalBlocker block(t);
  win->updating++;
  tLIST* list = win->habit_results;
  const int columns = win->view_mode == VIEW_DAY ? 2 : win->view_mode == VIEW_WEEK ? 8 : 1;
  t->setColumnCount(columns);
  t->setRowCount(count_of(list));
  if (win->view_mode == VIEW_DAY && win->agendaDateSelection)
    led_set(t, "0:2", led_get(win->agendaDateSelection, "VALUE").value_or(""));
  for (int lin = 1; lin <= t->rowCount(); lin++) {
    tBASE* item = item_of(list, lin);
    auto* habit = item && item->type == TYPE_HABIT ? static_cast<tHABIT*>(item) : nullptr;
    if (habit && !habit->tracking) habit->tracking = std::make_unique<tDB_FRAME_TRACKING>();
    put_cell(t, lin, 1, habit ? habit->title : "", text_flags(habit != nullptr));
    for (int col = 2; col <= columns; col++) {
      const int64_t date = win->view_mode == VIEW_WEEK ? day_after(win->agenda_week, col - 2) : win->agenda_day;
      put_toggle(win, t, lin, col, habit && habit_day_shown(habit, date), habit != nullptr);
    }
  }
  win->updating--;
  if (columns == 8) set_widths(t, {20, 20, 20, 20, 20, 20, 20});
  else set_widths(t, {60});
  ask_habits_room(t);
  t->viewport()->update();
}

void list_fill_anniversaries(tWIN* win) {
  QTableWidget* t = table(win->anniversaries);
  if (!t) return;
  const QSignalBlocker block(t);
  win->updating++;
  tLIST* list = win->list_results;
  t->setColumnCount(3);
  t->setRowCount(count_of(list));
  for (int lin = 1; lin <= t->rowCount(); lin++) {
    const tBASE* item = item_of(list, lin);
    const bool shown = item && item->type == TYPE_ANNIVERSARY;
    // Dates before 1970 are negative and still dates: only 0 means none.
    const bool dated = shown && item->due_ts != 0;
    put_cell(t, lin, 1, shown ? item->title : "", text_flags(shown));
    put_cell(t, lin, 2, dated ? local_text(item->due_ts, "m-d") : "", text_flags(shown));
    put_cell(t, lin, 3, dated ? local_text(item->due_ts, "Y") : "", text_flags(shown));
  }
  win->updating--;
  set_widths(t, {60, 60});
  t->viewport()->update();
}

tBASE* list_item_at(QWidget* control, int lin) {
  tWIN* win = window_of(control);
  tLIST* list = nullptr;
  if (!win || !list_of(win, control, &list)) return nullptr;
  const tBASE* item = item_of(list, lin);
  return item ? db_get_typed(item->type, item->id) : nullptr;
}

int list_click(QWidget* control, int lin, int open_all) {
  tWIN* win = window_of(control);
  tLIST* list = nullptr;
  if (!win || !list_of(win, control, &list)) return 0;
  log_linef(" == list_click %d click line %d", win->id, lin);
  tBASE* item = item_of(list, lin);
  if (!item) return 0;
  if (item->type == TYPE_NOTE) {
    item = note_get(item->id, LOAD_FULL);
  } else if (item->type == TYPE_TODO || item->type == TYPE_HABIT) {
    if (!open_all) return 0;
    item = item->type == TYPE_TODO ? static_cast<tBASE*>(todo_get(item->id, LOAD_FULL))
                                   : static_cast<tBASE*>(habit_get(item->id, LOAD_FULL));
  }
  if (!item) return 0;
  if (win->lists.dirty) {
    win->lists.dirty = 0;
    win_refresh(win);
  }
  return win_editobj(win, item) ? 1 : 0;
}

void list_click_cb(QWidget* control, int lin, int) {
  tWIN* win = window_of(control);
  if (!win) return;
  win->clicked_view = control == win->habits_matrix ? VIEW_CLICKED_HABITS : VIEW_CLICKED_LIST;
  win->clicked_line = lin;
  list_click(control, lin, 0);
}

void list_togglevalue(QWidget* control, int lin, int col, int status) {
  tWIN* win = window_of(control);
  tLIST* list = nullptr;
  if (!win || win->updating || !list_of(win, control, &list)) return;
  tBASE* item = item_of(list, lin);
  if (!item) return;
  if (item->load_level == LOAD_HEADER) item = db_get_typed(item->type, item->id);
  if (!item) {
    log_linef(" !! list toggle: cannot load item on line %d", lin);
    return;
  }
  if (item->type == TYPE_NOTE || item->type == TYPE_TODO) {
    item->flags = status ? item->flags | FLAG_DONE : item->flags & ~FLAG_DONE;
  } else if (item->type == TYPE_HABIT) {
    auto* habit = static_cast<tHABIT*>(item);
    int d = -1;
    if (win->view_mode == VIEW_DAY) d = habit_day_index(habit, win->agenda_day);
    else if (win->view_mode == VIEW_WEEK) d = habit_day_index(habit, day_after(win->agenda_week, col - 2));
    if (d >= 0) habit_set_day(habit, d, status);
  }
  item->dirty = 1;
  base_save(item->type, item);
  win_refresh(win);
}

void list_edit(QWidget* control, int lin, int col, const std::string& text) {
  tWIN* win = window_of(control);
  tLIST* list = nullptr;
  if (!win || !list_of(win, control, &list)) return;
  log_linef(" == list_edit %d click line %d col %d mode %d update %d", win->id, lin, col, 0, 1);
  if (lin < 1) return;
  tBASE* item = item_of(list, lin);
  if (item) {
    const uint32_t type = item->type;
    item = db_get_typed(type, item->id);
    if (!item) {
      sys_message("Quillhaven", text_format("Could not save changes made in list view to item with type %d.", type));
      return;
    }
    if (type == TYPE_NOTE || type == TYPE_TODO) edit_todo(item, col, text);
    else if (type == TYPE_ANNIVERSARY) edit_anniversary(item, col, text);
    else if (type == TYPE_HABIT && col == 1) item->title = text, item->dirty = 1;
  } else if (control == win->list_matrix && col == 1 && !text.empty()) {
    if (win->list_findtypes & TYPE_TODO) item = todo_create();
    else if (win->list_findtypes & TYPE_NOTE) item = note_create();
    if (item) item->title = text, item->dirty = 1;
  }
  if (!item) return;
  base_save(item->type, item);
  win_refresh(win);
  win->lists.dirty = 1;
}

void lists_bind(tWIN* win) {
  bind_matrix(win->todo_list, {80, 90, 60}, true);
  bind_matrix(win->daily_list, {80, 90, 60}, true);
  bind_matrix(win->anniversaries, {60, 60}, false);
  bind_matrix(win->daily_habits, {60}, false);
  bind_matrix(win->weekly_habits, {20, 20, 20, 20, 20, 20, 20}, false);
  bind_matrix(win->habits_matrix, {}, false);
}
