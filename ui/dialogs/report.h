// Reports > Habits Report: a small window where the user picks the first and last week, and Go
// writes the habits report to "report.html" in the application-data folder and opens it.
#pragma once
#include <functional>
#include <string>

class QWidget;
struct tWIN;

// Opens a written report file; by default the desktop's browser. Tests replace it.
using tREPORT_OPENER = std::function<bool(const std::string& path)>;
void win_report_set_opener(const tREPORT_OPENER& opener);  // empty restores the default

// Reports > Habits Report: builds the window, centres it on the main window and snaps both dates.
// Returns the window (owned by itself: it is deleted when closed).
QWidget* win_habits_report(tWIN* win);
// Builds the window from "window_report.led", or a small error window when the layout is unusable.
QWidget* win_report_show();
// Moves the date field to the Monday of its week.
void win_report_dates(QWidget* date_field);
// Writes the report for the chosen weeks and opens it; the path written, empty on failure.
std::string win_report_go(QWidget* dialog);
