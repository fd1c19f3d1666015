// The RTF reader's control words: the table of words it knows, destinations and their dispatch.
#include "ui/richtext/rtf_reader.h"

#include <QRegularExpression>

namespace rtf_reader {

namespace {

// The link of a HYPERLINK field: its address, with "#" and the bookmark for a \\l switch.
QString hyperlink_target(const QString& inst) {
  // Each match fills one group: 1 for a quoted value, 2 for a switch with one or two backslashes,
  // 3 for a bare word. HYPERLINK "a.htm" \\l "sec2" gives the bare word, a.htm, the switch and
  // sec2, which return as a.htm#sec2.
  static const QRegularExpression arg(QStringLiteral(R"re("([^"]*)"|(\\\\?[A-Za-z]+)|(\S+))re"));
  auto it = arg.globalMatch(inst);
  // The test also consumes the first match, so the loop below starts at the arguments. An empty
  // instruction, or one of another kind such as PAGE, returns an empty link.
  if (!it.hasNext() || it.next().captured(0).compare(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) != 0) return {};
  QString url, bookmark;
  bool next_is_bookmark = false;
  while (it.hasNext()) {
    const auto m = it.next();
    const QString sw = m.captured(2);
    if (!sw.isEmpty()) {
      // The flag covers just the next value: another switch sets it anew, and any value clears it
      // below.
      next_is_bookmark = sw.endsWith('l');
      continue;
    }
    const QString value = m.captured(1).isNull() ? m.captured(3) : m.captured(1);
    // A later bookmark replaces an earlier one, while the first value taken as the address stays.
    if (next_is_bookmark) bookmark = value;
    else if (url.isEmpty()) url = value;
    next_is_bookmark = false;
  }
  // With a bookmark and no address the result is "#" and the bookmark.
  return bookmark.isEmpty() ? url : url + '#' + bookmark;
}

}  // namespace

// The map is built once, on the first call, and shared by later ones. Its keys are views that own
// no characters, so each word must outlive the map, as string literals do. The second value of an
// entry, ch, means what its kind needs: the character for K_CHAR, 1 or 2 for the two strikes, an
// index for K_UL. word() hands it on to put_char() or character().
const std::unordered_map<std::string_view, KwEntry>& keywords() {
  static const std::unordered_map<std::string_view, KwEntry> table = [] {
    // Several words may share one kind, such as li and lin. The assignments after this list
    // overwrite, so a word entered in both places takes the later kind.
    std::unordered_map<std::string_view, KwEntry> t = {
        {"fonttbl", {K_FONTTBL}}, {"colortbl", {K_COLORTBL}}, {"pntext", {K_PNTEXT}},
        {"listtext", {K_LISTTEXT}}, {"pn", {K_PN}}, {"pntxtb", {K_PNTXTB}}, {"pntxta", {K_PNTXTA}},
        {"field", {K_FIELD}}, {"fldinst", {K_FLDINST}}, {"fldrslt", {K_FLDRSLT}},
        {"shppict", {K_SHPPICT}}, {"pict", {K_PICT}}, {"object", {K_OBJECT}},
        {"objclass", {K_OBJCLASS}}, {"objdata", {K_OBJDATA}}, {"result", {K_RESULT}},
        {"ansi", {K_ANSI}}, {"mac", {K_MAC}}, {"pc", {K_PC}}, {"pca", {K_PCA}}, {"ansicpg", {K_ANSICPG}},
        {"deff", {K_DEFF}}, {"uc", {K_UC}}, {"u", {K_U}}, {"bin", {K_BIN}}, {"fcharset", {K_FCHARSET}},
        {"cpg", {K_CPG}}, {"f", {K_F}}, {"af", {K_AF}}, {"red", {K_RED}}, {"green", {K_GREEN}}, {"blue", {K_BLUE}},
        {"par", {K_PAR}}, {"sect", {K_SECT}}, {"page", {K_PAGE}}, {"line", {K_LINE}}, {"tab", {K_TAB}},
        {"emdash", {K_CHAR, 0x2014}}, {"endash", {K_CHAR, 0x2013}}, {"bullet", {K_CHAR, 0x2022}},
        {"lquote", {K_CHAR, 0x2018}}, {"rquote", {K_CHAR, 0x2019}}, {"ldblquote", {K_CHAR, 0x201C}},
        {"rdblquote", {K_CHAR, 0x201D}}, {"emspace", {K_CHAR, 0x2003}}, {"enspace", {K_CHAR, 0x2002}},
        {"qmspace", {K_CHAR, 0x2005}}, {"zwj", {K_CHAR, 0x200D}}, {"zwnj", {K_CHAR, 0x200C}},
        {"ltrmark", {K_CHAR, 0x200E}}, {"rtlmark", {K_CHAR, 0x200F}}, {"chftn", {K_CHFTN}},
        {"plain", {K_PLAIN}}, {"b", {K_B}}, {"i", {K_I}}, {"strike", {K_STRIKE, 1}}, {"striked", {K_STRIKE, 2}},
        {"caps", {K_CAPS}}, {"scaps", {K_SCAPS}},
        {"ulnone", {K_ULNONE}}, {"fs", {K_FS}}, {"cf", {K_CF}}, {"cb", {K_CB}}, {"highlight", {K_CB}},
        {"chcbpat", {K_CB}}, {"super", {K_SUPER}}, {"sub", {K_SUB}}, {"nosupersub", {K_NOSUPERSUB}},
        {"up", {K_UP}}, {"dn", {K_DN}}, {"v", {K_V}}, {"s", {K_S}}, {"cs", {K_CS}}, {"sbasedon", {K_SBASEDON}},
        {"ab", {K_AB}}, {"ai", {K_AI}}, {"afs", {K_AFS}}, {"rtlch", {K_RTLCH}}, {"ltrch", {K_LTRCH}},
        {"dbch", {K_DBCH}}, {"loch", {K_LOCH}}, {"hich", {K_LOCH}},
        {"pard", {K_PARD}}, {"ql", {K_QL}}, {"qc", {K_QC}}, {"qr", {K_QR}}, {"qj", {K_QJ}},
        {"li", {K_LI}}, {"lin", {K_LI}}, {"ri", {K_RI}}, {"rin", {K_RI}}, {"fi", {K_FI}}, {"sb", {K_SB}},
        {"sa", {K_SA}}, {"sl", {K_SL}}, {"slmult", {K_SLMULT}}, {"tx", {K_TX}}, {"tb", {K_TX}},
        {"tqr", {K_TQR}}, {"tqc", {K_TQC}}, {"tqdec", {K_TQDEC}}, {"ltrpar", {K_LTRPAR}},
        {"rtlpar", {K_RTLPAR}}, {"intbl", {K_INTBL}}, {"ls", {K_LS}}, {"ilvl", {K_ILVL}},
        {"pagebb", {K_PAGEBB}}, {"box", {K_BORDER_SIDE}}, {"brdrcf", {K_BORDER_COLOR}},
        {"shading", {K_SHADING}}, {"cfpat", {K_SHADING_COLOR}}, {"cbpat", {K_SHADING_COLOR}},
        {"listtable", {K_LISTTABLE}}, {"listoverridetable", {K_LISTOVERRIDETABLE}}, {"listlevel", {K_LISTLEVEL}},
        {"levelnfc", {K_LEVELNFC}}, {"levelnfcn", {K_LEVELNFC}}, {"levelstartat", {K_LEVELSTARTAT}},
        {"listid", {K_LISTID}}, {"stylesheet", {K_STYLESHEET}}, {"list", {K_LIST}},
        {"listoverride", {K_LISTOVERRIDE}}, {"info", {K_INFO}}, {"titlepg", {K_TITLEPG}}, {"facingp", {K_FACINGP}}, {"lfolevel", {K_LFOLEVEL}}, {"leveltext", {K_LEVELTEXT}},
        {"shp", {K_SHP}}, {"shpinst", {K_SHPPART}}, {"sp", {K_SHPPART}}, {"sv", {K_SHPPART}},
        {"shpleft", {K_SHPLEFT}}, {"shptop", {K_SHPTOP}}, {"shpright", {K_SHPRIGHT}}, {"shpbottom", {K_SHPBOTTOM}},
        {"pnlvlblt", {K_PNLVLBLT}}, {"pnlvlbody", {K_PNLVLBODY}}, {"pnlvl", {K_PNLVL}}, {"pndec", {K_PNDEC}},
        {"pnlcltr", {K_PNLCLTR}}, {"pnucltr", {K_PNUCLTR}}, {"pnlcrm", {K_PNLCRM}}, {"pnucrm", {K_PNUCRM}},
        {"pnstart", {K_PNSTART}},
        {"trowd", {K_TROWD}}, {"cellx", {K_CELLX}}, {"cell", {K_CELL}}, {"nestcell", {K_NESTCELL}},
        {"row", {K_ROW}}, {"nestrow", {K_NESTROW}}, {"itap", {K_ITAP}},
        {"pngblip", {K_BLIP}}, {"jpegblip", {K_BLIP}}, {"emfblip", {K_BLIP}}, {"wmetafile", {K_BLIP}},
        {"dibitmap", {K_BLIP}}, {"wbitmap", {K_BLIP}}, {"macpict", {K_BLIP}}, {"pmmetafile", {K_BLIP}},
        {"picw", {K_PICW}}, {"pich", {K_PICH}}, {"picwgoal", {K_PICWGOAL}}, {"pichgoal", {K_PICHGOAL}},
        {"picscalex", {K_PICSCALEX}}, {"picscaley", {K_PICSCALEY}}, {"objw", {K_OBJW}}, {"objh", {K_OBJH}},
    };
    // The index into underline_words() travels in ch, so its order has to agree with whoever reads
    // the index. Counting from 1 leaves entry 0 out of the map.
    for (size_t i = 1; i < underline_words().size(); i++) t[underline_words()[i].word] = {K_UL, char16_t(i)};
    // Paragraph borders, written back as they were.
    for (const char* w : {"brdrt", "brdrb", "brdrl", "brdrr", "brdrbtw", "brdrbar"}) t[w] = {K_BORDER_SIDE};
    // Of these, brdrw and brsp carry a number that cell_word() writes behind the word; the rest it
    // keeps as bare words.
    for (const char* w : {"brdrs", "brdrth", "brdrsh", "brdrdb", "brdrdot", "brdrdash", "brdrhair", "brdrinset",
                          "brdroutset", "brdrtriple", "brdrwavy", "brdrwavydb", "brdrdashsm", "brdrdashd",
                          "brdrdashdd", "brdrdashdotstr", "brdremboss", "brdrengrave", "brdrframe", "brdrnone",
                          "brdrw", "brsp", "brdrtnthsg", "brdrthtnsg", "brdrtnthtnsg", "brdrtnthmg", "brdrthtnmg",
                          "brdrtnthtnmg", "brdrtnthlg", "brdrthtnlg", "brdrtnthtnlg"})
      t[w] = {K_BORDER};
    for (const char* w : {"bghoriz", "bgvert", "bgfdiag", "bgbdiag", "bgcross", "bgdcross", "bgdkhoriz", "bgdkvert",
                          "bgdkfdiag", "bgdkbdiag", "bgdkcross", "bgdkdcross"})
      t[w] = {K_SHADING};
    // These need a kind although their borders are not a cell's: in cell_word() they clear
    // cell_border_, so a \brdrs after \trbrdrt is not added to the cell's kept words.
    for (const char* w : {"trbrdrt", "trbrdrb", "trbrdrl", "trbrdrr", "trbrdrh", "trbrdrv", "chbrdr", "pgbrdrt",
                          "pgbrdrb", "pgbrdrl", "pgbrdrr"})
      t[w] = {K_OTHER_BORDER};
    // Table cells' borders, shading and alignment, written back as they were.
    for (const char* w : {"clbrdrt", "clbrdrb", "clbrdrl", "clbrdrr"}) t[w] = {K_CELL_BORDER_SIDE};
    // Only clshdng has its number kept, and that number sets the strength of the cell's shading.
    // The pattern words are kept without changing the background that format_cell() mixes.
    for (const char* w : {"clshdng", "clbghoriz", "clbgvert", "clbgfdiag", "clbgbdiag", "clbgcross", "clbgdcross",
                          "clbgdkhor", "clbgdkvert", "clbgdkfdiag", "clbgdkbdiag", "clbgdkcross", "clbgdkdcross"})
      t[w] = {K_CELL_SHADING};
    // cell_word() tells the two apart by the word: clcfpat sets the shading's fore colour, clcbpat
    // its back colour. It keeps the colour's name, or 0 for an invalid colour, in place of the
    // index.
    for (const char* w : {"clcbpat", "clcfpat"}) t[w] = {K_CELL_SHADING_COLOR};
    for (const char* w : {"clvertalt", "clvertalc", "clvertalb"}) t[w] = {K_CELL_VALIGN};
    // These two become vmerge 1 and 2 in the cell's definition. finish_grid() acts on 2 alone,
    // joining that cell to the one above.
    t["clvmgf"] = {K_CLVMGF};
    t["clvmrg"] = {K_CLVMRG};
    // Document-wide tables and metadata: read elsewhere or not at all, never kept in the text.
    for (const char* w : {"ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn", "nonshppict",
                          "nonesttables", "pnseclvl", "revtbl", "filetbl", "rsidtbl", "generator", "template",
                          "pgdsctbl", "blipuid", "picprop", "themedata", "colorschememapping", "latentstyles",
                          "datastore", "xmlnstbl", "mmathPr", "userprops", "docvar", "fchars", "lchars",
                          "wgrffmtfilter", "defchp", "defpap", "listpicture", "protusertbl", "passwordhash",
                          "password", "panose", "falt", "fontemb", "fontfile", "listname",
                          "levelnumbers", "shprslt", "shptxt", "sn"})
      t[w] = {K_SKIPDEST};
    // Destinations the editor does not show: kept byte for byte where they stand.
    for (const char* w : {"header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf",
                          "footnote", "annotation", "atnid", "atnauthor", "atnref", "atndate", "xe", "tc", "txe",
                          "rxe", "bkmkstart", "bkmkend", "datafield", "comment", "do"})
      t[w] = {K_KEEP};
    // Groups around what is read as usual: the Unicode twin of a font table, nested table rows.
    for (const char* w : {"upr", "ud", "nesttableprops"}) t[w] = {K_TRANSPARENT};
    return t;
  }();
  return table;
}

// Handles the words that open or redirect a group, mostly by setting the destination in the
// current state, which word() then switches on. True means the word is dealt with, even if it was
// dropped for standing in the wrong place; false lets word() go on to read it as formatting.
bool Reader::destination(Kw kw, std::string_view word) {
  State& s = st();
  const bool table = kw == K_FONTTBL || kw == K_COLORTBL || kw == K_STYLESHEET || kw == K_LISTTABLE ||
                     kw == K_LISTOVERRIDETABLE || kw == K_INFO;
  // The document's tables stand in its own group (or in \upr/\ud there), not in a picture or field.
  const bool top = static_cast<int>(stack_.size()) - s.transparent <= 3;
  if (table && (s.dest != Dest::Text || !top || in_pict_ || in_object_ || !word_opens_group())) {
    skip_group();
    return true;
  }
  // Out of place, after other words or text of its group: a destination opens its group.
  const bool numbering = kw == K_PN || kw == K_PNTEXT || kw == K_LISTTEXT || kw == K_PNTXTB || kw == K_PNTXTA;
  const bool opening = kw == K_PICT || kw == K_OBJECT || kw == K_SHP || kw == K_FLDINST || kw == K_FLDRSLT || numbering;
  // The word alone is dropped here, not its group: the destination is unchanged, so what follows
  // in the group is read as before.
  if (opening && !word_opens_group()) return true;
  // Dest::Pn is let through because \pntxtb and \pntxta stand inside the \pn group.
  if (numbering && (in_pict_ || in_object_ || (s.dest != Dest::Text && s.dest != Dest::Pn))) {
    // a shape's, field's or style's own paragraphs do not number the document's
    skip_group();
    return true;
  }
  switch (kw) {
    case K_FONTTBL: s.dest = Dest::FontTable; return true;
    case K_COLORTBL: s.dest = Dest::ColorTable; return true;
    case K_PNTEXT:
    case K_LISTTEXT:
      s.dest = Dest::ListText;
      // Without this, the marker text of an earlier paragraph would run into this one's.
      list_text_.clear();
      return true;
    case K_PN: s.dest = Dest::Pn; return true;
    case K_PNTXTB: s.dest = Dest::PnBefore; para_.pn_before.clear(); return true;
    case K_PNTXTA: s.dest = Dest::PnAfter; para_.pn_after.clear(); return true;
    case K_FIELD:
      if (s.dest != Dest::Text) return true;
      // Taken before the push, so it is the index of the entry added next: with two fields already
      // there, it is 2.
      s.field = static_cast<int>(fields_.size());
      fields_.push_back({QString(), QByteArray(), emitted_, para_, word_opens_group()});
      s.owns_field = true;
      return true;
    case K_FLDINST:
      // An instruction group is kept whole, so it must not have put text into the document already.
      if (s.dest != Dest::Text || emitted_ != s.emitted_at_open || hidden_text_.size() != s.hidden_at_open) return true;
      s.dest = Dest::FldInst;
      s.owns_inst = true;
      // An instruction outside any field has a negative index and no entry to clear.
      if (s.field >= 0) fields_[s.field].inst.clear();  // a second instruction replaces the first, as its group does
      return true;
    case K_FLDRSLT:
      if (s.field < 0 || s.dest != Dest::Text) return true;  // no text from inside kept groups
      s.field_inst = fields_[s.field].group;
      // The instruction has to be read before the result: if the result came first, inst would
      // still be the empty string pushed at \field and the text would get no link. The destination
      // stays Text, so the result is read as document text and may hold fields of its own.
      s.href = hyperlink_target(fields_[s.field].inst);
      return true;
    case K_SHPPICT: return true;  // the picture to show; its \nonshppict twin is skipped
    case K_PICT:
      // A picture is taken from the text, from an object's result, or from directly within a
      // shape. An ordinary object's picture outside its result is skipped, as is a picture inside
      // a picture.
      if (in_pict_ || (s.dest != Dest::Text && s.dest != Dest::Result && !(in_shape_ && s.dest == Dest::Object))) {
        skip_group();
        return true;
      }
      in_pict_ = true;
      // A fresh Pict keeps the sizes, scales and data of the picture before from reaching this
      // one.
      pict_ = Pict{};
      pict_.start = word_start_;
      s.dest = Dest::Pict;
      s.owns_pict = true;
      return true;
    case K_OBJECT:
    case K_SHP:  // a drawing: kept as an object showing the picture inside it
      if (in_object_ || in_pict_ || s.dest != Dest::Text) {
        if (kw == K_SHP) keep_group(word);
        else skip_group();
        return true;
      }
      in_object_ = true;
      // Set for both kinds, so an object after a shape does not inherit the flag. The \pict case
      // and the shape's inner groups depend on it.
      in_shape_ = kw == K_SHP;
      obj_ = Object{};
      if (in_shape_) obj_.cls = QStringLiteral("shape");
      obj_.start = word_start_;
      s.dest = Dest::Object;
      s.owns_object = true;
      return true;
    // Outside an object the class name goes to Ignore, so it does not turn up as text in the
    // document; \objdata below does the same.
    case K_OBJCLASS: s.dest = s.dest == Dest::Object ? Dest::ObjClass : Dest::Ignore; return true;
    case K_OBJDATA: s.dest = s.dest == Dest::Object ? Dest::ObjData : Dest::Ignore; return true;
    case K_RESULT:
      if (s.dest == Dest::Object) s.dest = Dest::Result;
      return true;
    case K_SHPPART:
      // Inside a shape the group is entered with its destination still Object, which lets a \pict
      // within \sp or \sv be found.
      if (!in_shape_) skip_group();
      return true;
    case K_STYLESHEET:
      s.dest = Dest::StyleSheet;
      style_depth_ = static_cast<int>(stack_.size());
      return true;
    case K_LISTTABLE: s.dest = Dest::ListTable; return true;
    case K_LISTOVERRIDETABLE: s.dest = Dest::ListOverrides; return true;
    case K_TRANSPARENT:
      // The destination is left alone, so the contents are read as if the group were not there.
      // The count relaxes the depth test for tables above.
      s.transparent++;
      return true;
    case K_INFO: {
      const qsizetype open = s.open;
      // skip_group() stands first so the group is passed whatever the other tests say, and pos_ is
      // read after it. The first group within the size limit is stored with its raw bytes; once
      // info_ is filled, later ones are passed over.
      if (skip_group() && info_.isEmpty() && pos_ - open <= RTF_MAX_STYLE_SHEET) info_ = in_.mid(open, pos_ - open);
      return true;
    }
    case K_SKIPDEST: skip_group(); return true;
    case K_LEVELTEXT: level_text(); return true;
    case K_KEEP: keep_group(word); return true;
    default: return false;
  }
}

// Carries out one control word in stages: destinations first, then words that work in every
// destination, then those of the current destination, and last the formatting of document text.
// Most stages return once the word is used. flush_bytes() has to come first, so that bytes
// collected before the word are handled under the state they were written in.
void Reader::word(const Token& t) {
  flush_bytes();
  const auto& table = keywords();
  const auto it = table.find(t.word);
  const Kw kw = it == table.end() ? K_NONE : it->second.kw;
  const bool starred = star_;
  // Cleared before destination(), since the star belongs to this word alone. A known destination
  // is read the same with or without it.
  star_ = false;
  if (destination(kw, t.word)) return;
  if (starred && kw == K_NONE) {
    keep_group(t.word);  // an optional destination we do not know
    return;
  }
  const int p = t.param;
  State& s = st();
  const bool header = kw == K_ANSI || kw == K_MAC || kw == K_PC || kw == K_PCA || kw == K_ANSICPG || kw == K_DEFF;
  // Stack size 2 is the document's own group; the same word in a deeper group must not change the
  // code page or default font.
  if (header && stack_.size() > 2) return;  // the document's own, not those of a document embedded in it
  switch (kw) {
    case K_ANSI: ansi_cp_ = 1252; return;
    case K_MAC:
      ansi_cp_ = 10000;
      mac_ = true;
      return;
    case K_PC: ansi_cp_ = 437; return;
    case K_PCA: ansi_cp_ = 850; return;
    // A page that is not positive or not ASCII compatible becomes 1252, so \ansicpg0 gives 1252.
    // It replaces what \ansi or \mac chose, but mac_ stays set.
    case K_ANSICPG: ansi_cp_ = p > 0 && ascii_compatible(p) ? p : 1252; return;
    case K_DEFF: deff_ = p; return;
    case K_UC: s.uc = std::clamp(p, 0, RTF_MAX_UC); return;
    case K_BIN: {
      // A negative length counts as 0, and one past the end is cut to what is left: \bin500 with
      // 120 bytes remaining takes 120.
      const qsizetype k = std::min<qsizetype>(std::max(0, p), in_.size() - pos_);
      // Data over the limit is not stored, yet pos_ still moves past it below. Otherwise the
      // binary bytes would be read as control words and braces.
      if (s.dest == Dest::Pict && pict_.data.size() + k <= RTF_MAX_DATA) pict_.data.append(in_.constData() + pos_, k);
      pos_ += k;
      return;
    }
    case K_U:  // in any destination that takes text: runs, font names, list numbers
      put_char(static_cast<char16_t>(p < 0 ? p + 65536 : p));
      skip_ = s.uc;
      return;
    default: break;
  }
  switch (s.dest) {
    case Dest::FontTable:
      // Later \fcharset and \cpg words apply to this entry, so \f has to come before them.
      if (kw == K_F) font_entry_ = p;
      if (kw == K_FCHARSET && font_entry_ >= 0) {
        fonts_[font_entry_].codepage = codepage_of_charset(p);
        fonts_[font_entry_].charset = p;
      }
      // Replaces the code page derived from \fcharset but leaves the charset as it is. When both
      // are given, the later one decides the code page. UTF-8, 65001, is not taken.
      if (kw == K_CPG && font_entry_ >= 0 && p > 0 && p != 65001 && ascii_compatible(p))
        fonts_[font_entry_].codepage = p;
      return;
    case Dest::ColorTable:
      if (kw == K_RED || kw == K_GREEN || kw == K_BLUE) {
        // The index relies on K_RED, K_GREEN and K_BLUE being consecutive in that order: \green
        // goes to rgb_[1].
        rgb_[kw - K_RED] = std::clamp(p, 0, 255);
        rgb_set_ = true;
      }
      return;
    case Dest::Pict:
      if (kw == K_BLIP) pict_.type = QString::fromLatin1(t.word.data(), t.word.size());
      if (kw == K_PICW) pict_.picw = p;
      if (kw == K_PICH) pict_.pich = p;
      if (kw == K_PICWGOAL) pict_.goalw = p;
      if (kw == K_PICHGOAL) pict_.goalh = p;
      if (kw == K_PICSCALEX) pict_.scalex = p;
      if (kw == K_PICSCALEY) pict_.scaley = p;
      return;
    case Dest::Object:
      if (kw == K_OBJW) obj_.objw = p;
      if (kw == K_OBJH) obj_.objh = p;
      // The size is built up as right minus left and bottom minus top, in whatever order the words
      // come: \shpleft1000 and \shpright4000 add -1000 and 4000 to the width, 3000 in all.
      if (kw == K_SHPLEFT || kw == K_SHPTOP) (kw == K_SHPLEFT ? obj_.objw : obj_.objh) -= p;
      if (kw == K_SHPRIGHT || kw == K_SHPBOTTOM) (kw == K_SHPRIGHT ? obj_.objw : obj_.objh) += p;
      return;
    case Dest::ListTable:
    case Dest::ListOverrides: list_table(kw, p); return;
    case Dest::Pn:
      if (kw == K_PNLVLBLT) para_.pn_style = LIST_BULLET;
      // Decimal is a default that does not override a style already set: \pnlcltr followed by
      // \pnlvlbody stays lower-case letters.
      if (kw == K_PNLVLBODY && para_.pn_style == LIST_NONE) para_.pn_style = LIST_DECIMAL;
      if (kw == K_PNLVL) para_.pn_level = std::clamp(p, 1, 9);
      if (kw == K_PNDEC) para_.pn_style = LIST_DECIMAL;
      if (kw == K_PNLCLTR) para_.pn_style = LIST_LALPHA;
      if (kw == K_PNUCLTR) para_.pn_style = LIST_UALPHA;
      if (kw == K_PNLCRM) para_.pn_style = LIST_LROMAN;
      if (kw == K_PNUCRM) para_.pn_style = LIST_UROMAN;
      if (kw == K_PNSTART) para_.pn_start = std::clamp(p, 0, 1 << 20);
      // Each of these starts a numbering definition, so the text before and after the number left
      // by an earlier one is dropped.
      if (kw == K_PNLVLBLT || kw == K_PNLVLBODY || kw == K_PNLVL) {
        para_.pn_before.clear();
        para_.pn_after.clear();
      }
      return;
    case Dest::ListText:
    case Dest::PnBefore:
    case Dest::PnAfter:
      if (kw == K_F) s.chars.font = fonts_.count(p) ? p : -1;  // to decode the bullet
      if (kw == K_PLAIN) s.chars = Chars{};
      return;
    case Dest::Text:
      break;
    default:
      return;
  }
  // A kind of K_CHAR means the word was found in the map, so reading through the iterator is
  // valid.
  if (kw == K_CHAR) {
    put_char(it->second.ch);
    return;
  }
  if (kw == K_CHFTN) {
    if (in_pict_ || in_object_) return;
    // emitted_ records where in the output the note number stood, to go with its format.
    number_at_ = emitted_;
    number_format_ = note_mark();
    return;
  }
  if (kw == K_S) {
    apply_style(p, 0);
    return;
  }
  if (kw == K_CS) return;  // a character style names the run's style; the run states its formatting
  // A bare word or a nonzero number turns the flag on. Because of the |=, a later \titlepg0 does
  // not turn it off again.
  if ((kw == K_TITLEPG || kw == K_FACINGP) && !in_pict_ && !in_object_) {
    (kw == K_TITLEPG ? titlepg_ : facingp_) |= !t.has_param || p != 0;
    return;
  }
  // The last argument carries the strike kind or underline index from the map; a word not in the
  // map has no entry to read and passes 0.
  character(kw, p, t.has_param, it == table.end() ? 0 : it->second.ch);
  // Paragraph words inside a shape, object, field instruction, style or list definition are not
  // about the document's paragraphs.
  if (in_pict_ || in_object_ || st().dest != Dest::Text) return;
  paragraph(kw, p);
  para_kept(kw, t.word, p);
  // Paragraph border words must reach cell_word() too: \brdrt ends a cell border there, so the
  // \brdrs after it is not taken for the cell's.
  cell_word(kw, t.word, p);
}

// Handles control symbols, a backslash and one non-letter. The star is cleared first and set again
// by \* alone, so it lasts no further than the next symbol or word.
void Reader::symbol(const Token& t) {
  star_ = false;
  switch (t.symbol) {
    case '*': star_ = true; return;
    case '\'': {
      if (skip_ > 0) {
        skip_--;
        return;
      }
      const char b = static_cast<char>(t.param);
      bytes(&b, 1);
      return;
    }
    case '\\':
    case '{':
    case '}': bytes(&t.symbol, 1); return;
    default: break;
  }
  if (st().dest != Dest::Text && st().dest != Dest::FontTable) return;  // a font name may hold them too
  switch (t.symbol) {
    case '~': put_char(0x00A0); return;
    case '-': put_char(0x00AD); return;
    case '_': put_char(0x2011); return;
    case '\n':
    case '\r':
      // A backslash before a line break ends the paragraph as \par does. In the font table, the
      // other destination let through above, it has no effect.
      if (st().dest == Dest::Text) end_paragraph();
      return;
    default: return;
  }
}

}  // namespace rtf_reader
