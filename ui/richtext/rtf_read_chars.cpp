// The RTF reader's character and paragraph state, and the text it writes into the document.
#include "ui/richtext/rtf_reader.h"

namespace rtf_reader {

void Reader::character(Kw kw, int p, bool has, char16_t arg) {
  Chars& c = st().chars;
  const bool on = !has || p != 0;
  switch (kw) {
    case K_PLAIN: c = Chars{}; break;
    case K_B: c.bold = on; break;
    case K_I: c.italic = on; break;
    case K_STRIKE: c.strike = on ? arg : c.strike == arg ? 0 : c.strike; break;
    case K_CAPS: c.caps = on; break;
    case K_SCAPS: c.small_caps = on; break;
    case K_UL: c.underline = on ? arg : 0; break;
    case K_ULNONE: c.underline = 0; break;
    case K_F: c.font = fonts_.count(p) ? p : -1; break;
    case K_AF:
      if (c.associated_for == Chars::FOR_DBCH) c.dbfont = fonts_.count(p) ? p : -1;
      if (c.associated_for == Chars::FOR_COMPLEX) c.afont = fonts_.count(p) ? p : -1;
      break;
    case K_FS: c.half_points = p > 0 ? std::clamp(p, 2, 3276) : 24; break;
    case K_AB: (c.associated_for == Chars::FOR_DBCH ? c.dbold : c.abold) = on; break;
    case K_AI: (c.associated_for == Chars::FOR_DBCH ? c.ditalic : c.aitalic) = on; break;
    case K_AFS:
      (c.associated_for == Chars::FOR_DBCH ? c.db_half_points : c.a_half_points) = p > 0 ? std::clamp(p, 2, 3276) : 24;
      break;
    case K_RTLCH:
    case K_LTRCH:
      c.rtl = kw == K_RTLCH;
      c.associated_for = Chars::FOR_COMPLEX;
      break;
    case K_DBCH:
    case K_LOCH:
      c.dbch = kw == K_DBCH;
      c.associated_for = c.dbch ? Chars::FOR_DBCH : Chars::FOR_ANSI;
      break;
    case K_CF: c.fg = p; break;
    case K_CB: c.bg = p; break;
    case K_SUPER: c.vpos = 1; break;
    case K_SUB: c.vpos = -1; break;
    case K_NOSUPERSUB: c.vpos = 0; break;
    case K_UP: c.vpos = p > 0 ? 1 : 0; break;
    case K_DN: c.vpos = p > 0 ? -1 : 0; break;
    case K_V: c.hidden = on; break;
    case K_TAB: put_char(u'\t'); break;
    case K_LINE: put_char(QChar::LineSeparator); break;
    default: break;
  }
}

namespace {

// A length as far as a page goes (22 inches either way), so that sums of lengths stay in range.
int twips(int p) { return std::clamp(p, -31680, 31680); }

}  // namespace

void Reader::paragraph(Kw kw, int p) {
  switch (kw) {
    case K_PAR: end_paragraph(); break;
    case K_SECT:
    case K_PAGE:
      // Right after a \par these end no paragraph of their own: the break goes before the next one.
      if (!block_pending_) end_paragraph();
      page_before_ = page_before_ || kw == K_PAGE;
      break;
    case K_PARD: para_ = Para{}; break;
    case K_QL: para_.align = 0; break;
    case K_QC: para_.align = 1; break;
    case K_QR: para_.align = 2; break;
    case K_QJ: para_.align = 3; break;
    case K_LI: para_.li = twips(p); break;
    case K_RI: para_.ri = twips(p); break;
    case K_FI: para_.fi = twips(p); break;
    case K_SB: para_.sb = twips(p); break;
    case K_SA: para_.sa = twips(p); break;
    case K_SL: para_.sl = twips(p); break;
    case K_SLMULT: para_.slmult = p != 0; break;
    case K_TQR: para_.tab_type = QTextOption::RightTab; break;
    case K_TQC: para_.tab_type = QTextOption::CenterTab; break;
    case K_TQDEC: para_.tab_type = QTextOption::DelimiterTab; break;
    case K_TX:
      if (para_.tabs.size() < 64) para_.tabs.append(QTextOption::Tab(p / 15.0, para_.tab_type, para_.tab_type == QTextOption::DelimiterTab ? QChar('.') : QChar()));
      para_.tab_type = QTextOption::LeftTab;
      break;
    case K_LTRPAR: para_.rtl = false; break;
    case K_RTLPAR: para_.rtl = true; break;
    case K_INTBL: para_.intbl = true; break;
    case K_LS: para_.ls = std::max(0, p); break;
    case K_ILVL: para_.ilvl = std::clamp(p, 0, 8); break;
    case K_PAGEBB: page_before_ = true; break;
    case K_ITAP: para_.itap = std::clamp(p, 0, RTF_MAX_NEST); break;
    case K_TROWD:
      row_def(para_.itap).clear();
      cell_def_ = CellDef{};
      cell_border_ = false;
      break;
    case K_CELLX:
      cell_def_.right = p;
      if (static_cast<int>(row_def(para_.itap).size()) < RTF_MAX_COLUMNS) row_def(para_.itap).push_back(cell_def_);
      cell_def_ = CellDef{};
      cell_border_ = false;
      break;
    case K_CELL:
    case K_NESTCELL: end_cell(kw == K_NESTCELL); break;
    case K_ROW:
    case K_NESTROW: end_row(kw == K_NESTROW); break;
    default: break;
  }
}

// Characters that are structure in a QTextDocument, or control characters, never text of a run.
bool is_not_text(QChar c) {
  const char16_t u = c.unicode();
  return (u < 0x20 && u != '\t') || u == QChar::ParagraphSeparator || u == QChar::ObjectReplacementCharacter ||
         u == 0xFDD0 || u == 0xFDD1;
}

void Reader::put_char(char16_t c) {
  flush_bytes();
  put(QString(QChar(c)));
}

void Reader::put(const QString& s) {
  State& st = this->st();
  switch (st.dest) {
    case Dest::Text:
      if (std::any_of(s.begin(), s.end(), is_not_text)) {
        QString clean = s;
        clean.removeIf(is_not_text);
        if (!clean.isEmpty()) put(clean);
        return;
      }
      if (st.chars.hidden) {  // kept as a group of its own, not shown; pieces of it join
        prepare();
        if (!pending_text_.isEmpty()) flush_text();
        hidden_text_ += s;
        return;
      }
      flush_hidden();
      prepare();
      emitted_ += static_cast<int>(s.size());
      // Complex-script letters take the associated properties, others the plain ones: one piece
      // of text per side.
      for (qsizetype from = 0, to = 0; from < s.size(); from = to) {
        const bool complex = complex_side(s[from]);
        for (to = from + 1; to < s.size() && complex_side(s[to]) == complex;) to++;
        if (QTextCharFormat f = char_format(complex); !pending_text_.isEmpty() && f != pending_fmt_) {
          flush_text();
          pending_fmt_ = f;
        } else {
          pending_fmt_ = f;
        }
        pending_text_ += QStringView(s).mid(from, to - from);
      }
      return;
    case Dest::FontTable:
      for (QChar c : s) {
        if (c < QChar(0x20) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) continue;  // no name has them
        if (c != ';') {
          font_name_ += c;
          continue;
        }
        if (font_entry_ >= 0) fonts_[font_entry_].name = font_name_.trimmed();
        font_name_.clear();
      }
      return;
    case Dest::ColorTable:
      for (QChar c : s) {
        if (c != ';' || colors_.size() >= MAX_COLORS) continue;
        colors_.push_back(rgb_set_ ? QColor(rgb_[0], rgb_[1], rgb_[2]) : QColor());
        rgb_set_ = false;
        rgb_[0] = rgb_[1] = rgb_[2] = 0;
      }
      return;
    case Dest::FldInst:
      if (st.field >= 0 && fields_[st.field].inst.size() < 4096) fields_[st.field].inst += s;
      return;
    case Dest::ObjClass: obj_.cls += s; return;
    case Dest::ListText: list_text_ += s; return;
    case Dest::PnBefore: para_.pn_before += s; return;
    case Dest::PnAfter: para_.pn_after += s; return;
    default: return;
  }
}

QColor Reader::color(int index) const {
  return index > 0 && index < static_cast<int>(colors_.size()) ? colors_[index] : QColor();
}

// Letters of the right-to-left and the South and South-East Asian scripts, which word processors
// draw with the associated properties whatever \rtlch or \ltrch says.
bool is_complex_script(char16_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0x0900 && c <= 0x109F) || (c >= 0x1780 && c <= 0x18AF) ||
         (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE);
}

// Spaces, digits, punctuation and marks belong to no script: they go with the letter before them
// in the paragraph.
bool Reader::complex_side(QChar c) {
  const QChar::Script script = c.script();
  if (c.isSurrogate() || script == QChar::Script_Common || script == QChar::Script_Inherited) return complex_;
  complex_ = is_complex_script(c.unicode());
  return complex_;
}

QTextCharFormat Reader::char_format(bool complex) {
  const State& s = st();
  if (fmt_valid_ && s.chars == fmt_chars_ && complex == fmt_complex_ && s.href == fmt_href_ && s.field_inst == fmt_field_)
    return fmt_;
  const Chars& c = s.chars;
  QTextCharFormat f;
  // Right-to-left runs take the associated set for every letter, complex-script letters too.
  // Double-byte text is bold or italic by \b and \i, or by \ab and \ai said after \dbch (those
  // after \rtlch are for complex scripts), as word processors draw it; its size is that of \fs
  // unless \afs is said after \dbch.
  const bool own = complex || c.rtl;
  if (own ? c.abold : c.bold || (c.dbch && c.dbold)) f.setFontWeight(QFont::Bold);
  if (own ? c.aitalic : c.italic || (c.dbch && c.ditalic)) f.setFontItalic(true);
  if (c.underline) {
    const Underline& u = underline_words()[c.underline];
    f.setFontUnderline(true);
    if (u.style != QTextCharFormat::SingleUnderline) f.setUnderlineStyle(u.style);
    if (!u.qt_exact) f.setProperty(RICH_UNDERLINE, QString::fromLatin1(u.word));
  }
  if (c.strike) f.setFontStrikeOut(true);
  if (c.strike == 2) f.setProperty(RICH_STRIKE_DOUBLE, true);
  if (c.caps || c.small_caps) f.setFontCapitalization(c.caps ? QFont::AllUppercase : QFont::SmallCaps);
  int number = c.font < 0 ? deff_ : c.font;
  if (own && c.afont >= 0) number = c.afont;
  if (!own && c.dbch && c.dbfont >= 0) number = c.dbfont;
  const auto font = fonts_.find(number);
  if (font != fonts_.end() && !font->second.name.isEmpty()) f.setFontFamilies(QStringList{font->second.name});
  const int half_points = own ? c.a_half_points : c.dbch && c.db_half_points ? c.db_half_points : c.half_points;
  f.setFontPointSize(half_points / 2.0);
  if (const QColor fg = color(c.fg); fg.isValid()) f.setForeground(fg);
  if (const QColor bg = color(c.bg); bg.isValid()) f.setBackground(bg);
  if (c.vpos) f.setVerticalAlignment(c.vpos > 0 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript);
  if (!s.href.isEmpty()) {
    f.setAnchor(true);
    f.setAnchorHref(s.href);
  }
  if (!s.field_inst.isEmpty()) f.setProperty(RICH_FIELD, s.field_inst);
  fmt_ = f;
  fmt_chars_ = c;
  fmt_complex_ = complex;
  fmt_href_ = s.href;
  fmt_field_ = s.field_inst;
  fmt_valid_ = true;
  return f;
}

void Reader::flush_text() {
  if (!pending_text_.isEmpty()) {
    cursor_.insertText(pending_text_, pending_fmt_);
    pending_text_.clear();
  }
  flush_hidden();
}

// Puts the cursor where the next text of the current paragraph goes.
void Reader::prepare() {
  enter_level(para_.intbl || para_.itap > 0 ? std::max(1, para_.itap) : 0);
  ensure_block();
}

void Reader::ensure_block() {
  if (!block_pending_) return;
  flush_text();
  cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
  block_pending_ = false;
}

void Reader::end_paragraph() {
  flush_bytes();
  prepare();
  flush_text();
  finish_block();
  emitted_++;  // a paragraph mark is put too: a group that ends one is not kept whole
  block_pending_ = true;
  complex_ = false;
}

void Reader::finish_block() {
  cursor_.setBlockFormat(block_format());
  if (st().dest == Dest::Text) cursor_.setBlockCharFormat(char_format(complex_));  // the paragraph mark's
  apply_list();
  list_text_.clear();
  page_before_ = false;
}

QTextBlockFormat Reader::block_format() const {
  static constexpr int LIMIT = 31680;  // 22 inches
  const auto px = [](int twips, int low) { return std::clamp(twips, low, LIMIT) / 15.0; };
  QTextBlockFormat bf;
  if (para_.align == 1) bf.setAlignment(Qt::AlignHCenter);
  if (para_.align == 2) bf.setAlignment(Qt::AlignRight);
  if (para_.align == 3) bf.setAlignment(Qt::AlignJustify);
  const bool list = in_list();  // lists indent by their level, the paragraph by what is beyond it
  if (const int li = list_left_indent()) bf.setLeftMargin(px(li, 0));
  if (!list && para_.fi) bf.setTextIndent(px(para_.fi, -LIMIT));
  if (para_.ri) bf.setRightMargin(px(para_.ri, 0));
  if (para_.sb) bf.setTopMargin(px(para_.sb, 0));
  if (para_.sa) bf.setBottomMargin(px(para_.sa, 0));
  if (para_.sl && para_.slmult) bf.setLineHeight(std::clamp(para_.sl, 1, LIMIT) * 100.0 / 240, QTextBlockFormat::ProportionalHeight);
  if (para_.sl > 0 && !para_.slmult) bf.setLineHeight(px(para_.sl, 0), QTextBlockFormat::MinimumHeight);
  if (para_.sl < 0 && !para_.slmult) bf.setLineHeight(px(-para_.sl, 0), QTextBlockFormat::FixedHeight);
  if (!para_.tabs.isEmpty()) {
    QList<QTextOption::Tab> tabs = para_.tabs;
    for (auto& t : tabs) t.position = std::clamp(t.position, 0.0, LIMIT / 15.0);
    bf.setTabPositions(tabs);
  }
  if (para_.rtl) bf.setLayoutDirection(Qt::RightToLeft);
  if (page_before_) bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  if (!para_.kept.isEmpty()) bf.setProperty(RICH_PARA_KEPT, para_.kept);
  // Shading is shown here and written back from the kept words.
  if (const QColor shade = shading_colour(); shade.isValid()) bf.setBackground(shade);
  return bf;
}

QColor Reader::shading_colour() const { return shading_mix(para_.shade_fore, para_.shade_back, para_.shading); }

// Shading as one colour: the fore colour over the back one, as much as shading (in hundredths of a
// percent) says; invalid when there is none.
QColor shading_mix(const QColor& fore_colour, const QColor& back_colour, int shading) {
  if (!back_colour.isValid() && (!fore_colour.isValid() || shading == 0)) return QColor();
  const QColor back = back_colour.isValid() ? back_colour : QColor(Qt::white);
  const QColor fore = fore_colour.isValid() ? fore_colour : QColor(Qt::black);
  const double t = shading / 10000.0;
  const auto mix = [t](double b, double f) { return b * (1 - t) + f * t; };
  return QColor::fromRgbF(mix(back.redF(), fore.redF()), mix(back.greenF(), fore.greenF()),
                          mix(back.blueF(), fore.blueF()));
}

}  // namespace rtf_reader

namespace rtf_reader {

const std::vector<Underline>& underline_words() {
  using F = QTextCharFormat;
  static const std::vector<Underline> words = {
      {"", F::NoUnderline, true},           {"ul", F::SingleUnderline, true},    {"uld", F::DotLine, true},
      {"uldash", F::DashUnderline, true},   {"uldashd", F::DashDotLine, true}, {"uldashdd", F::DashDotDotLine, true},
      {"ulwave", F::WaveUnderline, true},   {"uldb", F::SingleUnderline, false}, {"ulth", F::SingleUnderline, false},
      {"ulw", F::SingleUnderline, false},   {"ulhwave", F::WaveUnderline, false}, {"ululdbwave", F::WaveUnderline, false},
      {"ulthd", F::DotLine, false},         {"ulthdash", F::DashUnderline, false}, {"ulldash", F::DashUnderline, false},
      {"ulthldash", F::DashUnderline, false}, {"ulthdashd", F::DashDotLine, false},
      {"ulthdashdd", F::DashDotDotLine, false},
  };
  return words;
}

// Applies a paragraph style's own paragraph properties, its base's first. A style's character
// properties are not applied: word processors write them again in the text, and draw text that
// does not state them (after \plain, say) without them.
void Reader::apply_style(int number, int depth) {
  const auto it = styles_.find(number);
  if (it == styles_.end() || depth > 8) return;
  const QByteArray& group = it->second;
  qsizetype at = 1, word = 0;
  for (Token t = next_token(group, at, &word); t.kind != Token::End; t = next_token(group, at, &word)) {
    if (t.kind == Token::Open) break;  // the definition's own words come first
    if (t.kind != Token::Word) continue;
    const auto& table = keywords();
    const auto k = table.find(t.word);
    if (k == table.end()) continue;
    const Kw kw = k->second.kw;
    if (kw == K_SBASEDON && t.param != number) apply_style(t.param, depth + 1);
    if (kw == K_PAR || kw == K_SECT || kw == K_PAGE || kw == K_CELL || kw == K_ROW || kw == K_TROWD || kw == K_CELLX ||
        kw == K_PARD || kw == K_NESTCELL || kw == K_NESTROW)
      continue;
    paragraph(kw, t.param);
  }
}

// Paragraph borders and shading, kept as their words for the writer; colours as "#rrggbb", since
// the writer numbers its colours anew.
void Reader::para_kept(Kw kw, std::string_view word, int p) {
  const auto add = [&] {
    if (para_.kept.size() > 1024) return;
    emitted_++;  // written back with the paragraph, so a group holding it is not kept whole too
    para_.kept += '\\';
    para_.kept.append(word.data(), static_cast<qsizetype>(word.size()));
  };
  switch (kw) {
    case K_PARD: para_.border = false; return;
    case K_OTHER_BORDER:
    case K_CELL_BORDER_SIDE: para_.border = false; return;
    case K_BORDER_SIDE:
      para_.border = true;
      add();
      return;
    case K_BORDER:
      if (!para_.border) return;
      add();
      if (word == "brdrw" || word == "brsp") para_.kept += QByteArray::number(p);
      return;
    case K_SHADING:
      add();
      if (word != "shading") return;
      para_.kept += QByteArray::number(p);
      para_.shading = std::clamp(p, 0, 10000);
      return;
    case K_BORDER_COLOR:
    case K_SHADING_COLOR:
      if (kw == K_BORDER_COLOR && !para_.border) return;
      add();
      para_.kept += color(p).isValid() ? color(p).name().toLatin1() : QByteArray("0");
      if (word == "cfpat") para_.shade_fore = color(p);
      if (word == "cbpat") para_.shade_back = color(p);
      return;
    default: return;
  }
}

}  // namespace rtf_reader
