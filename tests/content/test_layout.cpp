/*
 * Parses template text of the form name=type[ATTR=value](content) into a tree, then reads
 * attributes and searches by name. The caller owns the root, each node owns its children, and
 * parent links are plain back pointers, so a node pointer is good only while the root lives. Later
 * tests cover the nesting limit of the parser and a hand-built tree far beyond it, which must be
 * searched and freed without using up the stack.
 */
#include <gtest/gtest.h>

#include "content/layout.h"

#include <string>

namespace {

TEST(Layout, NestedElementsTextAndNull) {
  auto root = layout_parse("a=vbox[GAP=5](b=label[SIZE=25x12](\"X\"), c=text[SIZE=40x12](null))");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "a");
  EXPECT_EQ(root->type, "vbox");
  EXPECT_EQ(root->gap, 5);
  EXPECT_EQ(root->parent, nullptr);
  ASSERT_EQ(root->children.size(), 2u);
  const tLAYOUT_NODE* b = root->children[0].get();
  EXPECT_EQ(b->name, "b");
  EXPECT_EQ(b->text, "X");
  EXPECT_EQ(b->size_w, 25);
  EXPECT_EQ(b->size_h, 12);
  EXPECT_EQ(b->parent, root.get());
  const tLAYOUT_NODE* c = root->children[1].get();
  EXPECT_EQ(c->name, "c");
  ASSERT_EQ(c->children.size(), 1u);
  // An unquoted null becomes a child node with a name and no type, whereas quoted content such as
  // "X" goes into the text of the element itself.
  EXPECT_EQ(c->children[0]->name, "null");
  EXPECT_EQ(c->children[0]->type, "");
}

struct SizeCase {
  const char* text;
  int w, h;
  size_t attrs;
};

// Only an upper-case SIZE with exactly two numbers sets the width and height. Other forms leave
// both at 0, yet still count as attributes.
TEST(Layout, SizeAttributeForms) {
  const SizeCase cases[] = {
      {"a=text[size=100x100](null)", 0, 0, 1},  // lower case: kept as attribute only
      {"a=text[SIZE=100](null)", 0, 0, 1},
      {"a=text[SIZE=1x2x3](null)", 0, 0, 1},
      {"a=text[SIZE=7x9, EXTRA=1](null)", 7, 9, 2},
  };
  for (const auto& c : cases) {
    auto root = layout_parse(c.text);
    ASSERT_TRUE(root) << c.text;
    EXPECT_EQ(root->size_w, c.w) << c.text;
    EXPECT_EQ(root->size_h, c.h) << c.text;
    EXPECT_EQ(root->attr_names.size(), c.attrs) << c.text;
  }
}

TEST(Layout, QuotedFontKeepsCommaAndQuotes) {
  auto root = layout_parse("h=label[SIZE=450x12, FONT=\"Times, Bold 12\", WORDWRAP=YES](\"Head\")");
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->font.has_value());
  // The comma inside the quotes does not split the attribute list. Attribute values keep their
  // quotes, while the content text "Head" loses them.
  EXPECT_EQ(*root->font, "\"Times, Bold 12\"");
  EXPECT_EQ(root->flags & LAYOUT_WORDWRAP, LAYOUT_WORDWRAP);
  EXPECT_EQ(root->text, "Head");
  ASSERT_NE(layout_get_attr(root.get(), "FONT"), nullptr);
  EXPECT_EQ(*layout_get_attr(root.get(), "FONT"), "\"Times, Bold 12\"");
  EXPECT_EQ(layout_get_attr(root.get(), "font"), nullptr);
}

TEST(Layout, EscapesInContent) {
  auto cooked = layout_parse("x=label[](\"a\\tb\\nc\\qd\")");
  ASSERT_TRUE(cooked);
  // The parser sees \t, \n and \q. The first two become a tab and a newline; the unknown \q
  // vanishes together with its letter, leaving "cd".
  EXPECT_EQ(cooked->text, "a\tb\ncd");
  auto raw = layout_parse_ex("x=label[](\"a\\tb\")", LAYOUT_PARSE_RAW);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->text, "a\\tb");
}

TEST(Layout, MatrixNameDropsDollarAndAttributesKeepOrder) {
  auto root = layout_parse("$grid=matrixex[NUMCOL=2, 0:1=\"Task\", WIDTH1=80]()");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "grid");
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(root->attr_names, (std::vector<std::string>{"NUMCOL", "0:1", "WIDTH1"}));
  EXPECT_EQ(root->attr_values, (std::vector<std::string>{"2", "\"Task\"", "80"}));
  EXPECT_EQ(layout_get_attr_int(root.get(), "NUMCOL"), 2);
  // A missing attribute reads as 0, so this call cannot tell it from one set to 0.
  EXPECT_EQ(layout_get_attr_int(root.get(), "MISSING"), 0);
}

TEST(Layout, TextAfterRootIgnoredAndEmptyGivesNone) {
  auto root = layout_parse("a=vbox[](b=text[](null)) c=text[](null)");
  ASSERT_TRUE(root);
  // The root ends at its closing bracket, so c is dropped and does not become a second child.
  EXPECT_EQ(root->children.size(), 1u);
  EXPECT_EQ(layout_parse(" ,()[]\"\" "), nullptr);
  EXPECT_EQ(layout_parse(""), nullptr);
}

TEST(Layout, TemplateShapeAndFind) {
  const char* text =
      "1=scrollbox[size=100x100](\n"
      "2=vbox[MARGIN=5x5, MINSIZE=100x100](\n"
      "3=hbox[GAP=5](\n"
      "name=text[SIZE=165x12](null),\n"
      "10=label[SIZE=60x12, WORDWRAP=YES, ALIGNMENT=ARIGHT](\"Due\")\n"
      "),\n"
      "20=hbox[GAP=5](\n"
      "$tasks=matrixex[MINSIZE=700x150, NUMCOL=1, 0:1=\"Task\", WIDTH1=100]()\n"
      ")))\n";
  auto root = layout_parse(text);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "1");
  ASSERT_EQ(root->children.size(), 1u);
  const tLAYOUT_NODE* vbox = root->children[0].get();
  EXPECT_EQ(vbox->margin_x, 5);
  EXPECT_EQ(vbox->minsize_w, 100);
  ASSERT_EQ(vbox->children.size(), 2u);
  EXPECT_EQ(vbox->children[0]->children.size(), 2u);
  // With 0 as last argument only direct children are searched; with 1 the whole tree below is. The
  // element name sits under 1, 2 and 3, so only the second search finds it.
  EXPECT_EQ(layout_find(root.get(), "name", 0), nullptr);
  tLAYOUT_NODE* name = layout_find(root.get(), "name", 1);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->size_w, 165);
  tLAYOUT_NODE* tasks = layout_find(root.get(), "tasks", 1);
  ASSERT_NE(tasks, nullptr);
  EXPECT_EQ(tasks->minsize_h, 150);
  EXPECT_EQ(tasks->parent->name, "20");
  EXPECT_EQ(layout_find(root.get(), "10", 1)->text, "Due");
}

TEST(Layout, FindIsDepthFirstInTextOrder) {
  auto root = layout_parse("r=vbox[](a=vbox[](x=text[](null)), x=label[](\"second\"))");
  ASSERT_TRUE(root);
  tLAYOUT_NODE* deep = layout_find(root.get(), "x", 1);
  ASSERT_NE(deep, nullptr);
  // The x inside a comes earlier in the text than the direct child x, so the deep search returns
  // the text element; a breadth-first search would return the label.
  EXPECT_EQ(deep->type, "text");
  tLAYOUT_NODE* flat = layout_find(root.get(), "x", 0);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->text, "second");
  layout_dump(root.get(), 20);  // deeper than 16 tabs must not read past the tab run
}

// n elements, each the only child of the one before.
std::string nested(int n) {
  // For n = 2 this builds b=vbox[](b=vbox[]("x")).
  std::string text;
  for (int i = 0; i < n; ++i) text += "b=vbox[](";
  text += "\"x\"";
  return text + std::string(static_cast<size_t>(n), ')');
}

TEST(Layout, NestingLimitIsALoadError) {
  struct Case {
    int depth;
    bool parses;
  } cases[] = {{LAYOUT_MAX_DEPTH, true}, {LAYOUT_MAX_DEPTH + 1, false}, {200000, false}};
  // 64 levels is the last depth accepted and 65 the first refused; 200000 shows that refusal does
  // not itself exhaust the stack.
  for (const auto& c : cases) {
    // The preset value reveals whether a successful parse writes to the error string; it must not.
    std::string error = "unchanged";
    auto root = layout_parse_ex(nested(c.depth), LAYOUT_PARSE_RAW, &error);
    EXPECT_EQ(root != nullptr, c.parses) << c.depth;
    if (c.parses) {
      EXPECT_EQ(error, "unchanged") << c.depth;
      const tLAYOUT_NODE* node = root.get();
      // Counting starts at 1 for the root. The quoted "x" is text of the innermost element and
      // adds no level.
      int depth = 1;
      while (!node->children.empty()) node = node->children[0].get(), ++depth;
      EXPECT_EQ(depth, c.depth);
      EXPECT_EQ(node->text, "x");
    } else {
      EXPECT_NE(error.find("deeper than 64 levels"), std::string::npos) << error;
    }
  }
}

TEST(Layout, DeepTreeIsSearchedAndFreedWithoutRecursion) {
  // Built by hand, far deeper than any parse gives: a recursive walk would overflow the stack.
  auto root = std::make_unique<tLAYOUT_NODE>();
  tLAYOUT_NODE* at = root.get();
  for (int i = 0; i < 200000; ++i) {
    auto child = std::make_unique<tLAYOUT_NODE>();
    child->parent = at;
    at->children.push_back(std::move(child));
    // child is empty after the move, so the pointer is taken from its new owner.
    at = at->children.back().get();
  }
  at->name = "leaf";
  EXPECT_EQ(layout_find(root.get(), "leaf", 1), at);
  // The root has one child, and the leaf lies 200000 levels down, out of reach of a search limited
  // to direct children.
  EXPECT_EQ(layout_find(root.get(), "leaf", 0), nullptr);
  EXPECT_EQ(layout_find(root.get(), "missing", 1), nullptr);
  // Default destruction of nested unique_ptrs would recurse once per level, so the node type has
  // to take its children apart in a loop to get through this line.
  root.reset();
}

}  // namespace
