/*
 * Pins down how ini text becomes a sequence of section and key nodes, including comments, quotes,
 * continued lines and broken input. The parser hands each node to a callback, and a helper gathers
 * them into a vector that tests compare with the expected list. The four-byte name codes and the
 * splitter for single lines are checked separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/ini.h"

namespace {

struct Node {
  int type;
  std::string name, value;
  bool operator==(const Node& o) const { return type == o.type && name == o.name && value == o.value; }
};

std::vector<Node> parse(const std::string& text, int* rc = nullptr) {
  std::vector<Node> nodes;
  int r = ini_parse(text, [&](const tINI_NODE& n) {
    nodes.push_back({n.type, n.name, n.value});
    // Zero lets parsing continue; a nonzero result would stop it with INI_ERR_INTERRUPTED.
    return 0;
  });
  if (rc) *rc = r;
  return nodes;
}

// GoogleTest finds this by argument lookup and uses it to print nodes in failure messages.
void PrintTo(const Node& n, std::ostream* os) { *os << n.type << ":" << n.name << "=" << n.value; }

TEST(Ini, ValuesCommentsAndQuotes) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  } cases[] = {
      {"key=value", "key", "value"},
      {"  spaced key   =   a   b  ", "spaced key", "a b"},
      {"k = v ; comment", "k", "v"},
      {"k = v # comment", "k", "v"},
      {"k = \"a;b  #c\" tail ; gone", "k", "\"a;b  #c\" tail"},
      {"k = 'it;s' x", "k", "'it;s' x"},
      {"k = \"say \\\"hi;\\\"\"", "k", "\"say \\\"hi;\\\"\""},
      {"k = \"ends in \\\\\" ; c", "k", "\"ends in \\\\\""},
      {"k = a=b=c", "k", "a=b=c"},
      {"Mom's list=mom.ini", "Mom's list", "mom.ini"},
      {"bare", "bare", ""},
      {"k =", "k", ""},
      {"1 = label[SIZE=60x12, FONT=\"Times, Bold 12\"](\"a  b\"),", "1",
       "label[SIZE=60x12, FONT=\"Times, Bold 12\"](\"a  b\"),"},
  };
  // Quotes shield comment marks and repeated spaces but stay in the value: "a;b  #c" survives
  // whole, while the unquoted "; gone" is cut.
  for (const auto& c : cases) {
    auto nodes = parse(c.line);
    ASSERT_EQ(nodes.size(), 1u) << c.line;
    EXPECT_EQ(nodes[0], (Node{INI_KEY, c.key, c.value})) << c.line;
  }
}

TEST(Ini, SectionsLinesAndErrors) {
  std::string longval(100000, 'x');
  auto nodes = parse("; top comment\r\n[dlc]\r\nkey=core\n# k=disabled\n\n[ menu s ]\nA=b \\\n  c\n[.sub]\nlong=" +
                     longval + "\n");
  std::vector<Node> expected = {
      {INI_SECTION, "dlc", ""},      {INI_KEY, "key", "core"}, {INI_SECTION, "menu s", ""},
      {INI_KEY, "A", "b c"},         {INI_SECTION, "menu s.sub", ""},
      {INI_KEY, "long", longval},
  };
  // A name starting with a dot extends the section before it, so [.sub] after [ menu s ] gives
  // "menu s.sub". The trailing backslash joins two lines into "b c".
  EXPECT_EQ(nodes, expected);

  int rc = 0;
  nodes = parse("[dlc]\nkey=a\n[broken\nname=b\n", &rc);
  EXPECT_EQ(rc, INI_ERR_SECTION);
  // Nodes delivered before the error remain, here [dlc] and key; name=b is never reached.
  EXPECT_EQ(nodes.size(), 2u);

  int count = 0;
  rc = ini_parse("a=1\nb=2\nc=3\n", [&](const tINI_NODE&) { return ++count == 2 ? 1 : 0; });
  EXPECT_EQ(rc, INI_ERR_INTERRUPTED);
  EXPECT_EQ(count, 2);

  // The explicit length of 12 keeps the zero byte and c=3 in the string; a plain literal would end
  // at the zero.
  nodes = parse(std::string("a=1\nb=2\0c=3\n", 12));
  EXPECT_EQ(nodes.size(), 2u);  // the text ends at its zero byte
}

TEST(Ini, CodesMatchFirstFourBytes) {
  EXPECT_EQ(ini_code("menus"), ini_code_of("menu"));
  EXPECT_EQ(ini_code("description"), ini_code_of("desc"));
  // The fourth byte counts: x differs from the end of "dlc".
  EXPECT_NE(ini_code("dlcx"), ini_code_of("dlc"));
  EXPECT_NE(ini_code("Menu"), ini_code_of("menu"));
  EXPECT_EQ(ini_code(""), 0);
}

TEST(Ini, SplitLineAgreesWithParser) {
  std::string section, key;
  EXPECT_EQ(ini_split_line("[ tmpl ]", &section, &key), INI_SECTION);
  EXPECT_EQ(section, "tmpl");
  EXPECT_EQ(ini_split_line("  My   Title = file.ini ; c", &section, &key), INI_KEY);
  EXPECT_EQ(key, "My Title");
  EXPECT_EQ(ini_split_line("; Title=x", &section, &key), 0);
  EXPECT_EQ(ini_split_line("   ", &section, &key), 0);
}

}  // namespace
