// The LED builder: widget tree, attributes, generic values, matrix data and load errors.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <memory>

#include "content/layout.h"
#include "frame/sys.h"
#include "tests/support/test_env.h"
#include "ui/canvas/canvas.h"
#include "ui/led/led.h"
#include "ui/led/led_widgets.h"

namespace {

// Loads a layout and deletes its widgets afterwards.
struct Loaded {
  // The root widget stands for the whole tree: deleting it deletes its children, as Qt parents own
  // their child widgets.
  tLED led;
  // Empty after a successful load; otherwise the message, which the tests print with *f.error only
  // when it is set.
  std::optional<std::string> error;
  explicit Loaded(const std::string& text) { error = led_load_text(text, &led); }
  // A failed load leaves root null, as the error test checks, and deleting null does nothing.
  ~Loaded() { delete led.root; }
  QWidget* operator[](const std::string& name) const { return led_handle(led, name); }
};

// One form with nearly every layout class, shared by the next three tests. Each test loads it
// afresh, so values written in one do not reach another. The expected values further down are read
// off this text, so changing an attribute here means changing them too.
const char* const kForm = R"(dlg=dialog[TITLE="Form", DEFAULTENTER=ok](
  box=vbox[GAP=4, MARGIN=3x2](
    caption=label[WORDWRAP=YES]("Name:"),
    name=text[VALUE="Ann"](null),
    age=text[SPIN=YES, SPINMIN=1, SPINMAX=120](null),
    notes=multiline[](null),
    rich=text[MULTILINE=YES, FORMATTING=YES](null),
    done=toggle[VALUE=ON]("Done"),
    kind=list[DROPDOWN=YES, 1="Red", 2="Green", 3="Blue", VALUE=2](null),
    plain=list[1="a", 2="b"](null),
    when=datepick[VALUE="2024/3/5"](null),
    pages=zbox[VALUE=second](
      first=label[]("1"),
      second=label[]("2")),
    panes=split[ORIENTATION=HORIZONTAL](
      top=canvas[](null),
      grid=matrixex[NUMLIN=2, NUMCOL=3, 0:1="A", WIDTH1=40, ALIGNMENT2=ARIGHT](null)),
    group=frame[TITLE="Group"](inner=fill[]()),
    ok=button[]("OK")))
)";

TEST(Led, BuildsTheWidgetTreeWithNames) {
  Loaded f(kForm);
  ASSERT_FALSE(f.error) << *f.error;
  ASSERT_NE(f.led.root, nullptr);
  EXPECT_EQ(f.led.root, f["dlg"]);
  EXPECT_EQ(f.led.root->objectName(), "dlg");
  EXPECT_EQ(f.led.root->windowTitle(), "Form");
  struct Case {
    const char* name;
    const char* cls;
    bool ok;
  };
  // The casts run while this table is built. A cast of a null handle gives null, and the box entry
  // checks its handle before asking for the layout, so a name that was not found fails its own
  // entry by name instead of crashing the test.
  Case cases[] = {
      {"box", "vbox", f["box"] && f["box"]->layout()},
      {"caption", "label", qobject_cast<QLabel*>(f["caption"]) != nullptr},
      {"name", "text", qobject_cast<QLineEdit*>(f["name"]) != nullptr},
      {"age", "text", qobject_cast<QSpinBox*>(f["age"]) != nullptr},
      {"notes", "multiline", qobject_cast<QPlainTextEdit*>(f["notes"]) != nullptr},
      {"rich", "text", qobject_cast<QTextEdit*>(f["rich"]) != nullptr},
      {"done", "toggle", qobject_cast<QCheckBox*>(f["done"]) != nullptr},
      {"kind", "list", qobject_cast<QComboBox*>(f["kind"]) != nullptr},
      {"plain", "list", qobject_cast<QListWidget*>(f["plain"]) != nullptr},
      {"when", "datepick", qobject_cast<QDateEdit*>(f["when"]) != nullptr},
      {"pages", "zbox", qobject_cast<QStackedWidget*>(f["pages"]) != nullptr},
      {"panes", "split", qobject_cast<LedSplitter*>(f["panes"]) != nullptr},
      {"top", "canvas", dynamic_cast<Canvas*>(f["top"]) != nullptr},
      {"grid", "matrixex", qobject_cast<QTableWidget*>(f["grid"]) != nullptr},
      {"group", "frame", qobject_cast<QGroupBox*>(f["group"]) != nullptr},
      {"ok", "button", qobject_cast<QPushButton*>(f["ok"]) != nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.ok) << c.name;
    // The layout class is not the Qt class: "age" and "rich" both report "text", although SPIN=YES
    // makes one a QSpinBox and MULTILINE=YES with FORMATTING=YES makes the other a QTextEdit.
    EXPECT_EQ(led_class(f[c.name]), c.cls) << c.name;
  }
  EXPECT_EQ(f["name"]->parentWidget(), f["box"]);
  EXPECT_TRUE(f["dlg"]->isAncestorOf(f["grid"]));
  // The layout's word is the reverse of Qt's: ORIENTATION=HORIZONTAL gives Qt::Vertical, which
  // puts the panes one above the other.
  EXPECT_EQ(qobject_cast<LedSplitter*>(f["panes"])->orientation(), Qt::Vertical);
  // DEFAULTENTER on the dialog names a button that the text declares only at its end, so the name
  // has to be resolved once that button exists.
  EXPECT_TRUE(qobject_cast<QPushButton*>(f["ok"])->isDefault());
  EXPECT_EQ(f["box"]->layout()->spacing(), 4);
  // MARGIN is horizontal x vertical: 3x2 becomes 3 left and right, 2 top and bottom.
  EXPECT_EQ(f["box"]->layout()->contentsMargins(), QMargins(3, 2, 3, 2));
  EXPECT_FALSE(f["dlg"]->isVisible());  // building shows nothing
}

TEST(Led, ReadsValuesAndTitles) {
  Loaded f(kForm);
  ASSERT_FALSE(f.error) << *f.error;
  struct Case {
    const char* name;
    const char* attr;
    const char* expected;
  };
  Case cases[] = {
      {"caption", "TITLE", "Name:"}, {"name", "VALUE", "Ann"},       {"age", "VALUE", "1"},
      {"done", "VALUE", "ON"},       {"done", "TITLE", "Done"},      {"kind", "VALUE", "2"},
      {"kind", "VALUESTRING", "Green"}, {"kind", "COUNT", "3"},      {"kind", "3", "Blue"},
      {"plain", "VALUE", "0"},       {"when", "VALUE", "2024/3/5"}, {"pages", "VALUE", "second"},
      {"grid", "0:1", "A"},          {"grid", "NUMCOL", "3"},        {"ok", "TITLE", "OK"},
      {"group", "TITLE", "Group"},   {"dlg", "ACTIVE", "YES"},
  };
  for (const Case& c : cases) EXPECT_EQ(led_get(f[c.name], c.attr).value_or("<none>"), c.expected) << c.name << " " << c.attr;
  EXPECT_TRUE(qobject_cast<QLabel*>(f["caption"])->wordWrap());
  // A label has no VALUE at all, so the result is an empty optional, not an empty string.
  EXPECT_FALSE(led_get(f["caption"], "VALUE"));
}

TEST(Led, WritesValuesBack) {
  Loaded f(kForm);
  ASSERT_FALSE(f.error) << *f.error;
  struct Case {
    const char* name;
    const char* attr;
    const char* value;
    const char* read_back;
  };
  // The cases run in order on one form, and some depend on the one before: "pages" is set to
  // "first", then to a page that does not exist, which must leave "first" showing. That write
  // still returns true, because the class knows the attribute even though the value matches
  // nothing.
  Case cases[] = {
      {"name", "VALUE", "Bob", "Bob"},         {"age", "VALUE", "42", "42"},
      {"notes", "VALUE", "a\nb", "a\nb"},       {"rich", "VALUE", "plain", "plain"},
      {"done", "VALUE", "OFF", "OFF"},          {"kind", "VALUESTRING", "Blue", "3"},
      {"kind", "VALUE", "1", "1"},              {"plain", "VALUE", "2", "2"},
      {"when", "VALUE", "2023/12/31", "2023/12/31"}, {"pages", "VALUE", "first", "first"},
      {"pages", "VALUE", "missing", "first"},   {"grid", "2:3", "x", "x"},
      {"ok", "ACTIVE", "NO", "NO"},             {"caption", "VISIBLE", "NO", "NO"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(led_set(f[c.name], c.attr, c.value)) << c.name << " " << c.attr;
    // Writing VALUESTRING selects an entry by its text. Reading VALUE afterwards gives its
    // position, so "Blue" comes back as 3.
    std::string attr = std::string(c.attr) == "VALUESTRING" ? "VALUE" : c.attr;
    EXPECT_EQ(led_get(f[c.name], attr).value_or("<none>"), c.read_back) << c.name << " " << c.attr;
  }
  // False means that the write had nowhere to go: the class lacks the attribute, or there is no
  // widget.
  EXPECT_FALSE(led_set(f["caption"], "NUMCOL", "3"));
  EXPECT_FALSE(led_set(nullptr, "VALUE", "x"));
}

TEST(Led, ListEntriesGrowAndShrink) {
  Loaded f("l=list[DROPDOWN=YES](null)");
  ASSERT_FALSE(f.error);
  QWidget* l = f["l"];
  // The list starts empty, so each of these two writes goes to the place just past the end and
  // adds an entry. A write to a position that exists, as with "TWO" below, replaces the text and
  // leaves the count alone.
  led_set(l, "1", "one");
  led_set(l, "2", "two");
  led_set(l, "APPENDITEM", "three");
  EXPECT_EQ(led_get(l, "COUNT"), "3");
  led_set(l, "2", "TWO");
  EXPECT_EQ(led_get(l, "2"), "TWO");
  // Removing an entry moves the later ones up, so "TWO" goes from position 2 to 1.
  led_set(l, "REMOVEITEM", "1");
  EXPECT_EQ(led_get(l, "1"), "TWO");
  led_set(l, "REMOVEITEM", "ALL");
  EXPECT_EQ(led_get(l, "COUNT"), "0");
  EXPECT_EQ(led_get(l, "VALUESTRING"), "");
}

TEST(Led, SizesAreCharacterUnitsAndRasterSizesPixels) {
  Loaded f("b=hbox[](l=label[SIZE=40x16](\"x\"), r=label[RASTERSIZE=70x20](\"y\"), "
           "e=text[SIZE=40x, EXPAND=HORIZONTAL](null), m=canvas[MINSIZE=30x40, MAXSIZE=300x400](null))");
  ASSERT_FALSE(f.error) << *f.error;
  QFontMetrics metrics(f["l"]->font());
  // The average character is taken over the alphabet, rounded, as the layouts' toolkit does.
  const int alphabet = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The alphabet string has 52 letters, so dividing by 26 gives twice the average width, and
  // adding 1 before halving rounds it. With a width of 390: 390 / 26 = 15, (15 + 1) / 2 = 8, and
  // 40 units are 40 * 8 / 4 = 80 pixels. The integer divisions must stay in this order to give the
  // same pixel count as the builder.
  EXPECT_EQ(f["l"]->minimumWidth(), 40 * ((alphabet / 26 + 1) / 2) / 4);
  EXPECT_EQ(f["l"]->maximumWidth(), f["l"]->minimumWidth());  // a label does not grow
  // Eight units make one line of text, so 16 units are two lines high.
  EXPECT_EQ(f["l"]->minimumHeight(), 16 * metrics.height() / 8);
  EXPECT_EQ(f["r"]->minimumSize(), QSize(70, 20));
  EXPECT_EQ(f["e"]->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  // EXPAND lifts the upper limit that SIZE alone puts on the label above; the 40 units do not cap
  // the field.
  EXPECT_GT(f["e"]->maximumWidth(), 10000);
  EXPECT_EQ(f["m"]->minimumSize(), QSize(30, 40));
  EXPECT_EQ(f["m"]->maximumSize(), QSize(300, 400));
}

TEST(Led, SizedControlsAreNeverNarrowerThanTheirContent) {
  Loaded f("b=vbox[](l=label[SIZE=20x](\"Reminder check (minutes)\"), t=text[VISIBLECOLUMNS=10](null), "
           "h=hbox[EXPAND=VERTICAL](x=label[RASTERSIZE=30x](\"a\"), y=label[RASTERSIZE=40x](\"b\")))");
  ASSERT_FALSE(f.error) << *f.error;
  auto* label = qobject_cast<QLabel*>(f["l"]);
  // 20 units are only five average characters, far less than this caption needs, so the text's own
  // width has to win.
  EXPECT_GE(label->minimumWidth(), label->fontMetrics().horizontalAdvance(label->text()));
  // The minimum must be worked out again when the title changes, not only while loading.
  led_set(label, "TITLE", "A much longer title than the twenty units give room for");
  EXPECT_GE(label->minimumWidth(), label->fontMetrics().horizontalAdvance(label->text()));
  // Ten visible columns hold ten of the widest letter inside the field's frame.
  QWidget* text = f["t"];
  EXPECT_GE(text->minimumWidth(), text->fontMetrics().horizontalAdvance(QString(10, 'W')));
  // A box that does not expand sideways keeps to its content when there is room to spare.
  f["b"]->resize(600, 200);
  // The layout places the children once the box is shown and the pending events have run; widths
  // read before that would not be the final ones.
  f["b"]->show();
  QApplication::processEvents();
  // Just the two labels, 30 + 40, so a box without GAP or MARGIN adds no pixels of its own.
  EXPECT_EQ(f["h"]->width(), 70);
  f["b"]->hide();
}

TEST(Led, FontIsParsed) {
  // The family stands before the comma; the styles and then the point size follow it.
  Loaded f("l=label[FONT=\"Courier, Bold Italic 14\"](\"x\")");
  ASSERT_FALSE(f.error) << *f.error;
  QFont font = f["l"]->font();
  EXPECT_EQ(font.family(), "Courier");
  EXPECT_TRUE(font.bold());
  EXPECT_TRUE(font.italic());
  EXPECT_EQ(font.pointSize(), 14);
}

TEST(Led, SplitPositionInThousandths) {
  Loaded f("s=split[VALUE=250](a=canvas[](null), b=canvas[](null))");
  ASSERT_FALSE(f.error) << *f.error;
  auto* split = qobject_cast<LedSplitter*>(f["s"]);
  EXPECT_EQ(split->orientation(), Qt::Horizontal);
  EXPECT_EQ(led_get(split, "VALUE"), "250");  // kept until the splitter has a size
  // At about 1000 pixels wide, a thousandth is about one pixel, so VALUE=250 should put the first
  // pane near 250 pixels. The tolerances leave room for the divider and for rounding.
  split->resize(1006, 300);
  split->show();
  QApplication::processEvents();
  int v = atoi(led_get(split, "VALUE")->c_str());
  EXPECT_NEAR(v, 250, 3);
  EXPECT_NEAR(split->sizes()[0], 250, 5);
  led_set(split, "VALUE", "800");
  EXPECT_NEAR(atoi(led_get(split, "VALUE")->c_str()), 800, 3);
  split->hide();
}

TEST(Led, MatrixPasteAndCopyRoundTrip) {
  Loaded f("$grid=matrixex[NUMLIN=2, NUMCOL=3, 0:1=\"Item\", 0:2=\"Qty\", 0:3=\"Note\"]()");
  ASSERT_FALSE(f.error) << *f.error;
  QWidget* grid = f["grid"];
  ASSERT_NE(grid, nullptr);  // the '$' is not part of the name
  auto* table = qobject_cast<QTableWidget*>(grid);
  EXPECT_FALSE(table->horizontalHeader()->isHidden());
  // Qt counts header columns from 0 and the layout from 1, so 0:2 is header item 1.
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Qty");

  std::string data = "apple\t3\tgreen\npear\t\tsweet\n";
  led_set(grid, "PASTEDATA", data);
  // Copying takes two steps: setting COPYDATA chooses the cells, and reading it then returns their
  // text, with tabs between columns and a line break after every line.
  led_set(grid, "COPYDATA", "ALL");
  EXPECT_EQ(led_get(grid, "COPYDATA"), data);

  // more lines than the matrix has are added; columns beyond it are left out
  led_set(grid, "PASTEDATA", "a\tb\tc\td\ne\nf\ng\r\n");
  EXPECT_EQ(led_get(grid, "NUMLIN"), "4");
  led_set(grid, "COPYDATA", "ALL");
  // "d" falls outside the three columns. The line "e" has one field, so it replaces "pear" alone
  // and leaves the empty cell and "sweet" as they were. The carriage return after "g" is not kept.
  EXPECT_EQ(led_get(grid, "COPYDATA"), "a\tb\tc\ne\t\tsweet\nf\t\t\ng\t\t\n");

  // a cell's own tab or line break cannot break the grid apart
  led_set(grid, "1:1", "x\ty\nz");
  led_set(grid, "COPYDATA", "ALL");
  EXPECT_EQ(led_get(grid, "COPYDATA")->substr(0, 10), "x y z\tb\tc\n");
}

TEST(Led, MatrixLinesAndColumnsAreBounded) {
  Loaded f("m=matrix[NUMLIN=2000000000, NUMCOL=2000000000](null)");
  ASSERT_FALSE(f.error) << *f.error;
  // Oversized counts are cut to the limits and the load still succeeds. The number asked for fits
  // a 32-bit int, so it is the limit that acts here, not an overflow.
  EXPECT_EQ(led_get(f["m"], "NUMLIN"), std::to_string(LAYOUT_MAX_MATRIX_LINES));
  EXPECT_EQ(led_get(f["m"], "NUMCOL"), std::to_string(LAYOUT_MAX_MATRIX_COLUMNS));
  led_set(f["m"], "NUMLIN", "-4");
  EXPECT_EQ(led_get(f["m"], "NUMLIN"), "0");
}

TEST(Led, MatrixCopiesTheMarkedCells) {
  Loaded f("m=matrix[NUMLIN=3, NUMCOL=3, MARKMULTIPLE=YES](null)");
  ASSERT_FALSE(f.error) << *f.error;
  QWidget* m = f["m"];
  led_set(m, "PASTEDATA", "1\t2\t3\n4\t5\t6\n7\t8\t9\n");
  auto* table = qobject_cast<QTableWidget*>(m);
  table->setRangeSelected(QTableWidgetSelectionRange(1, 1, 2, 2), true);
  led_set(m, "COPYDATA", "MARKED");
  EXPECT_EQ(led_get(m, "COPYDATA"), "5\t6\n8\t9\n");
}

TEST(Led, TemplateLayoutAsTheEditorWritesIt) {
  // This text also covers looser spelling: numbers as element names, spaces around the equals
  // sign, a lower-case attribute name, and both "()" and "(null)" for an element without content.
  const char* tmpl =
      "1 = scrollbox[size=100x100](\n"
      "2 = vbox[MARGIN=5x5, MINSIZE=100x100](\n"
      "3 = hbox[GAP=5](\n"
      "title = text[SIZE=200x12](null),\n"
      "10 = label[SIZE=100x12, WORDWRAP=YES, FONT=\"Arial, Bold 10\", ALIGNMENT=ACENTER](\"Due\"),\n"
      "body = multiline[SIZE=400x60](null)),\n\n"
      "20 = hbox[GAP=5](\n"
      "$tasks = matrixex[MARKMODE=CELL, MARKMULTIPLE=YES, MINSIZE=700x150, MAXSIZE=750x350, NUMLIN=4, NUMCOL=2, "
      "0:1=\"Task\", WIDTH1=100, ALIGNMENT1=ALEFT, 0:2=\"Who\", WIDTH2=50, ALIGNMENT2=ALEFT]())))";
  Loaded f(tmpl);
  ASSERT_FALSE(f.error) << *f.error;
  EXPECT_NE(qobject_cast<QScrollArea*>(f["1"]), nullptr);
  EXPECT_NE(qobject_cast<QTableWidget*>(f["tasks"]), nullptr);
  EXPECT_EQ(f["1"]->property("led_custom_size").toString(), "100x100");
  EXPECT_EQ(led_get(f["tasks"], "0:2"), "Who");
  EXPECT_EQ(led_get(f["10"], "TITLE"), "Due");
  // MINSIZE raises what the box needs and never lets it get narrower than its rows, so the
  // scroll box scrolls instead of laying the row's fields over each other.
  EXPECT_EQ(f["2"]->minimumSize(), QSize(0, 0));
  EXPECT_GE(f["2"]->minimumSizeHint().width(), f["3"]->minimumSizeHint().width());
  EXPECT_GT(f["3"]->minimumSizeHint().width(), 100);
  Loaded empty("a = vbox[MINSIZE=100x100]()");
  ASSERT_FALSE(empty.error) << *empty.error;
  // With no children to ask for more, the hint is exactly MINSIZE.
  EXPECT_EQ(empty["a"]->minimumSizeHint(), QSize(100, 100));

  // A row wider than its fixed fields keeps them together from its start; one field that grows
  // takes the room.
  Loaded rows("c = vbox[](r = hbox[GAP=5](a = text[SIZE=40x](null), b = text[SIZE=40x](null)), "
              "s = hbox[GAP=5](x = text[SIZE=40x](null), y = text[EXPAND=HORIZONTAL](null)))");
  ASSERT_FALSE(rows.error) << *rows.error;
  rows["c"]->resize(800, 100);
  rows["c"]->show();
  QApplication::processEvents();
  // In Qt, right() is the last pixel inside the widget, x + width - 1. If "a" starts at 0 and is
  // 80 wide, right() is 79, and "b" starts at 79 + 1 + 5 = 85.
  EXPECT_EQ(rows["b"]->x(), rows["a"]->geometry().right() + 1 + 5);
  EXPECT_EQ(rows["y"]->geometry().right(), rows["s"]->width() - 1);
}

TEST(Led, ErrorsNameTheProblemAndBuildNothing) {
  // This string must outlive the table below, which keeps only its c_str() pointer.
  std::string deep;
  // The loop includes the limit itself, so it opens one level more than allowed. None of the
  // brackets is closed, so the depth has to be reported before the missing ends are.
  for (int i = 0; i <= LAYOUT_MAX_DEPTH; ++i) deep += "b=vbox[](";
  struct Case {
    const char* text;
    const char* needle;
  };
  // Attributes are checked per class: SPINMAX is known for a text field but refused on a label.
  // "Too many" counts children: a dialog holds one, a label none.
  Case cases[] = {
      {"a=vbox[](b=widget[](null))", "unknown class \"widget\""},
      {"a=vbox[](b=label[COLOUR=1](\"x\"))", "unknown attribute \"COLOUR\""},
      {"a=vbox[](b=label[SPINMAX=3](\"x\"))", "unknown attribute \"SPINMAX\""},
      {"a=vbox[](other)", "unknown element \"other\""},
      {"d=dialog[](a=label[](\"x\"), b=label[](\"y\"))", "too many"},
      {"l=label[](x=label[](\"y\"))", "too many"},
      {"  ,,  ", "no element"},
      {deep.c_str(), "deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    Loaded f(c.text);
    ASSERT_TRUE(f.error) << c.text;
    EXPECT_NE(f.error->find(c.needle), std::string::npos) << *f.error;
    // The outer box is valid in several cases, yet a failed load must hand back no partial tree
    // and no names.
    EXPECT_EQ(f.led.root, nullptr);
    EXPECT_TRUE(f.led.names.empty());
  }
}

TEST(Led, EachLoadHasItsOwnNames) {
  Loaded a("w=vbox[](title=text[](null))");
  Loaded b("w=vbox[](title=text[](null))");
  ASSERT_FALSE(a.error);
  ASSERT_FALSE(b.error);
  EXPECT_NE(a["title"], b["title"]);
  led_set(a["title"], "VALUE", "A");
  // Both trees use the same element names, so a lookup that was shared between loads would return
  // "A" here.
  EXPECT_EQ(led_get(b["title"], "VALUE"), "");
}

TEST(Led, FilesLoadThroughTheFrameHook) {
  qh_test::TempAppData app;
  std::string path = app.path("window_test.led");
  sys_write_file(path, "dlg_test=dialog[TITLE=\"T\"](field=text[VALUE=\"v\"](null))");
  ASSERT_TRUE(sys_hooks().load_led);
  // The hook returns an error message, so false means the file loaded.
  EXPECT_FALSE(sys_hooks().load_led(path));
  // A loaded file is registered under its bare file name, without the directory.
  tLED* led = led_registered("window_test.led");
  ASSERT_NE(led, nullptr);
  EXPECT_EQ(led_get(led_handle(*led, "field"), "VALUE"), "v");

  std::optional<std::string> missing = sys_hooks().load_led(app.path("nothing.led"));
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("nothing.led"), std::string::npos);
  EXPECT_EQ(led_registered("nothing.led"), nullptr);

  // The hook returns a raw pointer, and the unique_ptr takes over deleting the tree.
  std::unique_ptr<tLAYOUT_NODE> tree(sys_hooks().parse_layout("a=vbox[](b=label[](\"x\"))"));
  ASSERT_NE(tree, nullptr);
}

}  // namespace
