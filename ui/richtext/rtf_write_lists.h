// The RTF writer's lists: which list of the list table (\ls) and level (\ilvl) each QTextList is
// written as, and the list table itself.
#pragma once
#include <QByteArray>
#include <QTextListFormat>
#include <map>
#include <vector>

class QTextList;

// A list whose level shows no number or bullet.
bool rtf_list_unnumbered(const QTextListFormat& lf);
bool rtf_list_bullet(const QTextListFormat& lf);
// The level of a list, from 1 to 9.
int rtf_list_level(const QTextListFormat& lf);

// Lists nested under one another's items share one list of the list table, each at its level,
// as word processors nest them; a list continued after other paragraphs keeps its \ls, which
// goes on numbering.
class RtfListTable {
 public:
  // The \ls number of a paragraph's list; after_list: the paragraph written before it was an
  // item of a list too.
  int ls_of(const QTextList* list, bool after_list);
  // The \listtable and \listoverridetable groups, or nothing when no list was written.
  QByteArray tables() const;

 private:
  struct Nest {
    const QTextList* levels[9] = {};  // the list that numbers each level
    const QTextList* first = nullptr;
  };
  bool can_join(const Nest& nest, const QTextList* list, int level) const;
  QByteArray definition(const Nest& nest, int ls) const;

  std::vector<Nest> nests_;  // \ls n is nests_[n - 1]
  std::map<const QTextList*, int> ls_;
  int last_ = 0;    // \ls of the list paragraph written last
  int last_level_ = 0;
};
