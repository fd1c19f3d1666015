// The RTF writer's list table.
#include "ui/richtext/rtf_write_lists.h"

#include <QTextBlock>
#include <QTextList>
#include <algorithm>

#include "ui/richtext/rich_object.h"
#include "ui/richtext/rtf.h"

namespace {

QByteArray num(int v) { return QByteArray::number(v); }

QByteArray hex_byte(qsizetype v) { return "\\'" + QByteArray::number(v, 16).rightJustified(2, '0'); }

int first_position(const QTextList* l) { return l->item(0).position(); }
int last_position(const QTextList* l) { return l->item(l->count() - 1).position(); }

// Whether a list has an item after position from and before position to.
bool has_item_between(const QTextList* l, int from, int to) {
  int lo = 0, hi = l->count();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (l->item(mid).position() <= from) lo = mid + 1;
    else hi = mid;
  }
  return lo < l->count() && l->item(lo).position() < to;
}

// Lists that number alike can be one level of a list of the list table.
bool same_numbering(const QTextListFormat& a, const QTextListFormat& b) {
  return a.style() == b.style() && a.numberPrefix() == b.numberPrefix() && a.numberSuffix() == b.numberSuffix() &&
         a.intProperty(RICH_LIST_START) == b.intProperty(RICH_LIST_START) &&
         a.stringProperty(RICH_LIST_TEXT) == b.stringProperty(RICH_LIST_TEXT);
}

int nfc_of(const QTextListFormat& lf) {
  switch (lf.style()) {
    case QTextListFormat::ListUpperRoman: return 1;
    case QTextListFormat::ListLowerRoman: return 2;
    case QTextListFormat::ListUpperAlpha: return 3;
    case QTextListFormat::ListLowerAlpha: return 4;
    case QTextListFormat::ListDecimal: return 0;
    case QTextListFormat::ListStyleUndefined: return 255;
    default: return 23;
  }
}

// A numbered level's \leveltext and \levelnumbers: the text read with the list, whose characters
// 0-8 stand for the numbers of those levels, else the list's own number between its prefix and
// suffix.
QByteArray level_text(QString text, const QTextListFormat& lf, int level) {
  if (text.isEmpty()) {
    const QString after = lf.hasProperty(QTextFormat::ListNumberSuffix) ? lf.numberSuffix() : QStringLiteral(".");
    text = lf.numberPrefix() + QChar(level) + after;
  }
  QByteArray out = hex_byte(text.size()), numbers;
  for (qsizetype i = 0; i < text.size(); i++) {
    if (text[i].unicode() >= 9) {
      rtf_escape(out, QStringView(text).mid(i, 1));
      continue;
    }
    out += hex_byte(text[i].unicode());
    numbers += hex_byte(i + 1);
  }
  return out + ";}{\\levelnumbers" + numbers + ";}";
}

}  // namespace

bool rtf_list_unnumbered(const QTextListFormat& lf) { return lf.style() == QTextListFormat::ListStyleUndefined; }

bool rtf_list_bullet(const QTextListFormat& lf) {
  const QTextListFormat::Style s = lf.style();
  return s == QTextListFormat::ListDisc || s == QTextListFormat::ListCircle || s == QTextListFormat::ListSquare;
}

int rtf_list_level(const QTextListFormat& lf) {
  if (rtf_list_unnumbered(lf) && lf.hasProperty(RICH_LIST_LEVEL)) return std::clamp(lf.intProperty(RICH_LIST_LEVEL), 1, 9);
  return std::clamp(lf.indent(), 1, 9);
}

int RtfListTable::ls_of(const QTextList* list, bool after_list) {
  const int level = rtf_list_level(list->format());
  int& ls = ls_[list];
  if (!ls) {
    if (after_list && last_ && can_join(nests_[last_ - 1], list, level)) {
      ls = last_;
    } else {
      nests_.emplace_back().first = list;
      ls = static_cast<int>(nests_.size());
    }
    nests_[ls - 1].levels[level - 1] = list;
  }
  last_ = ls;
  last_level_ = level;
  return ls;
}

// Whether a list that begins right after an item of a nest can be the nest's level: read back,
// each of its items must be numbered as now. An item of a shallower level numbers the deeper
// levels again from their start, and a level goes on numbering otherwise.
bool RtfListTable::can_join(const Nest& nest, const QTextList* list, int level) const {
  const int first = first_position(list), last = last_position(list);
  if (const QTextList* at = nest.levels[level - 1]) {
    if (last_level_ >= level || !same_numbering(at->format(), list->format())) return false;
  }
  for (int k = 0; k < 9; k++) {
    const QTextList* other = nest.levels[k];
    if (!other) continue;
    if (k >= level - 1 ? last_position(other) > first : has_item_between(other, first, last)) return false;
  }
  return true;
}

// A list of the list table: each level numbered as the list at that level, levels without one
// as the nest's first list; level k indented k+1 half inches.
QByteArray RtfListTable::definition(const Nest& nest, int ls) const {
  QByteArray out = "{\\list\\listtemplateid" + num(ls) + "\\listhybrid";
  for (int k = 0; k < 9; k++) {
    const QTextListFormat lf = (nest.levels[k] ? nest.levels[k] : nest.first)->format();
    const int nfc = nfc_of(lf);
    const int start = lf.intProperty(RICH_LIST_START) > 0 ? lf.intProperty(RICH_LIST_START) : 1;
    out += "{\\listlevel\\levelnfc" + num(nfc) + "\\levelnfcn" + num(nfc) + "\\leveljc0\\levelfollow" +
           (nfc == 255 ? "2" : "0") + "\\levelstartat" + num(start) + "{\\leveltext";
    if (nfc == 255) {
      out += "\\'00;}{\\levelnumbers;}\\fi0\\li0}";
      continue;
    }
    if (nfc == 23) {
      out += "\\'01\\u8226 ?;}{\\levelnumbers;}";
    } else {
      out += level_text(nest.levels[k] ? lf.stringProperty(RICH_LIST_TEXT) : QString(), lf, k);
    }
    out += "\\fi-360\\li" + num(720 * (k + 1)) + "}";
  }
  return out + "\\listid" + num(ls) + "}\n";
}

QByteArray RtfListTable::tables() const {
  if (nests_.empty()) return {};
  QByteArray lists, overrides;
  for (int ls = 1; ls <= static_cast<int>(nests_.size()); ls++) {
    lists += definition(nests_[ls - 1], ls);
    overrides += "{\\listoverride\\listid" + num(ls) + "\\listoverridecount0\\ls" + num(ls) + "}\n";
  }
  return "{\\*\\listtable\n" + lists + "}\n{\\*\\listoverridetable\n" + overrides + "}\n";
}
