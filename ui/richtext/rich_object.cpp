/*
 * Represents embedded objects, kept pictures and notes as single characters in a QTextDocument,
 * whose format carries the data to draw them. rich_object_format fills that format, and a
 * RichObjectHandler registered with the document's layout measures and paints from it. For an
 * attached file, package_objdata builds the binary object data, rich_package_group wraps it with
 * an icon into an RTF group, and rich_package_file reads label and content back out of such data.
 * package_objdata and rich_package_file have to agree on the field order. A document needs
 * rich_register_objects before its objects can be laid out.
 */
#include "ui/richtext/rich_object.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QtEndian>

#include "ui/richtext/rtf.h"

namespace {

constexpr int ICON_SIZE = 64;

// Draws kept groups: the result picture scaled into the object's box, else a framed placeholder
// with the class name.
class RichObjectHandler : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)

 public:
  using QObject::QObject;

  // A note is as wide as its text, up to the limit, plus the 3 pixels draw_note leaves on each
  // side: a text of 300 gives 240 + 6 = 246. Other objects use the size stored in their format.
  QSizeF intrinsicSize(QTextDocument* doc, int, const QTextFormat& f) override {
    if (const QString note = f.stringProperty(RICH_NOTE); !note.isEmpty()) {
      const QFontMetricsF metrics(note_font(doc));
      return {std::min(metrics.horizontalAdvance(note), NOTE_MAX_WIDTH) + 6, metrics.height() + 2};
    }
    return f.property(RICH_SIZE).toSizeF();
  }

  // A note takes precedence over a result picture, and the placeholder is drawn when there is
  // neither.
  void drawObject(QPainter* p, const QRectF& rect, QTextDocument* doc, int, const QTextFormat& f) override {
    if (const QString note = f.stringProperty(RICH_NOTE); !note.isEmpty()) {
      draw_note(p, rect, doc, note);
      return;
    }
    const QImage result = f.property(RICH_RESULT).value<QImage>();
    if (!result.isNull()) {
      p->drawImage(rect, result);
      return;
    }
    p->save();
    p->setPen(QColor(128, 128, 128));
    p->setBrush(QColor(235, 235, 235));
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's right and
    // bottom, so the box is made smaller to stay inside.
    p->drawRect(rect.adjusted(0, 0, -1, -1));
    p->setPen(QColor(64, 64, 64));
    p->drawText(rect.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWrapAnywhere, f.property(RICH_CLASS).toString());
    p->restore();
  }

 private:
  static constexpr double NOTE_MAX_WIDTH = 240;

  static QFont note_font(const QTextDocument* doc) {
    QFont font = doc->defaultFont();
    // A font sized in pixels reports -1 points and is left at its full size.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 0.8);
    return font;
  }

  // A note's text, as much as fits, in a pale box where its mark stands; the editor shows the
  // whole text as a tool tip.
  static void draw_note(QPainter* p, const QRectF& rect, const QTextDocument* doc, const QString& note) {
    p->save();
    p->setPen(QColor(200, 180, 90));
    p->setBrush(QColor(255, 246, 200));
    p->drawRect(rect.adjusted(0, 0, -1, -1));
    const QFont font = note_font(doc);
    p->setFont(font);
    p->setPen(QColor(90, 80, 40));
    const QRectF inner = rect.adjusted(3, 1, -3, -1);
    // Uses the same font as intrinsicSize, so text below the width limit fits and longer text ends
    // in an ellipsis.
    p->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(font).elidedText(note, Qt::ElideRight, inner.width()));
    p->restore();
  }
};

// Writes the low byte first whatever the machine's byte order, as Bytes reads it back.
void put32(QByteArray& out, quint32 v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}

void put16(QByteArray& out, quint16 v) {
  char b[2];
  qToLittleEndian(v, b);
  out.append(b, 2);
}

// A reader over untrusted bytes: every read checks what remains.
struct Bytes {
  // Only a reference is kept, so the array has to outlive the reader; a temporary must not be
  // passed.
  const QByteArray& data;
  qsizetype pos = 0;
  // Turns false at the first failed read and stays so. Failed reads return 0 or an empty array and
  // do not move pos, so a caller can read a run of fields and check once at the end.
  bool ok = true;

  quint32 u32() {
    if (data.size() - pos < 4) return ok = false, 0;
    pos += 4;
    return qFromLittleEndian<quint32>(data.constData() + pos - 4);
  }
  quint16 u16() {
    if (data.size() - pos < 2) return ok = false, 0;
    pos += 2;
    return qFromLittleEndian<quint16>(data.constData() + pos - 2);
  }
  QByteArray take(qsizetype n) {
    // Comparing n with what remains, rather than pos + n with the size, cannot overflow for a huge
    // length.
    if (n < 0 || data.size() - pos < n) return ok = false, QByteArray();
    pos += n;
    return data.mid(pos - n, n);
  }
  // Returns the text without its zero byte and continues after it: from "abc", a zero and "x" it
  // gives "abc" and leaves pos at 4. A missing zero is a failure, not a shorter string.
  QByteArray cstring() {
    const qsizetype end = data.indexOf('\0', pos);
    if (end < 0) return ok = false, QByteArray();
    QByteArray s = data.mid(pos, end - pos);
    pos = end + 1;
    return s;
  }
};

QByteArray ansi(const QString& s) {
  QStringEncoder enc("windows-1252");
  QByteArray out = enc.encode(s);
  // When the encoder reports an error the text is converted as Latin-1 instead, where characters
  // outside that set can be lost.
  return enc.hasError() ? s.toLatin1() : out;
}

// A page with a folded corner and the file's name: the picture word processors show for the file.
QImage file_icon(const QString& label) {
  QImage icon(ICON_SIZE, ICON_SIZE, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it is cleared before painting.
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setPen(QColor(96, 96, 96));
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygon({QPoint(16, 2), QPoint(40, 2), QPoint(48, 10), QPoint(48, 40), QPoint(16, 40)}));
  p.drawLine(40, 2, 40, 10);
  p.drawLine(40, 10, 48, 10);
  QFont font = p.font();
  font.setPixelSize(10);
  p.setFont(font);
  // The name stands below the page and is shortened in the middle, so its beginning and its
  // extension stay readable.
  p.drawText(QRect(0, 42, ICON_SIZE, 20), Qt::AlignHCenter | Qt::AlignTop,
             QFontMetrics(font).elidedText(label, Qt::ElideMiddle, ICON_SIZE));
  return icon;
}

QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// OLE1 data of a "Package" object: the header of an embedded object, the packager's own data
// (label, source path, temporary path, the file), and no presentation.
QByteArray package_objdata(const QString& label, const QByteArray& bytes) {
  const QByteArray name = ansi(label);
  // The inner block is built on its own because its length has to be written before it.
  QByteArray native;
  put16(native, 2);
  native += name + '\0';
  native += name + '\0';
  put16(native, 0);
  put16(native, 3);  // an embedded file
  // This length counts the closing zero, so "a.txt" gives 6. The two names above have no length
  // and are ended by their zero alone.
  put32(native, static_cast<quint32>(name.size() + 1));
  native += name + '\0';
  put32(native, static_cast<quint32>(bytes.size()));
  native += bytes;
  QByteArray out;
  put32(out, 0x0501);
  put32(out, 2);
  put32(out, 8);
  // The size of 8 takes in the literal's closing zero, matching the length written just before it.
  out += QByteArray("Package", 8);
  put32(out, 0);  // topic
  put32(out, 0);  // item
  put32(out, static_cast<quint32>(native.size()));
  out += native;
  put32(out, 0x0501);
  put32(out, 0);
  return out;
}

}  // namespace

void rich_set_width(QTextDocument* doc, qreal width) { doc->setPageSize(QSizeF(width, RICH_PAGE_HEIGHT)); }

void rich_register_objects(QTextDocument* doc) {
  QAbstractTextDocumentLayout* layout = doc->documentLayout();
  // A second handler is not created, so the function can be called before each insertion. The
  // document is the handler's parent and deletes it.
  if (layout->handlerForObject(RICH_OBJECT)) return;
  layout->registerHandler(RICH_OBJECT, new RichObjectHandler(doc));
}

QTextCharFormat rich_object_format(const QByteArray& group, QSizeF size, const QString& cls, const QImage& result,
                                   const QByteArray& objdata) {
  QTextCharFormat f;
  f.setObjectType(RICH_OBJECT);
  f.setProperty(RICH_GROUP, group);
  f.setProperty(RICH_SIZE, size);
  f.setProperty(RICH_CLASS, cls);
  // Empty pictures and data are left out, so their properties read as unset; drawObject then falls
  // back to the placeholder.
  if (!result.isNull()) f.setProperty(RICH_RESULT, result);
  if (!objdata.isEmpty()) f.setProperty(RICH_OBJDATA, objdata);
  return f;
}

QImage rich_decode_picture(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(RICH_PICT_MAX_SIDE / 32 * RICH_PICT_MAX_SIDE / 32 * 4);  // in MB: 4 bytes a pixel
  // The size comes from the picture's header, so an oversized one is refused before its pixels are
  // decoded. A picture whose size cannot be told is refused too, and the result is then a null
  // image.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > RICH_PICT_MAX_SIDE || size.height() > RICH_PICT_MAX_SIDE) return {};
  QImage image;
  reader.read(&image);
  return image;
}

QByteArray rich_package_group(const QString& label, const QByteArray& bytes) {
  const QByteArray icon = png(file_icon(label));
  // RTF measures in twips, 15 to a pixel at 96 dpi, so 64 pixels become 960. The object and its
  // result picture use the same figure.
  const QByteArray side = QByteArray::number(ICON_SIZE * 15);
  return "{\\object\\objemb{\\*\\objclass Package}\\objw" + side + "\\objh" + side + "{\\*\\objdata\n" +
         rtf_hex(package_objdata(label, bytes)) + "}{\\result{\\pict\\pngblip\\picw" + QByteArray::number(ICON_SIZE) +
         "\\pich" + QByteArray::number(ICON_SIZE) + "\\picwgoal" + side + "\\pichgoal" + side + "\n" + rtf_hex(icon) +
         "}}}";
}

// Follows the field order of package_objdata and gives no value for another class, a link or data
// that ends too early.
std::optional<tRICH_FILE> rich_package_file(const QByteArray& objdata) {
  Bytes in{objdata};
  if (in.u32() != 0x0501 || in.u32() != 2) return std::nullopt;
  const quint32 class_len = in.u32();
  if (in.take(class_len) != QByteArray("Package", 8)) return std::nullopt;
  // Topic and item each have a length in front, and a length of 0 takes nothing.
  in.take(in.u32());  // topic
  in.take(in.u32());  // item
  const quint32 native_size = in.u32();
  // Needs a variable of its own because the second reader refers to it. Lengths inside the package
  // are checked against this block, so they cannot reach into the data after it.
  const QByteArray native = in.take(native_size);
  if (!in.ok) return std::nullopt;
  Bytes pkg{native};
  pkg.u16();
  const QByteArray label = pkg.cstring();
  pkg.cstring();  // source path
  pkg.u16();
  // A failed read returns 0 and so ends here as well.
  if (pkg.u16() != 3) return std::nullopt;  // a link, not an embedded file
  pkg.take(pkg.u32());                      // temporary path
  // An empty file has size 0, which reads without failure and yields an entry with no bytes.
  const quint32 size = pkg.u32();
  QByteArray bytes = pkg.take(size);
  if (!pkg.ok) return std::nullopt;
  QStringDecoder dec("windows-1252");
  return tRICH_FILE{dec.decode(label), bytes};
}

void rich_insert_file(QTextDocument* doc, const QString& label, const QByteArray& bytes) {
  rich_register_objects(doc);
  // The object data goes into the format twice: as hex inside the RTF group and as raw bytes in
  // its own property, the form rich_package_file takes.
  const QTextCharFormat f = rich_object_format(rich_package_group(label, bytes), QSizeF(ICON_SIZE, ICON_SIZE),
                                               QStringLiteral("Package"), file_icon(label),
                                               package_objdata(label, bytes));
  QTextCursor cursor(doc);
  // The new paragraph and the object form one undo step. The cursor is local, so an editor's own
  // cursor is not used for the insertion.
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock();
  // The replacement character is the place holder Qt uses for objects; its format makes the layout
  // call the registered handler.
  cursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
  cursor.endEditBlock();
}

#include "rich_object.moc"
