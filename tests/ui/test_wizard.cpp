// The field-input wizard: its field-list parser, and the dialog answering OK or Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "ui/dialogs/wizard.h"

namespace {

// The table fixes the list syntax: semicolons separate fields, an equals sign ends the label, and
// a colon after D starts options split at bars. A missing kind, or "b=c" in "a=b=c", falls back to
// S. The empty piece in ";;" yields no field, while a blank before a label is kept, so ";
// Height=S" gives " Height".
TEST(WizardParse, FieldListsGiveTheirFields) {
  struct Want {
    std::string label;
    char kind;
    std::vector<std::string> options;
  };
  struct Case {
    const char* list;
    std::vector<Want> fields;
  } cases[] = {
      {"Year=S;", {{"Year", 'S', {}}}},
      {"Width=S; Height=S", {{"Width", 'S', {}}, {" Height", 'S', {}}}},
      {"Width=S; Height=S; ", {{"Width", 'S', {}}, {" Height", 'S', {}}}},  // a trailing blank adds nothing
      {"Name", {{"Name", 'S', {}}}},
      {"a=b=c", {{"a", 'S', {}}}},
      {"DLC to archive=D:core|stickers|user", {{"DLC to archive", 'D', {"core", "stickers", "user"}}}},
      {"DLC to archive=D:", {{"DLC to archive", 'D', {}}}},
      {"\t=L;Note: saved=L;;Title=S;", {{"\t", 'L', {}}, {"Note: saved", 'L', {}}, {"Title", 'S', {}}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<tWIZARD_FIELD> got = wizard_parse(c.list);
    // A wrong count has to end the test here, because the loop below indexes both vectors by the
    // size of got.
    ASSERT_EQ(got.size(), c.fields.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].label, c.fields[i].label);
      EXPECT_EQ(got[i].kind, c.fields[i].kind);
      EXPECT_EQ(got[i].options, c.fields[i].options);
    }
  }
  EXPECT_FALSE(wizard_parse("Archive=D:")[0].input());  // a drop-down without options asks nothing
  EXPECT_FALSE(wizard_parse("Note=L")[0].input());
}

// Runs `answer` on the wizard's dialog once it is up.
void when_shown(const std::function<void(QWidget*)>& answer) {
  // wizard_show blocks until the dialog is answered, so the answer is queued before the call; the
  // zero timer fires once an event loop runs, which is the dialog's own.
  QTimer::singleShot(0, [answer] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    answer(dialog);
  });
}

TEST(WizardShow, OkReturnsTheTypedValues) {
  // The starting value fills the edit, and the same vector carries the typed text back.
  std::vector<std::string> values{"2026"};
  when_shown([](QWidget* d) {
    auto texts = d->findChildren<QLineEdit*>();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0]->text(), "2026");
    texts[0]->setText("2031");
    d->findChild<QPushButton*>("wizard_ok")->click();
  });
  EXPECT_EQ(wizard_show("Enter year", "Year=S;", &values, 100), 1);
  EXPECT_EQ(values, std::vector<std::string>{"2031"});
}

// Cancel changes only the return value: the vector starts empty and still ends as "300", "20", in
// field order.
TEST(WizardShow, CancelReturnsZeroWithTheValuesAllTheSame) {
  std::vector<std::string> values;  // shorter than the fields: they start empty
  when_shown([](QWidget* d) {
    auto texts = d->findChildren<QLineEdit*>();
    ASSERT_EQ(texts.size(), 2);
    texts[0]->setText("300");
    texts[1]->setText("20");
    QStringList labels;
    for (QLabel* l : d->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(" Height"));
    d->findChild<QPushButton*>("wizard_cancel")->click();
  });
  EXPECT_EQ(wizard_show("Dimensions", "Width=S; Height=S", &values, 100), 0);
  EXPECT_EQ(values, (std::vector<std::string>{"300", "20"}));
}

TEST(WizardShow, DropDownReturnsTheChosenOption) {
  // "1" is none of the options a, b and c, and the list then stands on its first entry.
  std::vector<std::string> values{"1"};
  when_shown([](QWidget* d) {
    auto* list = d->findChild<QComboBox*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentIndex(), 0);
    // Index 1 is "b"; the value handed back is the option's text, not its index.
    list->setCurrentIndex(1);
    d->findChild<QPushButton*>("wizard_ok")->click();
  });
  EXPECT_EQ(wizard_show("Select DLC to Archive", "DLC to archive=D:a|b|c", &values, 100), 1);
  EXPECT_EQ(values, std::vector<std::string>{"b"});
}

TEST(WizardShow, ClosingTheDialogReturnsZero) {
  std::vector<std::string> values{"x"};
  // Neither button is pressed here, yet the result is the same 0 as for Cancel.
  when_shown([](QWidget* d) { d->close(); });
  EXPECT_EQ(wizard_show("Enter year", "\t=L;Year=S;", &values, 100), 0);
}

}  // namespace
