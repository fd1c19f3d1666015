// The LED builder: turns layout text into Qt widgets. Every element is written
// name=class[ATTR=value, ...](content); the element names of one load go into that load's own name
// table, so a template form never replaces a control of another window.
#pragma once
#include <map>
#include <optional>
#include <string>

class QWidget;

struct tLED {
  QWidget* root = nullptr;                // the top element; no parent, owned by whoever takes it
  std::map<std::string, QWidget*> names;  // element name -> widget, for this load only
};

// Builds the widgets of a layout text into *out. On an error nothing is built, *out is left
// empty and the error text is returned.
std::optional<std::string> led_load_text(const std::string& text, tLED* out);
std::optional<std::string> led_load_file(const std::string& path, tLED* out);

// The widget of an element name in one load, or nullptr.
QWidget* led_handle(const tLED& led, const std::string& name);

// Layouts loaded through the frame's sys_load_led hook, kept by file name (the last path
// component); a later load of the same file replaces the entry. The widgets are never deleted
// by the table: windows built from them live as long as the program.
std::optional<std::string> led_load_registered(const std::string& path);
tLED* led_registered(const std::string& file_name);

// Generic attribute access by widget, the way the layout names attributes: VALUE, VALUESTRING,
// TITLE, ACTIVE, VISIBLE, PASTEDATA and COPYDATA (matrix, tab-separated lines), "L:C" matrix
// cells, NUMLIN/NUMCOL and the numbered list entries. led_set returns false for an attribute the
// widget's class does not have; led_get returns nullopt then.
bool led_set(QWidget* widget, const std::string& name, const std::string& value);
std::optional<std::string> led_get(QWidget* widget, const std::string& name);
// The element class a widget was built as ("text", "matrixex", ...), empty for other widgets.
std::string led_class(const QWidget* widget);
