// The RTF reader's lists: \pn paragraphs and \ls list paragraphs as QTextList.
#include "ui/richtext/rtf_reader.h"

namespace rtf_reader {

// Number style of a list from the number or bullet a writer rendered for it ("1.", "a)", "•").
void style_from_text(const QString& text, int* style, int* start, QString* before, QString* after) {
  static const QRegularExpression re(QStringLiteral("^([^0-9A-Za-z]*)([0-9]+|[A-Za-z]+)([^0-9A-Za-z]*)$"));
  const auto m = re.match(text.trimmed());
  if (!m.hasMatch()) {
    *style = LIST_BULLET;
    return;
  }
  const QString n = m.captured(2);
  *before = m.captured(1);
  *after = m.captured(3);
  if (n[0].isDigit()) {
    *style = LIST_DECIMAL;
    *start = n.toInt();
    return;
  }
  static const QRegularExpression roman(QStringLiteral("^[ivxlcdm]+$"), QRegularExpression::CaseInsensitiveOption);
  const bool lower = n[0].isLower();
  if (roman.match(n).hasMatch() && (n.size() > 1 || n.compare(QLatin1String("i"), Qt::CaseInsensitive) == 0)) {
    *style = lower ? LIST_LROMAN : LIST_UROMAN;
    return;
  }
  *style = lower ? LIST_LALPHA : LIST_UALPHA;
  *start = n[0].toLower().unicode() - 'a' + 1;
}

QTextListFormat::Style qt_list_style(int style) {
  switch (style) {
    case LIST_DECIMAL: return QTextListFormat::ListDecimal;
    case LIST_LALPHA: return QTextListFormat::ListLowerAlpha;
    case LIST_UALPHA: return QTextListFormat::ListUpperAlpha;
    case LIST_LROMAN: return QTextListFormat::ListLowerRoman;
    case LIST_UROMAN: return QTextListFormat::ListUpperRoman;
    default: return QTextListFormat::ListDisc;
  }
}

namespace {

// Twips a list indents its text per level, as word processors' list tables do.
constexpr int LEVEL_TWIPS = 720;
// Characters kept of the text before or after a number: more is not a number. A level's text
// holds both and a number.
constexpr qsizetype MAX_LEVEL_TEXT = 64;
constexpr qsizetype MAX_LEVEL_TEMPLATE = 2 * MAX_LEVEL_TEXT + 1;

// Characters a number's text cannot hold: they would not be written back as one character.
bool not_number_text(QChar c) {
  return (c.unicode() >= 9 && c.unicode() < 0x20) || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// The text before or after a number, as the list format keeps it (";" would end it in a list table).
QString around_number(QString text) {
  text.removeIf([](QChar c) { return c.unicode() < 9 || c == ';' || not_number_text(c); });
  return text.left(MAX_LEVEL_TEXT).trimmed();  // cut, then trimmed: a cut must not leave a space at the end
}

}  // namespace

// The list item the current paragraph is: \ls with \ilvl when it has them (word processors
// that write both keep \pn for older readers), else the older \pn words.
ListItem Reader::list_item() const {
  ListItem item;
  if (para_.ls > 0) {
    style_from_text(list_text_, &item.style, &item.start, &item.before, &item.after);
    if (const std::optional<ListLevel> def = list_level(para_.ls, para_.ilvl)) {
      item.style = def->style;
      item.start = def->start;
      const auto number = [](QChar c) { return c.unicode() < 9; };
      const QString& text = def->text;
      const auto first = std::find_if(text.begin(), text.end(), number);
      if (first != text.end() && item.style != LIST_BULLET && item.style != LIST_UNNUMBERED) {  // the text around the numbers
        const auto last = std::find_if(text.rbegin(), text.rend(), number).base();
        item.before = QString(text.begin(), first - text.begin());
        item.after = QString(last, text.end() - last);
        item.text = text;
      }
    }
    item.level = para_.ilvl + 1;
    item.key = {para_.ls, para_.ilvl, 0};
    return item;
  }
  if (para_.pn_style == LIST_NONE) return item;
  item.style = para_.pn_style;
  // \pnlvlblt and \pnlvlbody paragraphs have no level of their own: their indent is kept as
  // the paragraph's.
  item.level = para_.pn_level > 0 ? para_.pn_level : 1;
  item.start = para_.pn_start;
  item.before = para_.pn_before;
  item.after = para_.pn_after;
  item.key = {0, item.style, item.level};
  return item;
}

void Reader::apply_list() {
  const ListItem item = list_item();
  // Lists of \ls numbers go on numbering after other paragraphs; \pn lists do not. An item ends
  // the deeper levels of its list, which number again from their start.
  const int ls = std::get<0>(item.key), ilvl = std::get<1>(item.key);
  if (item.style == LIST_NONE || ls) end_pn_lists();
  if (item.style == LIST_NONE) return;
  if (ls) std::erase_if(lists_, [&](const auto& entry) { return std::get<0>(entry.first) == ls && std::get<1>(entry.first) > ilvl; });
  if (const auto it = lists_.find(item.key); it != lists_.end() && it->second) {
    it->second->add(cursor_.block());
    return;
  }
  QTextListFormat lf;
  lf.setStyle(item.style == LIST_UNNUMBERED ? QTextListFormat::ListStyleUndefined : qt_list_style(item.style));
  lf.setIndent(item.style == LIST_UNNUMBERED ? 0 : item.level);  // what shows nothing indents nothing
  if (item.style == LIST_UNNUMBERED) {
    lf.setProperty(RICH_LIST_LEVEL, item.level);
  } else if (item.style != LIST_BULLET) {
    lf.setProperty(RICH_LIST_START, item.start);
    const QString before = around_number(item.before), after = around_number(item.after);
    lf.setNumberPrefix(before);
    lf.setNumberSuffix(after);
    // the number's text only when it holds more than the list's own number and the text around it
    if (!item.text.isEmpty() && item.text != before + QChar(item.level - 1) + after)
      lf.setProperty(RICH_LIST_TEXT, item.text);
  }
  lists_[item.key] = cursor_.createList(lf);
}

// Lists of \pn paragraphs end at any other paragraph and at table cells: only \ls numbers
// say which list goes on.
void Reader::end_pn_lists() {
  std::erase_if(lists_, [](const auto& entry) { return std::get<0>(entry.first) == 0; });
}

// A list item whose number or bullet the list places, indenting it by its level.
bool Reader::in_list() const {
  const int style = list_item().style;
  return style != LIST_NONE && style != LIST_UNNUMBERED;
}

// The paragraph's left indent beyond what its list level gives, or all of it outside lists.
int Reader::list_left_indent() const {
  if (!in_list()) return para_.li;
  return std::max(0, para_.li - LEVEL_TWIPS * list_item().level);
}

// The list table's definition of a level of the list a \ls names, with the override table's
// changes to it, when the tables have one.
std::optional<ListLevel> Reader::list_level(int ls, int ilvl) const {
  const auto o = list_overrides_.find(ls);
  if (o == list_overrides_.end()) return std::nullopt;
  std::optional<ListLevel> level;
  if (const auto def = list_defs_.find(o->second.list_id); def != list_defs_.end() && ilvl < static_cast<int>(def->second.size()))
    level = def->second[ilvl];
  if (ilvl >= static_cast<int>(o->second.levels.size())) return level;
  const ListLevel& change = o->second.levels[ilvl];
  if (change.style >= 0) level = ListLevel{change.style, level ? level->start : 1, change.text};
  if (change.start >= 0 && level) level->start = change.start;
  return level;
}

namespace {

int style_of_nfc(int nfc) {
  switch (nfc) {
    case 1: return LIST_UROMAN;
    case 2: return LIST_LROMAN;
    case 3: return LIST_UALPHA;
    case 4: return LIST_LALPHA;
    case 23: return LIST_BULLET;
    case 255: return LIST_UNNUMBERED;
    default: return LIST_DECIMAL;
  }
}

}  // namespace

// Words of the list table and the list override table: the levels of each list, which list
// each \ls number stands for, and the levels an override numbers differently.
void Reader::list_table(Kw kw, int p) {
  const bool table = st().dest == Dest::ListTable;
  std::vector<ListLevel>& levels = table ? list_levels_ : override_.levels;
  switch (kw) {
    case K_LIST: list_levels_.clear(); return;
    case K_LISTOVERRIDE: override_ = ListOverride{}; return;
    case K_LISTLEVEL:
    case K_LFOLEVEL:
      if (table == (kw == K_LISTLEVEL) && levels.size() < 9) levels.push_back(table ? ListLevel{} : ListLevel{-1, -1, {}});
      return;
    case K_LEVELNFC:
      if (!levels.empty()) levels.back().style = style_of_nfc(p);
      return;
    case K_LEVELSTARTAT:
      if (!levels.empty()) levels.back().start = std::clamp(p, 0, 1 << 20);
      return;
    case K_LISTID:  // ends a list's definition, or names the list of an override
      if (!table) {
        override_.list_id = p;
      } else if (list_defs_.size() < 4096) {
        list_defs_[p] = std::move(list_levels_);
        list_levels_.clear();
      }
      return;
    case K_LS:
      if (!table && list_overrides_.size() < 4096) list_overrides_[p] = override_;
      return;
    default: return;
  }
}

// A list level's \leveltext group, read here whole: a count, that many characters, and ";".
// Characters 0-8 stand for the numbers of those levels.
void Reader::level_text() {
  const Dest dest = st().dest;
  if (dest != Dest::ListTable && dest != Dest::ListOverrides) {
    skip_group();
    return;
  }
  QString text;
  int skip = 0;  // fallback characters still to skip after \uN
  const auto add = [&](QChar c) {
    if (skip > 0) skip--;
    else text += c;
  };
  for (int depth = 1; depth > 0;) {
    const Token t = next();
    if (t.kind == Token::End) break;
    if (t.kind == Token::Open || t.kind == Token::Close) depth += t.kind == Token::Open ? 1 : -1;
    if (depth != 1) continue;
    if (t.kind == Token::Symbol && t.symbol == '\'') add(QChar(t.param));
    if (t.kind == Token::Symbol && (t.symbol == '\\' || t.symbol == '{' || t.symbol == '}')) add(QChar(t.symbol));
    if (t.kind == Token::Symbol && (t.symbol == '~' || t.symbol == '-' || t.symbol == '_'))
      add(QChar(t.symbol == '~' ? 0x00A0 : t.symbol == '-' ? 0x00AD : 0x2011));
    if (t.kind == Token::Text)
      for (char c : t.word) add(QChar(static_cast<uchar>(c)));
    if (t.kind == Token::Word && t.word == "u") {
      skip = 0;
      add(QChar(static_cast<char16_t>(t.param)));
      skip = st().uc;
    }
  }
  if (stack_.size() > 1) stack_.pop_back();
  std::vector<ListLevel>& levels = dest == Dest::ListTable ? list_levels_ : override_.levels;
  if (levels.empty() || text.isEmpty()) return;
  // The characters counted, up to the ";" that ends them; only numbers and printable text.
  QString counted = text.mid(1, std::min<qsizetype>(text[0].unicode(), MAX_LEVEL_TEMPLATE));
  counted.truncate(counted.indexOf(';') < 0 ? counted.size() : counted.indexOf(';'));
  counted.removeIf(not_number_text);
  levels.back().text = counted;
}

}  // namespace rtf_reader
