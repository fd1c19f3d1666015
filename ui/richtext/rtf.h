// The RTF codec: RTF text into a QTextDocument and back. The reader takes what rich-edit controls,
// word processors and our writer produce, and stays within fixed limits on hostile input; the
// writer's output read again and written again gives the same bytes.
#pragma once
#include <QByteArray>
#include <QStringView>
#include <string>

class QTextDocument;

// Limits on what the reader takes from one text.
constexpr int RTF_MAX_DEPTH = 200;              // deeper groups are skipped whole
constexpr int RTF_MAX_UC = 16;                  // fallback characters after \uN
constexpr int RTF_MAX_COLUMNS = 64;             // cells of a table row
constexpr int RTF_MAX_CELLS = 5000;             // table cells of one document
constexpr qsizetype RTF_MAX_DATA = 64 << 20;    // bytes of one picture or object

// Replaces the document's content by the RTF text. Returns false, with a one-line reason in
// error, when the text is not RTF; damaged RTF is read as far as it goes.
bool rtf_read(const QByteArray& rtf, QTextDocument* doc, std::string* error = nullptr);

// The document as RTF text.
QByteArray rtf_write(const QTextDocument& doc);

// Appends text with RTF's special characters escaped and everything beyond ASCII as \uN?.
void rtf_escape(QByteArray& out, QStringView text);

// Hex digits of bytes, in lines of 128 digits (shared by the writer and embedded objects).
QByteArray rtf_hex(const QByteArray& bytes);
