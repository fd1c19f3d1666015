// Parser for the layout (LED) subset the program writes: name=type[ATTR=value, ...](content).
// Unexpected characters are skipped; the one error it reports is nesting deeper than
// LAYOUT_MAX_DEPTH, so that no caller walking a tree recursively can run out of stack.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

constexpr int LAYOUT_WORDWRAP = 2;    // node flag: WORDWRAP=YES
constexpr int LAYOUT_PARSE_RAW = 2;   // parse flag: keep backslashes inside quoted content

constexpr int LAYOUT_MAX_DEPTH = 64;               // elements nested in one another, the root included
constexpr int LAYOUT_MAX_MATRIX_COLUMNS = 100;     // NUMCOL a matrix may ask for
constexpr int LAYOUT_MAX_MATRIX_LINES = 10000;     // NUMLIN a matrix may ask for

enum {
  LP_BETWEEN = 0,
  LP_NAME = 2,
  LP_TYPE = 4,
  LP_ATTR_NAME = 8,
  LP_ATTR_VALUE = 16,
  LP_CONTENT = 32,
};

struct tLAYOUT_NODE {
  std::string type;                 // element class; empty for a bare name such as "null"
  std::string name;                 // element name, without a leading '$'
  std::string text;                 // quoted content without its quotes
  std::optional<std::string> font;  // FONT value, quotes included
  int gap = 0;
  int size_w = 0, size_h = 0;
  int minsize_w = 0, minsize_h = 0;
  int maxsize_w = 0, maxsize_h = 0;
  int margin_x = 0, margin_y = 0;
  int flags = 0;
  std::vector<std::unique_ptr<tLAYOUT_NODE>> children;
  std::vector<std::string> attr_names;   // every attribute in text order
  std::vector<std::string> attr_values;  // parallel to attr_names, quotes included
  tLAYOUT_NODE* parent = nullptr;        // none for the root

  ~tLAYOUT_NODE();  // releases the descendants without recursion
};

// Root node of the text, or nullptr when the text holds no letter or digit or nests deeper than
// LAYOUT_MAX_DEPTH; in the second case *error (when given) says so, otherwise it is left empty.
std::unique_ptr<tLAYOUT_NODE> layout_parse(const std::string& text, std::string* error = nullptr);
std::unique_ptr<tLAYOUT_NODE> layout_parse_ex(const std::string& text, int flags, std::string* error = nullptr);

// Visits the nodes below `node` depth-first in text order, without recursion; `visit` says whether
// to go on into the node's children, past them, or to stop the walk.
enum class tLAYOUT_WALK { next, skip_children, stop };
void layout_walk(const tLAYOUT_NODE* node, const std::function<tLAYOUT_WALK(const tLAYOUT_NODE&)>& visit);
// First child named `name` in text order; with recursive set, each child's subtree is searched
// right after the child itself (depth-first).
tLAYOUT_NODE* layout_find(const tLAYOUT_NODE* node, const std::string& name, int recursive);

// The node's own value of the attribute (exact name), or nullptr. The text belongs to the node.
const std::string* layout_get_attr(const tLAYOUT_NODE* node, const std::string& name);
int layout_get_attr_int(const tLAYOUT_NODE* node, const std::string& name);

// Writes the subtree to the log, indented by `depth` tabs (at most 16).
void layout_dump(const tLAYOUT_NODE* node, int depth);
