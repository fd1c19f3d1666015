// Attributes of containers: the pages of stacks and tabs, and the gaps, margins and alignment of boxes.
#include <QBoxLayout>
#include <QStackedWidget>
#include <QTabWidget>

#include "frame/log.h"
#include "ui/led/led_attr.h"

namespace {

// Alignment is set item by item on the direct child widgets. Spacers and nested layouts have no
// widget and are skipped, and a child added later is not touched.
void align_children(QWidget* w, Qt::Alignment alignment) {
  auto* layout = qobject_cast<QBoxLayout*>(w->layout());
  if (!layout) return;
  for (int i = 0; i < layout->count(); i++)
    if (QWidget* child = layout->itemAt(i)->widget()) layout->setAlignment(child, alignment);
}

// The container has to be a stack or a tab widget, since without a stack the tab pointer is used
// unchecked. Of several pages with the same object name the first wins, and *index is written only
// on a match.
QWidget* child_named(QWidget* container, const std::string& name, int* index) {
  auto* stack = qobject_cast<QStackedWidget*>(container);
  auto* tabs = qobject_cast<QTabWidget*>(container);
  int count = stack ? stack->count() : tabs->count();
  for (int i = 0; i < count; i++) {
    QWidget* child = stack ? stack->widget(i) : tabs->widget(i);
    if (child->objectName().toStdString() == name) {
      *index = i;
      return child;
    }
  }
  return nullptr;
}

}  // namespace
bool led_set_pages(QWidget* w, const std::string& name, const std::string& value) {
  auto* stack = qobject_cast<QStackedWidget*>(w);
  auto* tabs = qobject_cast<QTabWidget*>(w);
  int index = -1;
  if (name == "VALUE") {
    // An unknown page name is logged and still answered with true: the attribute itself is known,
    // and the current page stays.
    if (!child_named(w, value, &index)) {
      log_linef(" ?? no page \"%s\" in \"%s\"", value.c_str(), w->objectName().toUtf8().constData());
      return true;
    }
  } else if (name == "VALUEPOS") {
    // Positions count from 0. Text that is not a number gives 0 and so picks the first page.
    index = atoi(value.c_str());
  } else if (tabs && name.rfind("TABTITLE", 0) == 0 && name.size() > 8 &&
             name.find_first_not_of("0123456789", 8) == std::string::npos) {
    // The digits after the 8 letters are a position from 0: "TABTITLE2" renames the third tab. A
    // number past the last tab is ignored but still counts as handled.
    int n = atoi(name.c_str() + 8);
    if (n < tabs->count()) tabs->setTabText(n, led_qstr(value));
    return true;
  } else {
    return false;
  }
  if (stack && index >= 0 && index < stack->count()) stack->setCurrentIndex(index);
  if (tabs && index >= 0 && index < tabs->count()) tabs->setCurrentIndex(index);
  return true;
}

std::optional<std::string> led_get_pages(QWidget* w, const std::string& name) {
  auto* stack = qobject_cast<QStackedWidget*>(w);
  auto* tabs = qobject_cast<QTabWidget*>(w);
  // An empty container has no current page, so VALUE reads as an empty string and VALUEPOS as -1.
  QWidget* current = stack ? stack->currentWidget() : tabs->currentWidget();
  if (name == "VALUE") return current ? current->objectName().toStdString() : std::string();
  if (name == "VALUEPOS") return std::to_string(stack ? stack->currentIndex() : tabs->currentIndex());
  return std::nullopt;
}

bool led_set_box(QWidget* w, const std::string& c, const std::string& name, const std::string& value) {
  QLayout* layout = w->layout();
  if (name == "GAP" && layout) layout->setSpacing(std::max(0, atoi(value.c_str())));
  else if (name == "MARGIN" && layout) {
    // The pair's width goes to left and right, its height to top and bottom: 4 and 6 give 4, 6, 4,
    // 6. A value that does not parse becomes QSize(), which passes -1 for each side.
    QSize m = led_parse_pair(value).value_or(QSize());
    layout->setContentsMargins(m.width(), m.height(), m.width(), m.height());
  } else if (name == "ALIGNMENT" && (c == "vbox" || c == "hbox")) {
    // Children are aligned across the box's direction: a vbox reads the value as horizontal, an
    // hbox as vertical.
    align_children(w, c == "vbox" ? led_horizontal_alignment(value) : led_vertical_alignment(value));
  } else return false;
  return true;
}
