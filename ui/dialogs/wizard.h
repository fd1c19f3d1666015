// The field-input wizard: a small modal dialog built from a one-line field list such as
// "Width=S; Height=S", asking for a few values.
#pragma once
#include <string>
#include <vector>

// One field of a field list: a label with a text box (S), a drop-down list (D) or nothing (L).
struct tWIZARD_FIELD {
  std::string label;                 // shown exactly as written, leading blanks included
  char kind = 'S';                   // 'S', 'D' or 'L'
  std::vector<std::string> options;  // D: the drop-down's items
  bool input() const { return kind == 'S' || (kind == 'D' && !options.empty()); }
};

// The fields of a field list: parts separated by ';'; "label=type"; no '=' or more than one
// makes a text field; an empty or blank part shows nothing and is left out.
std::vector<tWIZARD_FIELD> wizard_parse(const std::string& field_list);

// Shows the wizard modally. Entry i of *values is the starting value of the i-th input field (for
// a drop-down the number of the item to select; missing entries show empty controls) and receives
// the field's value when the dialog closes, also on Cancel. 1 when OK was chosen, 0 otherwise.
int wizard_show(const std::string& caption, const std::string& field_list, std::vector<std::string>* values, int height);
