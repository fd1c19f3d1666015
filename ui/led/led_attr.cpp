// Attribute access on the widgets the LED builder makes.
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <set>

#include "ui/canvas/canvas.h"
#include "ui/led/led.h"
#include "ui/led/led_attr.h"
#include "ui/led/led_internal.h"
#include "ui/led/led_widgets.h"

std::string led_unquote(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

bool led_takes_title(const std::string& c) {
  return c == "label" || c == "button" || c == "toggle" || c == "frame" || c == "dialog";
}

// One lowercase ASCII letter marks a name as the program's own; names in capitals or digits, such
// as the cell name "2:3", stay regular attributes and go to led_set.
bool led_is_custom_attribute(const std::string& name) {
  for (char ch : name)
    if (ch >= 'a' && ch <= 'z') return true;
  return false;
}

std::string led_class(const QWidget* widget) {
  return widget ? widget->property("led_class").toString().toStdString() : std::string();
}

// Turns the DEFAULTENTER names into default buttons after a load. A name that is empty, unknown or
// not that of a push button is passed over without an error.
void led_resolve_dialog_buttons(const tLED& led) {
  for (const auto& [name, widget] : led.names) {
    auto* dialog = qobject_cast<LedDialog*>(widget);
    if (!dialog) continue;
    QString enter = dialog->property("led_defaultenter").toString();
    auto it = led.names.find(enter.toStdString());
    if (!enter.isEmpty() && it != led.names.end())
      if (auto* button = qobject_cast<QPushButton*>(it->second)) button->setDefault(true);
  }
}

namespace {

// Decides growth for widgets without an EXPAND attribute. In apply_geometry it matters where a
// natural size is set, since it tells whether that size is also the maximum.
bool expands_by_default(const std::string& c) {
  static const std::set<std::string> classes = {"dialog", "vbox",   "hbox",   "zbox",     "split",
                                                "frame",  "tabs",   "scrollbox", "canvas", "multiline",
                                                "matrix", "matrixex"};
  return classes.count(c) > 0;
}

// "r g b" colours.
std::optional<QColor> parse_color(const std::string& value) {
  int r = 0, g = 0, b = 0;
  // Three numbers are required; values outside 0 to 255 are clamped, so "300 -5 20" becomes 255,
  // 0, 20.
  if (sscanf(value.c_str(), "%d %d %d", &r, &g, &b) != 3) return std::nullopt;
  return QColor(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

// "Face, Style Size": styles Bold, Italic, Underline, Strikeout; a negative size is in pixels.
QFont parse_font(const std::string& value, const QFont& base) {
  // Starts from the base font, so what the text leaves out is kept. "Times, Bold -12" gives the
  // family Times, bold, 12 pixels high; without a comma the whole text is taken as the family,
  // numbers included. Styles are switched on but not off.
  QFont font(base);
  std::string face = value, rest;
  size_t comma = value.find(',');
  if (comma != std::string::npos) {
    face = value.substr(0, comma);
    rest = value.substr(comma + 1);
  }
  QString f = led_qstr(face).trimmed();
  if (!f.isEmpty()) font.setFamily(f);
  for (const QString& word : led_qstr(rest).split(' ', Qt::SkipEmptyParts)) {
    bool number = false;
    int size = word.toInt(&number);
    if (number && size > 0) font.setPointSize(size);
    else if (number && size < 0) font.setPixelSize(-size);
    else if (word.compare("Bold", Qt::CaseInsensitive) == 0) font.setBold(true);
    else if (word.compare("Italic", Qt::CaseInsensitive) == 0) font.setItalic(true);
    else if (word.compare("Underline", Qt::CaseInsensitive) == 0) font.setUnderline(true);
    else if (word.compare("Strikeout", Qt::CaseInsensitive) == 0) font.setStrikeOut(true);
  }
  return font;
}

// Natural size, EXPAND, MINSIZE and MAXSIZE together decide the widget's size constraints.
// A size given in the layout never cuts the widget's content: it is at least what the content
// needs with the font in use. A direction that EXPAND leaves out does not grow beyond what the
// content needs.
void apply_geometry(QWidget* w) {
  QSize natural = w->property("led_natural").toSize();
  // The stored led_natural stays untouched and a local copy is raised, so a later call with
  // shorter content can bring the widget down again.
  const QSize content = w->minimumSizeHint();
  if (natural.width() > 0) natural.setWidth(std::max(natural.width(), content.width()));
  if (natural.height() > 0) natural.setHeight(std::max(natural.height(), content.height()));
  // A box takes its MINSIZE into the minimum its layout asks for (LedBox::minimumSizeHint).
  const QSize minimum = qobject_cast<LedBox*>(w) ? QSize() : w->property("led_minsize").toSize();
  QSize maximum = w->property("led_maxsize").toSize();
  QVariant expand_value = w->property("led_expand");
  std::string expand = expand_value.isValid() ? expand_value.toString().toStdString()
                                              : (expands_by_default(led_class(w)) ? "YES" : "NO");
  bool grow_w = expand == "YES" || expand.rfind("HORIZONTAL", 0) == 0;
  bool grow_h = expand == "YES" || expand.rfind("VERTICAL", 0) == 0;
  QSizePolicy policy = w->sizePolicy();
  // The class default leaves Qt's own policy alone; an explicit EXPAND replaces it. Maximum lacks
  // the grow flag, which pack_row looks for in a row's children.
  if (expand_value.isValid()) {
    policy.setHorizontalPolicy(grow_w ? QSizePolicy::Expanding : QSizePolicy::Maximum);
    policy.setVerticalPolicy(grow_h ? QSizePolicy::Expanding : QSizePolicy::Maximum);
  }
  // Unset sizes read as -1, so the minimum is lifted to 0, and a maximum of zero or less means no
  // limit.
  int min_w = std::max(0, minimum.width()), min_h = std::max(0, minimum.height());
  int max_w = maximum.width() > 0 ? maximum.width() : QWIDGETSIZE_MAX;
  int max_h = maximum.height() > 0 ? maximum.height() : QWIDGETSIZE_MAX;
  // std::clamp needs a lower bound not above the upper one, hence the inner max; where MINSIZE and
  // MAXSIZE conflict, the minimum wins. A natural width of 80 whose content needs 95 arrives here
  // as 95: without growth both limits become 95, with growth the minimum is 95 and the maximum
  // stays.
  if (natural.width() > 0) {
    int want = std::clamp(natural.width(), min_w, std::max(min_w, max_w));
    min_w = want;
    if (!grow_w) max_w = want;
  }
  if (natural.height() > 0) {
    int want = std::clamp(natural.height(), min_h, std::max(min_h, max_h));
    min_h = want;
    if (!grow_h) max_h = want;
  }
  w->setSizePolicy(policy);
  w->setMinimumSize(min_w, min_h);
  w->setMaximumSize(max_w, max_h);
}

}  // namespace

QString led_qstr(const std::string& s) { return QString::fromStdString(s); }
bool led_yes(const std::string& v) { return v == "YES" || v == "ON"; }

std::optional<QSize> led_parse_pair(const std::string& value) {
  // A part left empty reads as 0, which the size code takes as not given: "120x" sets the width
  // and leaves the height open.
  size_t x = value.find('x');
  if (x == std::string::npos) return std::nullopt;
  return QSize(atoi(value.substr(0, x).c_str()), atoi(value.substr(x + 1).c_str()));
}

Qt::Alignment led_horizontal_alignment(const std::string& v) {
  std::string h = v.substr(0, v.find(':'));
  if (h == "ACENTER") return Qt::AlignHCenter;
  if (h == "ARIGHT") return Qt::AlignRight;
  return Qt::AlignLeft;
}

Qt::Alignment led_vertical_alignment(const std::string& v) {
  if (v == "ATOP") return Qt::AlignTop;
  if (v == "ABOTTOM") return Qt::AlignBottom;
  return Qt::AlignVCenter;
}

// The average character is taken over the alphabet, upper and lower case, as the layouts' toolkit does.
QSize led_char_units(const QWidget* widget, QSize units) {
  QFontMetrics metrics(widget->font());
  const int alphabet = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // alphabet / 26 is the width of one upper and lower case pair, halved with rounding. An alphabet
  // of 364 pixels gives 14, then 15 / 2 = 7; 40 units are then 40 * 7 / 4 = 70 pixels. Multiplying
  // before dividing keeps the fraction of the quarter.
  const int average = (alphabet / 26 + 1) / 2;
  return QSize(units.width() * average / 4, units.height() * metrics.height() / 8);
}

void led_set_natural(QWidget* w, QSize pixels) {
  if (w->isWindow()) {
    // Kept for the dialog's size hint, so fitting the dialog to its contents keeps this size.
    w->setProperty("led_natural", pixels);
    w->resize(pixels.width() > 0 ? pixels.width() : w->width(), pixels.height() > 0 ? pixels.height() : w->height());
    return;
  }
  w->setProperty("led_natural", pixels);
  apply_geometry(w);
}

namespace {

// Attributes that Qt's widgets handle by themselves; the layout may name them.
bool accepted_as_is(const std::string& name) {
  // A name listed here makes led_set succeed, which matters during a load because an unknown
  // attribute aborts it. The value is merely kept as a led_ property.
  static const std::set<std::string> names = {"BORDER", "SHRINK", "SCROLLBAR", "HIDEFOCUS", "RESIZEMATRIX",
                                              "SUNKEN", "EXPANDCHILDREN", "FLOATING"};
  return names.count(name) > 0;
}

// Last stop of led_set, for attributes that do not depend on the class; false here means that the
// attribute is unknown altogether.
bool set_common(QWidget* w, const std::string& name, const std::string& value) {
  if (name == "ACTIVE") w->setEnabled(led_yes(value));
  else if (name == "VISIBLE") {
    if (!led_yes(value)) w->setHidden(true);
    else if (!w->isWindow()) w->setHidden(false);
    else w->show();
  } else if (name == "EXPAND") {
    w->setProperty("led_expand", led_qstr(value));
    apply_geometry(w);
  } else if (name == "SIZE") {
    // Converted to pixels with the font the widget has now, so a FONT set later does not rescale
    // it. Text without an 'x' counts as no natural size.
    led_set_natural(w, led_char_units(w, led_parse_pair(value).value_or(QSize())));
  } else if (name == "RASTERSIZE") {
    led_set_natural(w, led_parse_pair(value).value_or(QSize()));
  } else if (name == "MINSIZE" || name == "MAXSIZE") {
    w->setProperty(name == "MINSIZE" ? "led_minsize" : "led_maxsize", led_parse_pair(value).value_or(QSize()));
    apply_geometry(w);
  } else if (name == "FONT") {
    w->setFont(parse_font(value, w->font()));
  } else if (name == "TIP") {
    w->setToolTip(led_qstr(value));
  } else if (name == "CANFOCUS") {
    w->setFocusPolicy(led_yes(value) ? Qt::StrongFocus : Qt::NoFocus);
  } else if (name == "BGCOLOR" || name == "FGCOLOR") {
    std::optional<QColor> color = parse_color(value);
    // A malformed colour is ignored yet reported as handled, so it does not make a load fail.
    if (!color) return true;
    QPalette palette = w->palette();
    if (name == "BGCOLOR") {
      // Both roles are set because text fields and lists paint on Base and plain widgets on
      // Window; a child widget does not fill its Window background by itself, hence
      // autoFillBackground.
      palette.setColor(QPalette::Window, *color);
      palette.setColor(QPalette::Base, *color);
      w->setAutoFillBackground(true);
    } else {
      palette.setColor(QPalette::WindowText, *color);
      palette.setColor(QPalette::Text, *color);
      palette.setColor(QPalette::ButtonText, *color);
    }
    w->setPalette(palette);
  } else if (accepted_as_is(name)) {
    w->setProperty(("led_" + name).c_str(), led_qstr(value));
  } else return false;
  return true;
}

bool set_title(QWidget* w, const std::string& value) {
  if (auto* label = qobject_cast<QLabel*>(w)) label->setText(led_qstr(value));
  else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(led_qstr(value));
  else if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(led_qstr(value));
  else if (w->isWindow()) w->setWindowTitle(led_qstr(value));
  else return false;
  // A sized control grows with a longer title.
  if (!w->isWindow() && w->property("led_natural").isValid()) apply_geometry(w);
  return true;
}

std::optional<std::string> get_title(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title().toStdString();
  if (w->isWindow()) return w->windowTitle().toStdString();
  return std::nullopt;
}

// The casts rely on led_class naming the class that create used, with no check at run time, so the
// property must not change after building. A name the class does not know returns false and goes
// on to set_common.
bool set_class_specific(QWidget* w, const std::string& c, const std::string& name, const std::string& value) {
  if (c == "matrix" || c == "matrixex") return led_set_matrix(static_cast<QTableWidget*>(w), name, value);
  if (c == "list") return led_set_list(w, name, value);
  if (c == "text" || c == "multiline") return led_set_text(w, name, value);
  if (c == "zbox" || c == "tabs") return led_set_pages(w, name, value) || led_set_box(w, c, name, value);
  if (c == "split") {
    // ORIENTATION is accepted without effect, since create has already used it to build the
    // splitter.
    auto* split = static_cast<LedSplitter*>(w);
    if (name == "VALUE") split->set_permille(atoi(value.c_str()));
    else if (name == "BARSIZE") split->setHandleWidth(std::max(1, atoi(value.c_str())));
    else if (name != "ORIENTATION") return false;
    return true;
  }
  if (c == "toggle" && name == "VALUE") {
    static_cast<QCheckBox*>(w)->setChecked(led_yes(value));
    return true;
  }
  if (c == "datepick" && name == "VALUE") {
    // Month and day need no leading zeros, which matches what led_get returns, as in 2024/3/7.
    // Text that is no valid date leaves the present one in place and still counts as handled.
    QDate date = value == "TODAY" ? QDate::currentDate() : QDate::fromString(led_qstr(value), QStringLiteral("yyyy/M/d"));
    if (date.isValid()) static_cast<QDateEdit*>(w)->setDate(date);
    return true;
  }
  if (c == "label") {
    auto* label = static_cast<QLabel*>(w);
    if (name == "ALIGNMENT") {
      // setAlignment replaces both directions at once, so a vertical part is worked out even when
      // the value has none, with centre as the default.
      size_t colon = value.find(':');
      Qt::Alignment v = colon == std::string::npos ? Qt::AlignVCenter : led_vertical_alignment(value.substr(colon + 1));
      label->setAlignment(led_horizontal_alignment(value) | v);
    } else if (name == "WORDWRAP") label->setWordWrap(led_yes(value));
    else if (name == "SEPARATOR") {
      label->setFrameShape(value == "VERTICAL" ? QFrame::VLine : QFrame::HLine);
      label->setFrameShadow(QFrame::Sunken);
    } else return false;
    return true;
  }
  if (c == "canvas" && name == "SCROLLBAR") {
    // YES turns on both bars, HORIZONTAL or VERTICAL just one. This has to come before set_common,
    // which would merely store the value.
    static_cast<Canvas*>(w)->enable_scrollbars(led_yes(value) || value == "HORIZONTAL", led_yes(value) || value == "VERTICAL");
    return true;
  }
  if (c == "button" && name == "FLAT") {
    static_cast<QPushButton*>(w)->setFlat(led_yes(value));
    return true;
  }
  // Changing a window flag makes Qt hide a dialog that is already shown, so these belong before
  // the first show. RESIZE with YES is accepted and changes nothing.
  if (c == "dialog") {
    // Kept by name, as the button is looked up later: this one when the load ends, DEFAULTESC at
    // the key press.
    if (name == "DEFAULTENTER") w->setProperty("led_defaultenter", led_qstr(value));
    else if (name == "DEFAULTESC") w->setProperty("led_defaultesc", led_qstr(value));
    else if (name == "RESIZE" && !led_yes(value)) w->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
    else if (name == "MINBOX") w->setWindowFlag(Qt::WindowMinimizeButtonHint, led_yes(value));
    else if (name == "MAXBOX") w->setWindowFlag(Qt::WindowMaximizeButtonHint, led_yes(value));
    else if (name == "MENUBOX") w->setWindowFlag(Qt::WindowSystemMenuHint, led_yes(value));
    else if (name == "RESIZE") {
    } else return led_set_box(w, c, name, value);
    return true;
  }
  if (c == "vbox" || c == "hbox" || c == "frame") return led_set_box(w, c, name, value);
  return false;
}

}  // namespace

void led_fit_geometry(QWidget* w) {
  if (w && !w->isWindow() && w->property("led_natural").isValid()) apply_geometry(w);
}

// The class handler goes first, so a class can give its own meaning to a name that set_common also
// knows, as canvas does with SCROLLBAR. TITLE is settled before both and does not fall through.
bool led_set(QWidget* w, const std::string& name, const std::string& value) {
  if (!w) return false;
  std::string c = led_class(w);
  if (name == "TITLE") return set_title(w, value);
  if (set_class_specific(w, c, name, value)) return true;
  return set_common(w, name, value);
}

std::optional<std::string> led_get(QWidget* w, const std::string& name) {
  if (!w) return std::nullopt;
  std::string c = led_class(w);
  if (name == "TITLE") return get_title(w);
  if (name == "ACTIVE") return std::string(w->isEnabled() ? "YES" : "NO");
  // isHidden reports the widget's own state: a control in a window not opened yet still reads YES,
  // where isVisible would be false.
  if (name == "VISIBLE") return std::string(w->isHidden() ? "NO" : "YES");
  if (name == "RASTERSIZE") return std::to_string(w->width()) + "x" + std::to_string(w->height());
  if (c == "matrix" || c == "matrixex") return led_get_matrix(static_cast<QTableWidget*>(w), name);
  if (c == "list") return led_get_list(w, name);
  if (c == "text" || c == "multiline") return led_get_text(w, name);
  if (c == "zbox" || c == "tabs") return led_get_pages(w, name);
  // Before the splitter is shown this gives the share still waiting to be applied.
  if (c == "split" && name == "VALUE") return std::to_string(static_cast<LedSplitter*>(w)->permille());
  if (c == "toggle" && name == "VALUE") return std::string(static_cast<QCheckBox*>(w)->isChecked() ? "ON" : "OFF");
  if (c == "datepick" && name == "VALUE") {
    QDate d = static_cast<QDateEdit*>(w)->date();
    return std::to_string(d.year()) + "/" + std::to_string(d.month()) + "/" + std::to_string(d.day());
  }
  return std::nullopt;
}
