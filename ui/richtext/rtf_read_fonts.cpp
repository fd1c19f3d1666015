// The RTF reader's fonts and code pages: bytes of text decoded by the code page of their font.
#include "ui/richtext/rtf_reader.h"

#include <iconv.h>

#include <cerrno>
#include <optional>

namespace rtf_reader {

// The code page of a font's character set; 0: the document's; ANSI_CP: Windows' ANSI code page.
int codepage_of_charset(int charset) {
  switch (charset) {
    case 0: return ANSI_CP;
    case 2: return SYMBOL_CP;
    case 77: return 10000;
    case 78: return 10001;
    case 79: return 10003;
    case 80: return 10008;
    case 81: return 10002;
    case 83: return 10005;
    case 84: return 10004;
    case 85: return 10006;
    case 86: return 10081;
    case 87: return 10021;
    case 88: return 10029;
    case 89: return 10007;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
  }
}

bool dbcs_lead(int cp, uchar b) {
  switch (cp) {
    case 932:
    case 10001: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
    case 1361:
    case 10002:
    case 10003:
    case 10008: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

namespace {

// Names the converters (Qt's, then iconv) know a code page by, most exact first. Mac code pages
// that neither has are decoded by the converter their letters follow: the Windows one of their
// script for the East Asian ones, ISO 8859 for Arabic and Hebrew, TIS-620 for Thai.
QList<QByteArray> codec_names(int cp) {
  const QByteArray n = QByteArray::number(cp);
  switch (cp) {
    case 932: return {"windows-31j", "Shift_JIS"};
    case 936: return {"windows-936", "GBK"};
    case 949: return {"windows-949", "CP949"};
    case 950: return {"windows-950", "Big5"};
    case 1361: return {"JOHAB", "CP1361"};
    case 10000: return {"macintosh", "MACINTOSH"};
    case 10001: return {"windows-31j", "Shift_JIS"};
    case 10002: return {"windows-950", "Big5"};
    case 10003: return {"windows-949", "EUC-KR"};
    case 10008: return {"windows-936", "GB2312"};
    case 10004: return {"ISO-8859-6"};
    case 10005: return {"ISO-8859-8"};
    case 10006: return {"x-mac-greek", "MAC-GREEK"};
    case 10007: return {"x-mac-cyrillic", "MAC-CYRILLIC"};
    case 10021: return {"windows-874"};
    case 10029: return {"x-mac-centraleurroman", "MAC-CENTRALEUROPE"};
    case 10079: return {"MAC-IS"};
    case 10081: return {"x-mac-turkish"};
    default: return {"windows-" + n, "cp" + n, "ibm-" + n, "CP" + n};
  }
}

// Decodes with iconv, for the code pages Qt's converters do not know.
std::optional<QString> iconv_decode(const QByteArray& name, const QByteArray& bytes) {
  iconv_t cd = iconv_open("UTF-16LE", name.constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  QByteArray out(bytes.size() * 4 + 4, Qt::Uninitialized);
  char* in = const_cast<char*>(bytes.constData());
  size_t in_left = static_cast<size_t>(bytes.size());
  char* dst = out.data();
  size_t out_left = static_cast<size_t>(out.size());
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    in++;  // a byte the code page does not have: skipped
    in_left--;
  }
  iconv_close(cd);
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(out.constData()), (out.size() - out_left) / 2);
}

}  // namespace

QString Reader::decode(int cp, const QByteArray& bytes) {
  auto it = decoders_.find(cp);
  if (it == decoders_.end()) {
    QStringDecoder dec;
    for (const QByteArray& name : codec_names(cp)) {
      dec = QStringDecoder(name.constData(), QStringConverter::Flag::Stateless);
      if (dec.isValid()) break;
    }
    it = decoders_.emplace(cp, std::move(dec)).first;
  }
  if (it->second.isValid()) {
    QString text = it->second.decode(bytes);
    it->second.resetState();
    return text;
  }
  for (const QByteArray& name : codec_names(cp))
    if (std::optional<QString> text = iconv_decode(name, bytes)) return *text;
  return cp == 1252 ? QString::fromLatin1(bytes) : decode(1252, bytes);
}

// Whether a code page keeps ASCII's letters, digits and marks, as RTF's own bytes need: an EBCDIC
// or other code page that does not would turn the document's plain text into other letters.
// The backslash and tilde are left out: the East Asian code pages put their currency signs there.
bool Reader::ascii_compatible(int cp) {
  QByteArray ascii;
  for (char c = 0x20; c < 0x7E; c++)
    if (c != '\\') ascii += c;
  return decode(cp, ascii) == QLatin1String(ascii);
}

void Reader::flush_bytes() {
  lead_open_ = false;
  if (pending_bytes_.isEmpty()) return;
  QString text;
  if (pending_cp_ == SYMBOL_CP) {
    for (char b : pending_bytes_) text += static_cast<uchar>(b) == 0xB7 ? QChar(0x2022) : QChar(static_cast<uchar>(b));
  } else {
    text = decode(pending_cp_, pending_bytes_);
  }
  pending_bytes_.clear();
  // Bytes the code page has no letters for (or control characters only) were still text here:
  // under another font's code page they may read as letters, so the group around them is not kept whole.
  if (st().dest == Dest::Text && std::all_of(text.begin(), text.end(), is_not_text)) emitted_++;
  put(text);
}

// The code page of the font text is written in: its character set's, else the document's. A
// font marked ANSI is Windows' ANSI code page, whatever the document's (except in a Mac document).
int Reader::current_codepage() const {
  const int font = st().dest == Dest::FontTable ? font_entry_ : st().chars.font < 0 ? deff_ : st().chars.font;
  const auto it = fonts_.find(font);
  const int cp = it != fonts_.end() ? it->second.codepage : 0;
  if (cp == ANSI_CP) return mac_ ? ansi_cp_ : 1252;
  return cp ? cp : ansi_cp_;
}

}  // namespace rtf_reader
