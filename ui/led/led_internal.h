// Shared between the LED builder and its attribute code.
#pragma once
#include <string>

class QWidget;

struct tLED;

// An attribute value without its enclosing double quotes.
std::string led_unquote(const std::string& value);
// Classes whose quoted content is their title (label("text")).
bool led_takes_title(const std::string& class_name);
// The toolkit's own attributes are written in capitals; a name with a lower-case letter is the
// layout author's own data, kept on the widget and never an error.
bool led_is_custom_attribute(const std::string& name);
// DEFAULTENTER and DEFAULTESC name buttons of the same load: bind them once all are built.
void led_resolve_dialog_buttons(const tLED& led);
// Sizes a control with a layout size again once its content is known (all attributes applied).
void led_fit_geometry(QWidget* widget);
