// Attributes of lists and drop-down lists: numbered entries, adding and removing, the selection, counts.
#include <QComboBox>
#include <QListWidget>

#include "ui/led/led_attr.h"

namespace {

// Accepts digits only and a result above 0, so "3" passes while "", "0" and "-1" do not. Entries
// count from 1 here and from 0 in Qt, hence the n - 1 in the callers.
bool list_item_number(const std::string& name, int* n) {
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) return false;
  *n = atoi(name.c_str());
  return *n > 0;
}

}  // namespace
// The widget has to be a combo box or a list widget. The count is taken before any change and
// serves all the range checks below.
bool led_set_list(QWidget* w, const std::string& name, const std::string& value) {
  auto* combo = qobject_cast<QComboBox*>(w);
  auto* list = qobject_cast<QListWidget*>(w);
  int count = combo ? combo->count() : list->count();
  int n = 0;
  if (list_item_number(name, &n)) {
    // A number past the end appends one entry and leaves no gap: with 3 entries, setting "7"
    // creates entry 4.
    if (n <= count) {
      if (combo) combo->setItemText(n - 1, led_qstr(value));
      else list->item(n - 1)->setText(led_qstr(value));
    } else if (combo) combo->addItem(led_qstr(value));
    else list->addItem(led_qstr(value));
    return true;
  }
  if (name == "APPENDITEM") {
    if (combo) combo->addItem(led_qstr(value));
    else list->addItem(led_qstr(value));
  } else if (name == "REMOVEITEM") {
    if (value == "ALL") {
      if (combo) combo->clear();
      else list->clear();
    } else if (int k = atoi(value.c_str()); k >= 1 && k <= count) {
      // takeItem hands the item over to the caller, so the list branch has to delete it; a combo
      // box frees its own entry.
      if (combo) combo->removeItem(k - 1);
      else delete list->takeItem(k - 1);
    }
  } else if (name == "VALUE") {
    // In an editable combo box VALUE is the text of the edit field, not an entry number, and the
    // getter follows the same rule.
    if (combo && combo->isEditable()) {
      combo->setEditText(led_qstr(value));
      return true;
    }
    int k = atoi(value.c_str());
    // With 5 entries "3" becomes row 2; 0, text or a number out of range becomes -1, which clears
    // the selection.
    int index = k >= 1 && k <= count ? k - 1 : -1;
    if (combo) combo->setCurrentIndex(index);
    else list->setCurrentRow(index);
  } else if (name == "VALUESTRING") {
    // Both searches end in -1 when nothing matches, so an unknown text clears the selection. Of
    // equal entries in a list widget, the first one found is taken.
    int index = combo ? combo->findText(led_qstr(value)) : -1;
    if (list) {
      QList<QListWidgetItem*> found = list->findItems(led_qstr(value), Qt::MatchExactly);
      index = found.isEmpty() ? -1 : list->row(found[0]);
    }
    if (combo) combo->setCurrentIndex(index);
    else list->setCurrentRow(index);
  } else if (name == "VISIBLEITEMS") {
    // A list widget accepts the attribute without effect.
    if (combo) combo->setMaxVisibleItems(std::max(1, atoi(value.c_str())));
  } else if (name == "DROPDOWN" || name == "EDITBOX") {
    // fixed when the element is made
  } else {
    return false;
  }
  return true;
}

std::optional<std::string> led_get_list(QWidget* w, const std::string& name) {
  auto* combo = qobject_cast<QComboBox*>(w);
  auto* list = qobject_cast<QListWidget*>(w);
  int count = combo ? combo->count() : list->count();
  int n = 0;
  if (list_item_number(name, &n)) {
    // Reading past the end gives no value, whereas setting past the end appends.
    if (n > count) return std::nullopt;
    return (combo ? combo->itemText(n - 1) : list->item(n - 1)->text()).toStdString();
  }
  int current = combo ? combo->currentIndex() : list->currentRow();
  if (name == "COUNT") return std::to_string(count);
  if (name == "VALUE") {
    if (combo && combo->isEditable()) return combo->currentText().toStdString();
    // The shift back to counting from 1 turns Qt's -1 for no selection into 0, which the setter in
    // turn reads as no selection.
    return std::to_string(current + 1);
  }
  if (name == "VALUESTRING") {
    if (current < 0) return std::string();
    return (combo ? combo->itemText(current) : list->item(current)->text()).toStdString();
  }
  return std::nullopt;
}
