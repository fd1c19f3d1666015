// Pictures and embedded objects inside a rich-text document. PNG and JPEG pictures become image
// resources of the document; every other picture and every embedded object is kept as its RTF
// group, byte for byte, and drawn as one object character: its result picture when it has one,
// else a framed placeholder of its size with its class name.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QTextFormat>
#include <optional>

class QTextCharFormat;
class QTextCursor;
class QTextDocument;

// The object type of kept groups, and the properties they and pictures carry.
constexpr int RICH_OBJECT = QTextFormat::UserObject + 1;
enum : int {
  RICH_GROUP = QTextFormat::UserProperty + 1,  // QByteArray: the RTF group, written back unchanged
  RICH_SIZE,                                   // QSizeF: size drawn, in pixels
  RICH_CLASS,                                  // QString: object class, or the picture type
  RICH_RESULT,                                 // QImage: the object's result picture
  RICH_OBJDATA,                                // QByteArray: an object's data, decoded
  RICH_PICT_BYTES,                             // QByteArray on an image: the PNG or JPEG file
  RICH_PICT_TYPE,                              // QString on an image: "png" or "jpeg"
  RICH_LIST_START,                             // int on a list: the first number
  RICH_LIST_LEVEL,                             // int on a list without numbers: its level from 1
  RICH_LIST_TEXT,                              // QString on a list: its number's text, 0-8 for levels' numbers
  RICH_UNDERLINE,                              // QString on a run: its underline word when not \ul
  RICH_FIELD,                                  // QByteArray on a field's result: its instruction group
  RICH_PARA_KEPT,                              // QByteArray on a paragraph: its borders and shading
  RICH_NOTE,                                   // QString on a kept note: its text, drawn at its mark
  RICH_CELL_KEPT,                              // QByteArray on a table cell: its borders, shading, alignment words
  RICH_CELL_BELOW,                             // QByteArray on a cell merged down: those of the cells it covers, a line each
  RICH_CELL_SHADED,                            // bool on a table cell: its background is the cell's shading, no run's
  RICH_CELL_NONE,                              // bool on a table cell: past its row's last cell, so no cell of it
  RICH_STRIKE_DOUBLE,                          // bool on a struck run: struck twice (drawn once)
  RICH_PARA_STATED,                            // bool on an empty paragraph before a table at a frame's start: one of the text's own
  RICH_NOTE_MARK,                              // QTextCharFormat on a kept footnote: the format of its mark in the text
  RICH_NOTE_NUMBERED,                          // bool on a kept footnote: its mark is the automatic number (\chftn)
};

// The dynamic property of a document read from RTF, which the writer states again: QVariantMap of
// "codepage" (int), "mac" (bool), "deff" (int), "fonts" (lists of number, name, character set
// or -1), "colors" (QColor of numbers 1 and up, invalid for an empty entry), "styles" (the style
// sheet's groups, which the kept groups' style numbers name), "info" (the document information
// group, which fields show), "titlepg" and "facingp" (bool: the kept first-page, and left and
// right, headers and footers are used).
constexpr const char* RICH_SOURCE_TABLES = "rich_source_tables";

// Largest picture the reader decodes, in pixels per side, and the largest size one is drawn at.
constexpr int RICH_PICT_MAX_SIDE = 8192;
constexpr int RICH_DRAW_MAX_SIDE = 4000;

// Qt's layout does not return for a document that lies out taller than its largest page (about
// 8.4 million pixels) unless its pages are smaller: rich documents are laid out in pages this tall.
constexpr qreal RICH_PAGE_HEIGHT = 1'000'000;

// Lays the document out at the given width (-1: unwrapped), in pages of RICH_PAGE_HEIGHT.
void rich_set_width(QTextDocument* doc, qreal width);

// Registers the drawing of kept groups on the document's layout (once per document).
void rich_register_objects(QTextDocument* doc);

// A kept group as one character of the document.
QTextCharFormat rich_object_format(const QByteArray& group, QSizeF size, const QString& cls,
                                   const QImage& result, const QByteArray& objdata);

// Decodes PNG or JPEG bytes within the reader's limits; a null image when they cannot be shown.
QImage rich_decode_picture(const QByteArray& bytes);

// A file embedded the way word processors embed one: an "\object" group of class "Package" whose
// data holds the file's name and bytes, with an icon as its result picture.
QByteArray rich_package_group(const QString& label, const QByteArray& bytes);

// The file inside a "Package" object's data, when it holds one.
struct tRICH_FILE {
  QString label;
  QByteArray bytes;
};
std::optional<tRICH_FILE> rich_package_file(const QByteArray& objdata);

// Inserts a file at the end of the document: a line break, then the object, as one undo step.
void rich_insert_file(QTextDocument* doc, const QString& label, const QByteArray& bytes);
