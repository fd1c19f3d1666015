/*
 * Carries content between the clipboard and a paged rich-text document, and answers formatting
 * keys, double clicks and tool tips. Pasted content takes one path: rtf_of_mime turns it into RTF,
 * rtf_read builds a scratch document from that, move_pictures renames its pictures, and the result
 * is inserted as a fragment. Copying runs the other way and adds RTF to the formats QTextEdit
 * offers. keep_pages brings back the page height after content changes and resizes, and object_at
 * is the hit test shared by double clicks and note tool tips.
 */
#include "ui/richtext/rich_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QToolTip>
#include <QUrl>

#include "ui/richtext/rich_object.h"
#include "ui/richtext/rtf.h"

namespace {

const QString RTF_MIME = QStringLiteral("text/rtf");
const QString RTF_MIME_ALT = QStringLiteral("application/rtf");

// The picture is encoded as PNG and written as hex digits into a minimal RTF document, with its
// size in pixels.
QByteArray rtf_of_image(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return "{\\rtf1{\\pict\\pngblip\\picw" + QByteArray::number(image.width()) + "\\pich" +
         QByteArray::number(image.height()) + "\n" + rtf_hex(png) + "}}";
}

// The clipboard's content as RTF: its own RTF when it has some, else its picture, HTML or text
// made into a document and written.
QByteArray rtf_of_mime(const QMimeData* source) {
  // The order decides what is kept when several formats are offered: RTF comes first, and a source
  // with both a picture and HTML yields the picture. A source with none of them yields an empty
  // document's RTF.
  for (const QString& type : {RTF_MIME, RTF_MIME_ALT})
    if (source->hasFormat(type)) return source->data(type);
  if (source->hasImage()) return rtf_of_image(qvariant_cast<QImage>(source->imageData()));
  QTextDocument scratch;
  if (source->hasHtml()) scratch.setHtml(source->html());
  else if (source->hasText()) scratch.setPlainText(source->text());
  return rtf_write(scratch);
}

// Pictures of the pasted document get names of their own in the target, whose resources they
// join, so they cannot take the place of pictures already there.
void move_pictures(QTextDocument* from, QTextDocument* to) {
  // The counter is shared by all editors of the process and never starts over, so names stay
  // distinct across pastes.
  static int pasted = 0;
  for (QTextBlock b = from->begin(); b.isValid(); b = b.next()) {
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.charFormat().isImageFormat()) continue;
      QTextImageFormat f = frag.charFormat().toImageFormat();
      const QVariant image = from->resource(QTextDocument::ImageResource, QUrl(f.name()));
      f.setName(QStringLiteral("pasted:%1").arg(++pasted));
      // The image is stored under the same new name that the format below refers to; the two have
      // to match or the picture cannot be found.
      to->addResource(QTextDocument::ImageResource, QUrl(f.name()), image);
      QTextCursor c(from);
      c.setPosition(frag.position());
      // Equal pictures side by side form one fragment longer than one character, so the whole run
      // is selected and shares the new name.
      c.setPosition(frag.position() + frag.length(), QTextCursor::KeepAnchor);
      c.setCharFormat(f);
    }
  }
}

// A paragraph in a list that shows no numbers (a heading's outline level) gets bullets.
void toggle_bullets(QTextCursor cursor) {
  if (QTextList* list = cursor.currentList(); list && list->format().style() != QTextListFormat::ListStyleUndefined) {
    const QTextBlock block = cursor.block();
    list->remove(block);
    // The format is read after the removal, since before it the block still refers to the list and
    // setting that format would put it back. Qt adds the list's indent to a removed block, which
    // setIndent(0) undoes.
    QTextBlockFormat f = block.blockFormat();
    f.setIndent(0);
    cursor.setBlockFormat(f);
    return;
  }
  cursor.createList(QTextListFormat::ListDisc);
}

}  // namespace

// QTextEdit lays its document out unpaged whenever its width or scroll bars change; a rich
// document is laid out in pages again before anything asks for its layout.
RichEdit::RichEdit(QWidget* parent) : QTextEdit(parent) {
  rich_register_objects(document());
  connect(document(), &QTextDocument::contentsChanged, this, [this] { keep_pages(); });
}

// Keeps the width QTextEdit has chosen and replaces just the height. The check avoids a fresh
// layout on each change while the pages are still in order.
void RichEdit::keep_pages() {
  if (document()->pageSize().height() != RICH_PAGE_HEIGHT) rich_set_width(document(), document()->pageSize().width());
}

// Has to accept the same formats that rtf_of_mime can convert.
bool RichEdit::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasFormat(RTF_MIME) || source->hasFormat(RTF_MIME_ALT) || source->hasImage() || source->hasHtml() ||
         source->hasText();
}

void RichEdit::insertFromMimeData(const QMimeData* source) {
  if (isReadOnly()) return;
  QTextDocument clean;
  // Content that cannot be read as RTF leaves the document as it was.
  if (!rtf_read(rtf_of_mime(source), &clean)) return;
  // Has to run before the fragment is made, so that the fragment carries the new picture names.
  move_pictures(&clean, document());
  rich_register_objects(document());
  textCursor().insertFragment(QTextDocumentFragment(&clean));
  ensureCursorVisible();
}

QMimeData* RichEdit::createMimeDataFromSelection() const {
  QMimeData* data = QTextEdit::createMimeDataFromSelection();
  QTextDocument selection;
  QTextCursor(&selection).insertFragment(textCursor().selection());
  // Picture formats hold just a name, so the scratch document needs the image data under the same
  // names before it is written. The loop covers the whole document, not only the selection.
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
      if (const QTextCharFormat f = it.fragment().charFormat(); f.isImageFormat()) {
        const QString name = f.toImageFormat().name();
        selection.addResource(QTextDocument::ImageResource, QUrl(name),
                              document()->resource(QTextDocument::ImageResource, QUrl(name)));
      }
  const QByteArray rtf = rtf_write(selection);
  data->setData(RTF_MIME, rtf);
  data->setData(RTF_MIME_ALT, rtf);
  return data;
}

bool rich_edit_format_key(QTextEdit* edit, int key, Qt::KeyboardModifiers modifiers) {
  if (edit->isReadOnly()) return false;
  // Other modifier bits, such as the keypad's, are masked off so they do not spoil the exact
  // comparisons. Alt stays in: AltGr arrives as Ctrl+Alt on Windows, and its characters must not
  // be taken for formatting keys.
  const Qt::KeyboardModifiers mods = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  QTextCursor cursor = edit->textCursor();
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
    if (key != Qt::Key_L) return false;
    toggle_bullets(cursor);
    return true;
  }
  if (mods != Qt::ControlModifier) return false;
  // Holds just the one property set below, so merging it leaves font, size and colour as they are.
  QTextCharFormat chars;
  switch (key) {
    case Qt::Key_B:
      // Any weight from DemiBold up counts as bold and is switched back to normal.
      chars.setFontWeight(edit->currentCharFormat().fontWeight() >= QFont::DemiBold ? QFont::Normal : QFont::Bold);
      edit->mergeCurrentCharFormat(chars);
      return true;
    case Qt::Key_U:
      chars.setFontUnderline(!edit->currentCharFormat().fontUnderline());
      edit->mergeCurrentCharFormat(chars);
      return true;
    // AlignAbsolute keeps left and right as they are in right-to-left paragraphs, where Qt would
    // otherwise swap them.
    case Qt::Key_L: edit->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); return true;
    case Qt::Key_E: edit->setAlignment(Qt::AlignHCenter); return true;
    case Qt::Key_R: edit->setAlignment(Qt::AlignRight | Qt::AlignAbsolute); return true;
    case Qt::Key_J: edit->setAlignment(Qt::AlignJustify); return true;
    default: return false;
  }
}

void RichEdit::keyPressEvent(QKeyEvent* event) {
  if (rich_edit_format_key(this, event->key(), event->modifiers())) return;
  QTextEdit::keyPressEvent(event);
}

// The format of the kept group or picture under a point of the viewport; an empty format when
// there is none.
QTextCharFormat RichEdit::object_at(QPoint viewport_point) const {
  // The layout works in document coordinates: a point at y 30 in a view scrolled down by 200 is at
  // 230.
  const QPointF point = QPointF(viewport_point) + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
  const int pos = document()->documentLayout()->hitTest(point, Qt::ExactHit);
  if (pos < 0) return {};
  QTextCursor c(document());
  c.setPosition(pos);
  // A cursor reports the format of the character before it, so it has to step past the one that
  // was hit.
  c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  const QTextCharFormat f = c.charFormat();
  return f.objectType() == RICH_OBJECT ? f : QTextCharFormat();
}

void RichEdit::resizeEvent(QResizeEvent* event) {
  // QTextEdit's own handling comes first because it drops the paging that keep_pages then
  // restores.
  QTextEdit::resizeEvent(event);
  keep_pages();
}

void RichEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  // With no callback set, a double click on an object is handled like one on text.
  if (const QTextCharFormat f = object_at(event->position().toPoint()); f.objectType() == RICH_OBJECT && on_object) {
    on_object(f);
    return;
  }
  QTextEdit::mouseDoubleClickEvent(event);
}

// A note's whole text over its mark.
bool RichEdit::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    // Away from an object the format is empty and has no note, so the event goes on to QTextEdit.
    if (const QString note = object_at(help->pos()).stringProperty(RICH_NOTE); !note.isEmpty()) {
      QToolTip::showText(help->globalPos(), note, viewport());
      return true;
    }
  }
  return QTextEdit::viewportEvent(event);
}
