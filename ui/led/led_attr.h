// Attribute code shared by the widget families (led_attr_*.cpp): value parsing, sizes, and each
// family's setter and getter. A setter returns false for a name its family does not know; a getter
// returns nullopt.
#pragma once
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

class QTableWidget;

QString led_qstr(const std::string& s);
bool led_yes(const std::string& value);  // "YES" or "ON"
// "WxH" with either part possibly empty; nullopt when there is no 'x'.
std::optional<QSize> led_parse_pair(const std::string& value);
// "ALEFT", "ACENTER", "ARIGHT", optionally followed by ":" and the vertical part.
Qt::Alignment led_horizontal_alignment(const std::string& value);
Qt::Alignment led_vertical_alignment(const std::string& value);  // "ATOP", "ACENTER", "ABOTTOM"
// Sizes in character units: a quarter of the average character width by an eighth of the line.
QSize led_char_units(const QWidget* widget, QSize units);
// The widget's natural size in pixels (a window is resized instead).
void led_set_natural(QWidget* w, QSize pixels);

bool led_set_matrix(QTableWidget* t, const std::string& name, const std::string& value);
std::optional<std::string> led_get_matrix(QTableWidget* t, const std::string& name);
bool led_set_list(QWidget* w, const std::string& name, const std::string& value);
std::optional<std::string> led_get_list(QWidget* w, const std::string& name);
bool led_set_text(QWidget* w, const std::string& name, const std::string& value);
std::optional<std::string> led_get_text(QWidget* w, const std::string& name);
// The pages of a zbox or tabs.
bool led_set_pages(QWidget* w, const std::string& name, const std::string& value);
std::optional<std::string> led_get_pages(QWidget* w, const std::string& name);
// Gap, margin and alignment of a box; `c` is its class.
bool led_set_box(QWidget* w, const std::string& c, const std::string& name, const std::string& value);
