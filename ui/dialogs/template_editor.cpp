/*
 * Lets the user edit a template's fields as lines of a grid. Choosing a title loads its file from
 * the package, parses the layout into t->data.rows and copies those rows into the grid; saving
 * goes the other way, reading the grid back into rows before the writer is called. Between the
 * two, the grid holds the user's edits, and the id cell of a line also carries the id it was saved
 * under. Qt signals fire for the program's own changes too, so code that fills the grid or lists
 * holds a tFILLING meanwhile. data.modified decides whether opening, reloading or closing asks a
 * question first.
 */
#include "ui/dialogs/template_editor.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QShortcut>
#include <QTableWidget>

#include "content/dlc.h"
#include "content/dlc_file.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "ui/dialogs/runner.h"
#include "ui/led/led.h"
#include "ui/window/placement.h"

namespace {

// Must follow the column order of template_grid in the layout file: the window is refused when the
// number of columns differs, but their order is not checked. Loops that start at COL_ID leave out
// the menu column.
enum { COL_MENU = 0, COL_ID, COL_TYPE, COL_STYLE, COL_SIZE, COL_TEXT, COL_ROWS, COLUMNS };
constexpr int FIRST_LINES = 100;
constexpr int ROW_WIDTH = 400;  // the writer's row boxes are about this wide
const char* const NEW_ENTRY = "<New>";
// The empty first entry lets the user clear a type or style again.
const QStringList TYPES{"", "label", "text", "multiline", "matrixex", "vbox", "hbox", "scrollbox"};
const QStringList STYLES{"", "heading", "subheading"};
const QStringList SIZES{"large", "medium", "small", "custom"};

// Incremented before use; Save As subtracts 8000 again to number its "Untitled" names from 1.
int window_counter = 8000;

// A count and not a flag, because these scopes nest: clear_grid holds one while
// win_template_add_row takes its own for each line, and the end of an inner one must not switch
// the handlers back on.
struct tFILLING {  // the program's own changes of the grid and lists, not the user's
  tWIN_TEMPLATE* t;
  explicit tFILLING(tWIN_TEMPLATE* t) : t(t) { t->filling++; }
  ~tFILLING() { t->filling--; }
};

// QTableWidget gives null for a cell that was never filled; that reads as empty text.
std::string cell(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text().toStdString() : std::string();
}

// Creates the item on first use, and the grid then owns it. Changing an item's text raises
// itemChanged, so callers hold a tFILLING.
void set_cell(QTableWidget* grid, int row, int column, const std::string& text) {
  QTableWidgetItem* item = grid->item(row, column);
  if (!item) {
    item = new QTableWidgetItem();
    grid->setItem(row, column, item);
  }
  item->setText(QString::fromStdString(text));
}

// The saved id lies under Qt::UserRole, apart from the visible text, so typing a new id does not
// overwrite it. Empty when the cell has no item or no id was stored.
std::string original_of(const QTableWidget* grid, int row) {
  const QTableWidgetItem* item = grid->item(row, COL_ID);
  return item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

// The saved id travels with its line when lines are added or deleted.
void set_original(QTableWidget* grid, int row, const std::string& id) {
  // Writing the cell's own text back creates a missing item, so the next line does not meet a null
  // pointer.
  set_cell(grid, row, COL_ID, cell(grid, row, COL_ID));
  grid->item(row, COL_ID)->setData(Qt::UserRole, QString::fromStdString(id));
}

// After a save: the ids just written are the ones a later edit of each line is compared with.
void keep_saved_ids(tWIN_TEMPLATE* t) {
  // Storing item data raises itemChanged just as new text does; without this the handler would
  // mark the window as changed right after a save.
  tFILLING f(t);
  // Relies on rows being in grid order, as win_template_read_grid leaves them. The smaller count
  // keeps the index inside both.
  const int lines = std::min(t->grid->rowCount(), static_cast<int>(t->data.rows.size()));
  for (int row = 0; row < lines; row++) set_original(t->grid, row, t->data.rows[static_cast<size_t>(row)].original_value);
}

// Lines are removed and added again one by one because each needs its menu item and empty cells.
// Passing -1 appends without marking the window as changed.
void clear_grid(tWIN_TEMPLATE* t, int lines) {
  tFILLING f(t);
  t->grid->clearContents();
  t->grid->setRowCount(0);
  for (int i = 0; i < lines; i++) win_template_add_row(t, -1);
}

// No template chosen: Save asks for names and Delete for a choice, so neither reaches the file of
// a template the grid does not show.
void forget_template(tWIN_TEMPLATE* t) {
  // Rows, grid and data.modified are left alone, so unsaved lines still cause a question before
  // they are replaced.
  t->data.file.reset();
  t->data.title.reset();
  t->data.tree.reset();
  t->new_title.reset();
}

void write_rows(tWIN_TEMPLATE* t) {
  tFILLING f(t);
  // Leaves at least ten blank lines for additions: 20 rows give a grid of 100 lines, 95 rows one
  // of 105.
  clear_grid(t, std::max(FIRST_LINES, static_cast<int>(t->data.rows.size()) + 10));
  for (size_t i = 0; i < t->data.rows.size(); i++) {
    const tTEMPLATE_ROW& r = t->data.rows[i];
    const int row = static_cast<int>(i);
    set_cell(t->grid, row, COL_ID, r.id);
    set_original(t->grid, row, r.original_value);
    set_cell(t->grid, row, COL_TYPE, r.type);
    set_cell(t->grid, row, COL_STYLE, r.style);
    set_cell(t->grid, row, COL_SIZE, r.size);
    set_cell(t->grid, row, COL_TEXT, r.text);
    set_cell(t->grid, row, COL_ROWS, r.rows);
  }
}

// The present names are the starting values, in the order of the two text fields in `fields`; its
// note lines take no input and so do not count. *title and *file change only on OK.
bool ask_names(const char* caption, const char* fields, int height, std::string* title, std::string* file) {
  std::vector<std::string> values{*title, *file};
  if (!sys_wizard(caption, fields, &values, height)) return false;
  values.resize(2);
  *title = values[0];
  *file = values[1];
  return true;
}

// Drop-downs for the type, style and size columns; "custom" asks for the dimensions.
class CellDelegate : public QStyledItemDelegate {
 public:
  CellDelegate(tWIN_TEMPLATE* t, QObject* parent) : QStyledItemDelegate(parent), t_(t) {}

  // Columns without choices get the base class's editor. The two methods below tell the cases
  // apart by casting the editor to QComboBox.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QStringList* items = choices(index.column());
    if (!items) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    box->addItems(*items);
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box) return QStyledItemDelegate::setEditorData(editor, index);
    box->setCurrentText(index.data().toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box) return QStyledItemDelegate::setModelData(editor, model, index);
    QString value = box->currentText();
    // The word "custom" is not stored alone: entering 40 and 5 gives "custom:40,5". Cancelling
    // returns before setData, so the cell keeps its old value.
    if (index.column() == COL_SIZE && value == "custom") {
      std::vector<std::string> values;
      if (!sys_wizard("Dimensions", "Width=S; Height=S", &values, 100)) return;
      values.resize(2);
      value = QString::fromStdString("custom:" + values[0] + "," + values[1]);
    }
    // This raises itemChanged while filling is 0, which is how a choice from a drop-down comes to
    // mark the window as changed.
    model->setData(index, value);
  }

 private:
  static const QStringList* choices(int column) {
    if (column == COL_TYPE) return &TYPES;
    if (column == COL_STYLE) return &STYLES;
    if (column == COL_SIZE) return &SIZES;
    return nullptr;
  }
  tWIN_TEMPLATE* t_;
};

// Closing a window with changes offers to save them first.
class CloseGuard : public QObject {
 public:
  CloseGuard(tWIN_TEMPLATE* t, QObject* parent) : QObject(parent), t_(t) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The type is tested first, since win_template_close may put questions to the user and must
    // run for close events only. On a refusal, returning true keeps the event from the dialog,
    // which stays open.
    if (event->type() == QEvent::Close && !win_template_close(t_)) {
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  tWIN_TEMPLATE* t_;
};

// `row` counts from 0, but deletion counts lines from 1: for row 4, Add Above passes 4, Add Below
// 5 and Delete 5.
void row_menu(tWIN_TEMPLATE* t, int row) {
  auto* menu = new QMenu(t->dlg);
  menu->addAction(QStringLiteral("Add Above"), [t, row] { win_template_add_row(t, row); });
  menu->addAction(QStringLiteral("Add Below"), [t, row] { win_template_add_row(t, row + 1); });
  menu->addAction(QStringLiteral("Delete"), [t, row] { win_template_delete_row(t, row + 1); });
  // popup returns at once, so the menu has to remove itself. deleteLater waits for the event loop,
  // which leaves a chosen action time to run.
  QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  menu->popup(QCursor::pos());
}

// A user's edit of an id that was saved asks first: notes keep their values under the old id.
void id_edited(tWIN_TEMPLATE* t, QTableWidgetItem* item) {
  const std::string now = item->text().toStdString(), saved = original_of(t->grid, item->row());
  log_linef("VALUE_EDIT_CB: new value: %s, old value(?): %s", now.c_str(), saved.c_str());
  // A line with no saved id has nothing stored under an old one, and typing the saved id again
  // needs no question.
  if (saved.empty() || saved == now) return;
  if (sys_confirm("Template Validation Warning",
                  "Modifying the ID of a field that has been used will result in data loss.\n\nContinue?"))
    return;
  log_line("user canceled field ID edit");
  // Putting the old id back raises itemChanged once more; the count makes the handler ignore it.
  tFILLING f(t);
  item->setText(QString::fromStdString(saved));
}

// The connections use t->dlg as their context, so they end with that window, and the one built by
// a reload gets its own.
void bind(tWIN_TEMPLATE* t, const tLED& led) {
  auto button = [&](const char* name, const std::function<void()>& action) {
    // A control that is not a QAbstractButton is passed over silently; unlike the grid and the two
    // lists, buttons are not required for the window to open.
    if (auto* b = qobject_cast<QAbstractButton*>(led_handle(led, name)))
      QObject::connect(b, &QAbstractButton::clicked, t->dlg, action);
  };
  button("template_save", [t] { win_template_save(t); });
  button("template_save_as", [t] { win_template_save_as(t, true); });
  button("template_options", [t] { win_template_save_as(t, false); });
  button("template_delete", [t] { win_template_delete(t); });
  button("template_new", [t] { win_template_new(t); });
  // Cancel only hides the window; closing it is what offers to save.
  button("template_cancel", [t] {
    t->dlg->hide();
    t->showing = 0;
  });
  // Also fires when the program selects a package. Those places call win_template_fill_list
  // themselves, with the title to select if there is one.
  QObject::connect(t->package_list, &QComboBox::currentTextChanged, t->dlg, [t] {
    if (!t->filling) win_template_package_changed(t);
  });
  // textActivated comes from the user's choice alone, and also when the title already shown is
  // picked again.
  QObject::connect(t->template_list, &QComboBox::textActivated, t->dlg, [t](const QString& title) {
    if (!t->filling) win_template_open(t, title.toStdString());
  });
  // setItemDelegate does not take ownership, so the grid is made the delegate's parent.
  t->grid->setItemDelegate(new CellDelegate(t, t->grid));
  QObject::connect(t->grid, &QTableWidget::cellClicked, t->dlg, [t](int row, int column) {
    if (column == COL_MENU) row_menu(t, row);
  });
  QObject::connect(t->grid, &QTableWidget::itemChanged, t->dlg, [t](QTableWidgetItem* item) {
    if (t->filling) return;
    if (item->column() == COL_ID) id_edited(t, item);
    t->data.modified = 1;
    win_template_shade_rows(t);
  });
  t->dlg->installEventFilter(new CloseGuard(t, t->dlg));
}

void fill_packages(tWIN_TEMPLATE* t) {
  tFILLING f(t);
  t->package_list->clear();
  // Added first and without looking it up, since saved templates go there; the loop leaves it out
  // to avoid listing it twice. Other packages appear only if they have templates.
  t->package_list->addItem("user");
  if (const tDLC_LIST* list = dlc_get_list())
    for (const auto& package : *list)
      if (package->key != "user" && !package->tmpl_keys.empty()) t->package_list->addItem(QString::fromStdString(package->key));
  t->package_list->setCurrentIndex(0);
}

}  // namespace

// Builds the window from its layout file into `t`: the error window when the file lacks the
// editor's controls. A rebuild starts again from an empty grid, the first package and no template
// chosen.
static void win_template_refresh(tWIN_TEMPLATE* t, QWidget* parent) {
  log_line(" == win_template_refresh");
  forget_template(t);
  t->data.rows.clear();
  tLED led;
  std::optional<std::string> error = win_led_load("window_template.led", &led);
  t->dlg = led.root;
  t->grid = qobject_cast<QTableWidget*>(led_handle(led, "template_grid"));
  t->package_list = qobject_cast<QComboBox*>(led_handle(led, "template_package_list"));
  t->template_list = qobject_cast<QComboBox*>(led_handle(led, "template_list"));
  // The column count is checked here because the COL_ constants are used as indexes without
  // further tests.
  if (error || !t->grid || !t->package_list || !t->template_list || t->grid->columnCount() != COLUMNS) {
    delete led.root;
    t->dlg = win_error_dialog("Quillhaven Template Editor - ERROR",
                              error.value_or("window_template.led lacks the editor's controls"));
    t->grid = nullptr;
    return;
  }
  // Without Qt::Window the dialog would become a plain child inside its parent. setParent also
  // hides the widget, so callers show it afterwards.
  if (parent) t->dlg->setParent(parent, Qt::Window);
  t->dlg->setWindowTitle("Quillhaven Template Editor");
  bind(t, led);
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
    auto* shortcut = new QShortcut(keys, t->dlg);
    QObject::connect(shortcut, &QShortcut::activated, t->dlg, [t] { win_template_reload(t); });
  }
  t->data.modified = 0;
  clear_grid(t, FIRST_LINES);
  // Must come before win_template_fill_list, which takes the package key from the current item of
  // this list.
  fill_packages(t);
  win_template_fill_list(t, nullptr);
}

tWIN_TEMPLATE* win_template_show(const std::function<void()>& reload, QWidget* parent) {
  log_line(" == win_template_show");
  auto* t = new tWIN_TEMPLATE();
  t->id = ++window_counter;
  t->data.reload = reload;
  // Holds off win_template_reload while the window is built and shown. It is cleared before
  // returning, since show() does not wait for the window to close.
  t->showing = 1;
  win_template_refresh(t, parent);
  win_dialog_centre(t->dlg);
  t->dlg->show();
  log_line("template edit returned");
  t->showing = 0;
  return t;
}

void win_template_reload(tWIN_TEMPLATE* t) {
  if (t->showing || !t->dlg) return;
  // The rebuilt window starts from an empty grid: unsaved lines would be lost without a word.
  if (t->data.modified && !sys_confirm("Template Editor", "Reload without saving?")) return;
  t->showing = 1;
  QWidget* old = t->dlg;
  QWidget* parent = old->parentWidget();
  const QRect place = old->geometry();
  old->hide();
  // This runs from a shortcut that belongs to the old window, so deleting it at once would destroy
  // objects whose signal is still being handled.
  old->deleteLater();
  win_template_refresh(t, parent);
  t->dlg->setGeometry(place);
  t->dlg->show();
  t->showing = 0;
}

// after_line is the number of lines that stay above the new one: 0 puts it at the top, 3 makes it
// the fourth, and a number past the end appends it.
void win_template_add_row(tWIN_TEMPLATE* t, int after_line) {
  tFILLING f(t);
  const int row = after_line < 0 ? t->grid->rowCount() : std::min(after_line, t->grid->rowCount());
  t->grid->insertRow(row);
  set_cell(t->grid, row, COL_MENU, "...");
  // Enabled but not editable: a click still opens the row menu, while the dots cannot be typed
  // over.
  t->grid->item(row, COL_MENU)->setFlags(Qt::ItemIsEnabled);
  // Empty cells get an item too, because shading colours only cells that have one.
  for (int c = COL_ID; c < COLUMNS; c++) set_cell(t->grid, row, c, "");
  // The appends from clear_grid skip this, so a blank grid does not count as changed and is not
  // shaded again for each line.
  if (after_line >= 0) {
    t->data.modified = 1;
    win_template_shade_rows(t);
  }
}

void win_template_delete_row(tWIN_TEMPLATE* t, int line) {
  if (line < 1 || line > t->grid->rowCount()) return;
  tFILLING f(t);
  t->grid->removeRow(line - 1);
  t->data.modified = 1;
  win_template_shade_rows(t);
}

// Gives neighbouring lines that make up one row box the same background, white and grey in turn.
// Widths are added until they pass ROW_WIDTH, and the line that passes it still belongs to the
// band: widths of 150, 150 and 150 give sums of 150, 300 and 450, so the third line closes the
// band.
void win_template_shade_rows(tWIN_TEMPLATE* t) {
  // Setting a background raises itemChanged, whose handler calls this function; without the count
  // it would lead back here.
  tFILLING f(t);
  const int lines = t->grid->rowCount();
  int sum = 0, band_start = 0;
  bool white = true;
  for (int row = 0; row < lines; row++) {
    int w = 0, h = 0;
    tmpl_field_size(cell(t->grid, row, COL_TYPE), cell(t->grid, row, COL_SIZE), &w, &h);
    sum += w;
    // A sum of exactly ROW_WIDTH keeps the band open. The last line closes it whatever the sum, or
    // the final lines would stay uncoloured.
    if (sum <= ROW_WIDTH && row != lines - 1) continue;
    const QColor colour(white ? "#FFFFFF" : "#efefef");
    for (int r = band_start; r <= row; r++)
      for (int c = COL_ID; c < COLUMNS; c++)
        if (QTableWidgetItem* item = t->grid->item(r, c)) item->setBackground(colour);
    white = !white;
    band_start = row + 1;
    sum = 0;
  }
  for (int row = 0; row < lines; row++)
    if (QTableWidgetItem* item = t->grid->item(row, COL_MENU)) item->setBackground(QColor("#E1E1E1"));
}

// Blank lines are taken as well, so rows[i] stays grid line i, which keep_saved_ids needs. The
// braces fill tTEMPLATE_ROW by position, so the saved id stands before the rows column.
void win_template_read_grid(tWIN_TEMPLATE* t) {
  t->data.rows.clear();
  for (int row = 0; row < t->grid->rowCount(); row++)
    t->data.rows.push_back({cell(t->grid, row, COL_ID), cell(t->grid, row, COL_TYPE), cell(t->grid, row, COL_STYLE),
                            cell(t->grid, row, COL_SIZE), cell(t->grid, row, COL_TEXT), original_of(t->grid, row),
                            cell(t->grid, row, COL_ROWS)});
}

// Also makes the package now selected the current data.package_key, so callers select the package
// first. Without select_title, or with one that is not listed, nothing is selected, as findText
// then gives -1.
void win_template_fill_list(tWIN_TEMPLATE* t, const std::string* select_title) {
  tFILLING f(t);
  t->data.package_key = t->package_list->currentText().toStdString();
  t->template_list->clear();
  std::shared_ptr<tDLC> package = dlc_find_by_key(t->data.package_key);
  const std::vector<std::string> titles = package ? package->tmpl_keys : std::vector<std::string>();
  for (const std::string& title : titles) t->template_list->addItem(QString::fromStdString(title));
  // A template named with New... is listed before its first save.
  if (t->data.package_key == "user" && t->new_title &&
      std::find(titles.begin(), titles.end(), *t->new_title) == titles.end())
    t->template_list->addItem(QString::fromStdString(*t->new_title));
  // An empty user package starts its first template with New... instead.
  if (t->data.package_key == "user" && !titles.empty()) t->template_list->addItem(NEW_ENTRY);
  t->template_list->setCurrentIndex(select_title ? t->template_list->findText(QString::fromStdString(*select_title)) : -1);
}

// No title is selected, so the grid keeps its lines until the user chooses one.
void win_template_package_changed(tWIN_TEMPLATE* t) { win_template_fill_list(t, nullptr); }

namespace {

// The chosen template of the package, loaded; why it cannot be opened otherwise.
std::optional<std::string> load_chosen(tWIN_TEMPLATE* t, const std::string& title, std::optional<std::string>* file,
                                       const tTEMPLATE** tmpl) {
  std::shared_ptr<tDLC> package = dlc_find_by_key(t->data.package_key);
  if (!package) return text_format("the package %s is not loaded", t->data.package_key.c_str());
  const auto& keys = package->tmpl_keys;
  const auto at = std::find(keys.begin(), keys.end(), title);
  // Titles and file names are parallel lists: the title at index 2 has its file at index 2. Of
  // equal titles the first is taken, and the size test below covers a shorter list of files.
  const size_t index = static_cast<size_t>(at - keys.begin());
  if (at == keys.end() || index >= package->tmpl_values.size())
    return text_format("the package %s has no template of that title", t->data.package_key.c_str());
  *file = package->tmpl_values[index];
  *tmpl = dlc_load_template(t->data.package_key, **file);
  if (!*tmpl) return text_format("its file %s is missing or empty", (*file)->c_str());
  // win_template_open dereferences the layout without a test, so a template lacking one has to be
  // refused here.
  if (!(*tmpl)->layout) return text_format("its file %s holds no [tmpl] layout", (*file)->c_str());
  return std::nullopt;
}

// A template that cannot be opened is said so, and leaves no template chosen: the grid keeps its
// lines, but Save asks for names and Delete for a choice, so neither reaches another file.
void cannot_open(tWIN_TEMPLATE* t, const std::string& title, const std::string& why) {
  log_linef(" !! template %s cannot be opened: %s", title.c_str(), why.c_str());
  forget_template(t);
  {
    tFILLING f(t);
    t->template_list->setCurrentIndex(-1);
  }
  sys_message("Template Editor", text_format("The template %s cannot be opened: %s.", title.c_str(), why.c_str()));
}

}  // namespace

void win_template_open(tWIN_TEMPLATE* t, const std::string& title) {
  // A title from New... is in no package yet: loading it would fail, and cannot_open would then
  // forget its names.
  if (t->new_title && title == *t->new_title && t->data.title == title) return;  // the unsaved one, already open
  // The list already shows the title just picked, so a refusal sets it back to the open template,
  // or to the new entry when that has no title.
  if (t->data.modified && !sys_confirm("Template Editor", "Open new template without saving?")) {
    tFILLING f(t);
    t->template_list->setCurrentText(QString::fromStdString(t->data.title.value_or(NEW_ENTRY)));
    return;
  }
  t->new_title.reset();
  // Starts a template without names: having no file, Save will go to Save As. It counts as changed
  // from the start, so leaving it asks first.
  if (title == NEW_ENTRY) {
    t->data.file.reset();
    t->data.title.reset();
    t->data.tree.reset();
    t->data.rows.clear();
    clear_grid(t, FIRST_LINES);
    win_template_shade_rows(t);
    t->data.modified = 1;
    return;
  }
  std::optional<std::string> file;
  const tTEMPLATE* tmpl = nullptr;
  if (std::optional<std::string> error = load_chosen(t, title, &file, &tmpl)) {
    cannot_open(t, title, *error);
    return;
  }
  t->data.file = file;
  t->data.title = title;
  // Filled again because a title from New... may still be listed although new_title was dropped
  // above.
  win_template_fill_list(t, &title);
  t->data.tree = layout_parse_ex(*tmpl->layout, LAYOUT_PARSE_RAW);
  t->data.rows.clear();
  win_template_load_rows(&t->data, t->data.tree.get(), 0);
  write_rows(t);
  win_template_shade_rows(t);
  t->data.modified = 0;
}

// Returns 0 when nothing was saved; after a failed write the package key and the saved ids stay as
// they were.
int win_template_save(tWIN_TEMPLATE* t) {
  if (!t->data.file || t->data.file->empty()) return win_template_save_as(t, true);
  win_template_read_grid(t);
  // The writer reads the template's id from the package it was opened from: a template saved into
  // "user" keeps its id, so the notes made from it keep their fields.
  const bool other_package = t->data.package_key != "user";
  const int saved = win_template_write(&t->data, std::nullopt, std::nullopt);
  if (!saved) return 0;
  keep_saved_ids(t);
  t->new_title.reset();
  // Changed only after the write, which still needs the package the template came from.
  t->data.package_key = "user";
  if (other_package) sys_message("Quillhaven", "Note: Template has been saved to 'user' package.");
  {
    tFILLING f(t);
    t->package_list->setCurrentText("user");
  }
  // The switch above ran under tFILLING and so did not reach the change handler; the list is
  // refilled here, with the saved title selected.
  win_template_fill_list(t, t->data.title ? &*t->data.title : nullptr);
  return saved;
}

int win_template_save_as(tWIN_TEMPLATE* t, bool from_button) {
  // The first window, with id 8001, proposes "Untitled 1" and "Untitled_1.ini".
  const std::string untitled = std::to_string(t->id - 8000);
  std::string title = t->data.title.value_or("Untitled " + untitled);
  std::string file = t->data.file.value_or("Untitled_" + untitled + ".ini");
  std::optional<std::string> prev_title = t->data.title, prev_file = t->data.file;
  if (!ask_names("Save As",
                 "\t=L;Note: All modified templates are saved in the 'user'=L;package.=L;To make a copy of the template "
                 "change both title and file,=L;otherwise the existing item will be updated instead.=L;\t=L; Title - "
                 "Displayed to users=S;Filename - Physical filename in package=S;",
                 140, &title, &file))
    return 0;
  if (title.empty() || file.empty()) {
    sys_message("Save As", "Both Title and Filename are required. No changes have been made.");
    return 0;
  }
  // "notes" becomes "notes.ini", and "notes.ini" stays as it is. The length is tested first
  // because size() - 4 would wrap around for a shorter name.
  if (file.size() < 4 || file.compare(file.size() - 4, 4, ".ini") != 0) file += ".ini";
  // A template moves to the user package: a name from another package is not one to replace there.
  if (t->data.package_key != "user") prev_title = prev_file = std::nullopt;
  t->data.package_key = "user";
  // Needs the names held until now, so data.title and data.file are overwritten only further down.
  const bool title_changed = title != t->data.title.value_or(""), file_changed = file != t->data.file.value_or("");
  // A previous name is kept only for what the user left alone or renamed singly: a new title alone
  // keeps prev_title and drops prev_file, a new file name alone does the reverse. With both
  // changed neither is passed, which makes a copy; with none changed both are.
  if (from_button) {
    if (title_changed && file_changed) prev_title = prev_file = std::nullopt;
    else if (title_changed) prev_file = std::nullopt;
    else if (file_changed) prev_title = std::nullopt;
  }
  t->data.title = title;
  t->data.file = file;
  win_template_read_grid(t);
  const int saved = win_template_write(&t->data, prev_file, prev_title);
  if (saved) {
    keep_saved_ids(t);
    t->new_title.reset();
  }
  {
    tFILLING f(t);
    t->package_list->setCurrentText("user");
  }
  win_template_fill_list(t, &title);
  return saved;
}

void win_template_delete(tWIN_TEMPLATE* t) {
  const std::string title = t->template_list->currentText().toStdString();
  // Changing the package leaves data.file set while the list shows no title, so a file alone does
  // not prove a choice.
  if (title.empty() || title == NEW_ENTRY || !t->data.file) {
    sys_message("Quillhaven", "Select template to delete first.");
    return;
  }
  std::shared_ptr<tDLC> package = dlc_find_by_key(t->data.package_key);
  if (!package || package->name != "User") {
    sys_message("Quillhaven", "You can only delete items from the 'user' package.");
    return;
  }
  if (!sys_confirm("Delete Package Item", text_format("Are you sure you want to delete %s?", title.c_str()))) return;
  dlc_save_template("user", t->data.file, std::nullopt, t->data.file, title, std::nullopt);
  t->new_title.reset();
  // The grid keeps the deleted template's lines; with no file name left, Save leads to Save As,
  // where they can be stored anew.
  t->data.file.reset();
  t->data.title.reset();
  t->data.modified = 0;
  // The packages are read again before the list is filled, since its titles come from the loaded
  // packages.
  if (t->data.reload) t->data.reload();
  else dlc_rescan();
  win_template_fill_list(t, nullptr);
}

// Whether the user package already has a template of that title or file name.
bool user_template_exists(const std::string& title, const std::string& file) {
  std::shared_ptr<tDLC> user = dlc_find_by_key("user");
  if (!user) return false;
  const auto& titles = user->tmpl_keys;
  const auto& files = user->tmpl_values;
  // One match is enough, and the title and the file may belong to two different templates.
  return std::find(titles.begin(), titles.end(), title) != titles.end() ||
         std::find(files.begin(), files.end(), file) != files.end();
}

// Writes no file itself. The questions and checks come before the first change, so each early
// return leaves the window as it was.
void win_template_new(tWIN_TEMPLATE* t) {
  std::string title, file;
  if (!ask_names("New Template",
                 "\t=L; Note: All new templates are created in the 'user'=L; package.=L; \t=L; Title - Displayed to "
                 "users=S; Filename - Physical filename in package=S;",
                 120, &title, &file))
    return;
  if (title.empty() || file.empty()) {
    sys_message("New Template", "Both Title and Filename are required. No changes have been made.");
    return;
  }
  // Completed before the check below, which compares whole file names.
  if (file.size() < 4 || file.compare(file.size() - 4, 4, ".ini") != 0) file += ".ini";
  if (user_template_exists(title, file)) {
    sys_message("New Template", text_format("The 'user' package already has a template titled %s or stored as %s. "
                                            "No changes have been made.",
                                            title.c_str(), file.c_str()));
    return;
  }
  if (t->data.modified && !sys_confirm("Template Editor", "Open new template without saving?")) return;
  sys_message("New Template", text_format("Create new template named %s with title %s", file.c_str(), title.c_str()));
  // An empty grid under the new names, in the user package: Save writes it there.
  t->data.package_key = "user";
  t->data.title = title;
  t->data.file = file;
  // Has to be set before win_template_fill_list, which lists the title on the strength of it while
  // the package does not have it.
  t->new_title = title;
  t->data.tree.reset();
  t->data.rows.clear();
  {
    tFILLING f(t);
    t->package_list->setCurrentText("user");
  }
  win_template_fill_list(t, &title);
  clear_grid(t, FIRST_LINES);
  win_template_shade_rows(t);
  t->data.modified = 0;
}

// Cancelling Save As, or a failed write, does not yet keep the window open: both lead to the last
// question, and its answer decides.
bool win_template_close(tWIN_TEMPLATE* t) {
  if (!t->data.modified) return true;
  if (win_template_save_as(t, false)) return true;
  return sys_confirm("Template Editor", "Close without saving?") != 0;
}
