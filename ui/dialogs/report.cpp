/*
 * Builds the habits report window, keeps its two date fields on Mondays and writes the report as a
 * page for the browser. win_habits_report places and shows what win_report_show built, then snaps
 * both fields; from there on signals drive the work. The layout's name table is gone once the
 * window is built, so later steps look fields up by object name among the dialog's children.
 */
#include "ui/dialogs/report.h"

#include <QAbstractButton>
#include <QDateEdit>
#include <QDialog>
#include <QUrl>

#include "frame/date.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/report.h"
#include "ui/dialogs/runner.h"
#include "ui/led/led.h"
#include "ui/window/desktop.h"
#include "ui/window/placement.h"
#include "ui/window/win.h"

namespace {

int report_dates_busy = 0;  // raised while the program itself writes a date field

tREPORT_OPENER& opener() {
  static tREPORT_OPENER open;
  return open;
}

// The result is true before it is known whether a browser appears; a failure reaches the user
// later through the callback.
bool open_in_browser(const std::string& path) {
  win_desktop_open(QUrl::fromLocalFile(QString::fromStdString(path)), [path] {
    sys_message("Habits Report",
                text_format("No web browser could show the habits report. Open it yourself: %s", path.c_str()));
  });
  return true;
}

QWidget* find(QWidget* dialog, const char* name) {
  return dialog ? dialog->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
}

// The field's year/month/day as "Y-m-d" with two-digit month and day; a text that does not parse
// is passed on with its slashes turned into dashes.
std::string dashed(std::string date) {
  if (std::optional<tTIME> t = date_parse("Y/m/d", date)) return date_format_ymd(*t);
  for (char& c : date)
    if (c == '/') c = '-';
  return date;
}

}  // namespace

void win_report_set_opener(const tREPORT_OPENER& open) { opener() = open; }

QWidget* win_report_show() {
  log_line(" == win_report_show");
  tLED led;
  std::optional<std::string> error = win_led_load(lang_text("prefs", "window_report.led"), &led);
  if (error) {
    log_linef(" !! habits report window: %s", error->c_str());
    return win_error_dialog("ERROR", *error);
  }
  QWidget* dialog = led_handle(led, "window_report");
  auto* go = qobject_cast<QAbstractButton*>(led_handle(led, "report_go_btn"));
  // The dialog must be the root of the layout: the window deletes itself on closing, and anything
  // outside it would be left behind.
  if (!dialog || !go || dialog != led.root) {
    delete led.root;
    log_line(" !! habits report window: dialog or button missing");
    return win_error_dialog("ERROR", "Error: Could not get dialog or button handle for report.");
  }
  QObject::connect(go, &QAbstractButton::clicked, dialog, [dialog] { win_report_go(dialog); });
  // Close, and Escape through it, closes the window.
  if (auto* close = qobject_cast<QAbstractButton*>(led_handle(led, "report_close_btn")))
    QObject::connect(close, &QAbstractButton::clicked, dialog, &QWidget::close);
  for (const char* name : {"report_from_date", "report_to_date"}) {
    auto* field = qobject_cast<QDateEdit*>(led_handle(led, name));
    if (!field) continue;
    // Picked from the calendar: snap at once; typed: snap when the typing is done, not between digits.
    QObject::connect(field, &QDateEdit::dateChanged, field, [field] {
      if (!field->hasFocus()) win_report_dates(field);
    });
    QObject::connect(field, &QDateEdit::editingFinished, field, [field] { win_report_dates(field); });
  }
  return dialog;
}

// Does not wait for the window to close. An error window from win_report_show takes the same path;
// it has no date fields, so the loop finds nothing to snap.
QWidget* win_habits_report(tWIN* win) {
  log_line(" == win_habits_report");
  QWidget* dialog = win_report_show();
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  win_dialog_centre(dialog);
  dialog->show();
  win_set_wind(dialog, win);
  for (const char* name : {"report_from_date", "report_to_date"})
    if (QWidget* field = find(dialog, name)) win_report_dates(field);
  return dialog;
}

// Wednesday 2024/3/13 becomes Monday 2024/3/11. Writing the field can send dateChanged and call
// this again, which the busy counter stops.
void win_report_dates(QWidget* date_field) {
  if (report_dates_busy || !date_field) return;
  std::string value = led_get(date_field, "VALUE").value_or("");
  int error = 0;
  tTIME monday = date_week_start(date_from_unix(date_parse_unix("Y/m/d", value), &error));
  report_dates_busy++;
  led_set(date_field, "VALUE", date_format_ymd_slash(monday));
  report_dates_busy--;
}

std::string win_report_go(QWidget* dialog) {
  log_line(" == win_report_go");
  std::string from = dashed(led_get(find(dialog, "report_from_date"), "VALUE").value_or(""));
  std::string to = dashed(led_get(find(dialog, "report_to_date"), "VALUE").value_or(""));
  std::string page = habit_report(from, to, "N");
  std::string path = sys_data_path("report.html");
  // A short write counts as a failure too: the output field is emptied and nothing is opened, so
  // an incomplete page is not shown.
  if (sys_write_file(path, page) != page.size()) {
    led_set(find(dialog, "report_output"), "VALUE", "");
    sys_message("Habits Report", "The report could not be written to " + path + ".");
    return {};
  }
  led_set(find(dialog, "report_output"), "VALUE", path);
  // An opener set by win_report_set_opener replaces the browser; an empty one counts as not set.
  bool opened = opener() ? opener()(path) : open_in_browser(path);
  if (!opened) log_linef(" ?? no browser opened %s", path.c_str());
  return path;
}
