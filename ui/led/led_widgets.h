// Widget classes of the LED builder where Qt's own behave differently from what layouts expect.
#pragma once
#include <QDateEdit>
#include <QDialog>
#include <QSplitter>

// A dialog that stays open on Escape unless the layout names a button for it (DEFAULTESC).
class LedDialog : public QDialog {
  Q_OBJECT

 public:
  explicit LedDialog(QWidget* parent = nullptr) : QDialog(parent) {}
  // The layout's size for the dialog, grown to what its contents need.
  QSize sizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A vbox or hbox. Its MINSIZE only raises the minimum its children need, so a box never gets
// narrower than its content: a scroll box around it scrolls instead of laying children over
// each other.
class LedBox : public QWidget {
  Q_OBJECT

 public:
  explicit LedBox(QWidget* parent = nullptr) : QWidget(parent) {}
  QSize minimumSizeHint() const override;
};

// A splitter whose position is set and read in thousandths of its length, as layouts write it;
// a position set before the first layout is applied once the splitter has its size.
class LedSplitter : public QSplitter {
  Q_OBJECT

 public:
  explicit LedSplitter(Qt::Orientation orientation, QWidget* parent = nullptr) : QSplitter(orientation, parent) {}
  void set_permille(int value);
  int permille() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int pending_ = -1;  // thousandths waiting for a size, -1 when none
};

// A date box ("datepick") that takes a whole date typed over it, "2027/02/15" or "2027/2/5": typing
// starts in the section the caret is at the start of (the first when all is selected), and a "/"
// right after a section filled itself up and moved on is not taken for a second move. A year
// outside the box's range is refused with a message as soon as its digits cannot lead into the
// range, instead of being dropped or turned into its last year; the box keeps its date, and the
// digits typed after it up to the next other key go nowhere.
class LedDateEdit : public QDateEdit {
  Q_OBJECT

 public:
  using QDateEdit::QDateEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  int typed_section_ = -1;  // the section the last digit was typed into, -1 after other keys
  bool refused_ = false;    // a year was refused; digits and "/" are not taken until another key
  void select_typing_section();
  bool year_out_of_range(QChar digit);
};
