// The rich-text editor control: a QTextEdit whose pasted and dropped content keeps only what the
// RTF writer can express, with the formatting keys of a rich-edit control, and whose embedded
// objects answer a double click through a callback instead of running anything.
#pragma once
#include <QTextEdit>
#include <functional>

class QMimeData;
class QTextCharFormat;

class RichEdit : public QTextEdit {
 public:
  explicit RichEdit(QWidget* parent = nullptr);

  // A double click on an embedded object or kept picture; its format holds the object's data.
  std::function<void(const QTextCharFormat& object)> on_object;

  // Inserts what a clipboard or drop holds at the cursor, through the writer and the reader.
  void insertFromMimeData(const QMimeData* source) override;

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  QMimeData* createMimeDataFromSelection() const override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  QTextCharFormat object_at(QPoint viewport_point) const;
  void keep_pages();
};

// The keys a rich-edit control answers on its own: Ctrl+B bold, Ctrl+U underline, Ctrl+L, Ctrl+E,
// Ctrl+R, Ctrl+J alignment, Ctrl+Shift+L a bulleted list. Returns false for other keys.
bool rich_edit_format_key(QTextEdit* edit, int key, Qt::KeyboardModifiers modifiers);
