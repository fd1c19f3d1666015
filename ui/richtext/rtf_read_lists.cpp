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

void Reader::apply_list() {
  int style = LIST_NONE, level = 1, start = 1;
  QString before, after;
  std::tuple<int, int, int> key;
  if (para_.pn_style != LIST_NONE) {
    style = para_.pn_style;
    level = para_.pn_level > 0 ? para_.pn_level : std::clamp(static_cast<int>(std::lround(para_.li / 720.0)), 1, 9);
    start = para_.pn_start;
    before = para_.pn_before;
    after = para_.pn_after;
    key = {0, style, level};
  } else if (para_.ls > 0) {
    style_from_text(list_text_, &style, &start, &before, &after);
    if (const ListLevel* def = list_level(para_.ls, para_.ilvl)) {
      style = def->style;
      start = def->start;
    }
    if (style == LIST_NONE) {
      lists_.clear();
      return;
    }
    level = para_.ilvl + 1;
    key = {para_.ls, para_.ilvl, -1};
  } else {
    lists_.clear();
    return;
  }
  if (const auto it = lists_.find(key); it != lists_.end()) {
    it->second->add(cursor_.block());
    return;
  }
  QTextListFormat lf;
  lf.setStyle(qt_list_style(style));
  lf.setIndent(level);
  if (style != LIST_BULLET) {
    lf.setProperty(RICH_LIST_START, start);
    lf.setNumberPrefix(before.trimmed());
    lf.setNumberSuffix(after.trimmed());
  }
  lists_[key] = cursor_.createList(lf);
}

bool Reader::in_list() const {
  if (para_.pn_style != LIST_NONE) return true;
  const ListLevel* def = para_.ls > 0 ? list_level(para_.ls, para_.ilvl) : nullptr;
  return para_.ls > 0 && (!def || def->style != LIST_NONE);
}

// The list table's definition of a level of the list a \ls names, when the table has one.
const ListLevel* Reader::list_level(int ls, int ilvl) const {
  const auto o = list_overrides_.find(ls);
  const auto def = list_defs_.find(o == list_overrides_.end() ? -1 : o->second);
  if (def == list_defs_.end() || ilvl >= static_cast<int>(def->second.size())) return nullptr;
  return &def->second[ilvl];
}

// Words of the list table and the list override table: the levels of each list, and which
// list each \ls number stands for.
void Reader::list_table(Kw kw, int p) {
  switch (kw) {
    case K_LISTLEVEL:
      if (list_levels_.size() < 9) list_levels_.emplace_back();
      return;
    case K_LEVELNFC:
      if (list_levels_.empty()) return;
      list_levels_.back().style = p == 1   ? LIST_UROMAN
                                  : p == 2 ? LIST_LROMAN
                                  : p == 3 ? LIST_UALPHA
                                  : p == 4 ? LIST_LALPHA
                                  : p == 23 ? LIST_BULLET
                                  : p == 255 ? LIST_NONE  // no number: not shown as a list
                                            : LIST_DECIMAL;
      return;
    case K_LEVELSTARTAT:
      if (!list_levels_.empty()) list_levels_.back().start = std::clamp(p, 0, 1 << 20);
      return;
    case K_LISTID:  // ends a list's definition, or names the list of an override
      list_id_ = p;
      if (!list_levels_.empty() && list_defs_.size() < 4096) list_defs_[p] = std::move(list_levels_);
      list_levels_.clear();
      return;
    case K_LS:
      if (list_overrides_.size() < 4096) list_overrides_[p] = list_id_;
      return;
    default: return;
  }
}

}  // namespace rtf_reader
