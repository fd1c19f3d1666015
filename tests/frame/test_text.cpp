/*
 * Checks the text functions: matching, searching, replacing, escaping, encoding, delimited reading
 * and byte conversion. Most of them are called directly and their results compared with fixed
 * values, often from tables of cases. Texts with zero bytes are built with an explicit length, to
 * show which functions work by length and which stop at a zero. Text above 0x7F is written as
 * single UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frame/text.h"
#include "support/test_env.h"

namespace {

TEST(Text, PatternMatcher) {
  struct Case {
    const char* pattern;
    const char* text;
    int expected;
  };
  // A dot takes one character, # one digit, and * repeats what stands before it, possibly zero
  // times. Without ^ a match may start anywhere, and without $ it may end early: "^/api/push"
  // accepts "/api/pushed/more". The eleven dots take exactly eleven characters, so an id of ten is
  // refused.
  const Case cases[] = {
      {"/api/.*", "/api/notes", 1},
      {"/api/.*", "/x/y/api/notes", 1},
      {"/api/.*", "/apinotes", 0},
      {"^/api/push", "/api/push", 1},
      {"^/api/push", "/api/pushed/more", 1},
      {"^/api/push", "/x/api/push", 0},
      {"^/api/notes/.........../body.txt", "/api/notes/0123456789a/body.txt", 1},
      {"^/api/notes/.........../body.txt", "/api/notes/0123456789/body.txt", 0},
      {"^a#*b", "a12b", 1},
      {"^a#*b", "ab", 1},
      {"^a#*b", "a1xb", 0},
      {"^ab$", "ab", 1},
      {"^ab$", "abc", 0},
      {"$", "", 1},
      {"$", "abc", 1},
      {"^$", "a", 0},
      {"x*", "", 1},
      {"^#", "7up", 1},
      {"^#", "up", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(text_re_match(c.pattern, c.text), c.expected) << c.pattern << " / " << c.text;
}

TEST(Text, SearchAndCompare) {
  const char* hay = "Hello World";
  EXPECT_EQ(text_istr(hay, "wORLD"), hay + 6);
  EXPECT_EQ(text_istr(hay, ""), hay);
  EXPECT_EQ(text_istr(hay, "worlds"), nullptr);
  // Only the first two bytes of the needle count, so "LO" is found at index 3 and the XX is
  // ignored.
  EXPECT_EQ(text_istr_len(hay, "LOXX", 2), hay + 3);
  // Candidates starting in either case, overlapping starts, a match at the very end, texts shorter
  // than the needle, and a needle with a zero byte (the text ends at its first one).
  struct Case {
    const char* hay;
    std::string needle;
    int at;  // -1: not found
  } cases[] = {
      {"xXxXxy", "XXY", 3}, {"aAaAb", "aab", 2}, {"Hello World", "D", 10}, {"abcABC", "Cab", 2},
      {"ab", "abc", -1},    {"", "a", -1},       {"abab", "BAC", -1},     {"l\0x", std::string("l\0", 2), -1},
  };
  for (const Case& c : cases) {
    const char* found = text_istr_len(c.hay, c.needle.data(), c.needle.size());
    EXPECT_EQ(found ? found - c.hay : -1, c.at) << c.hay << " / " << c.needle;
  }
  // Bytes above 0x7F are compared as they are, without locale folding.
  EXPECT_NE(text_istr("caf\xc3\xa9", "\xc3\xa9"), nullptr);
  EXPECT_EQ(text_istr("caf\xc3\xa9", "\xc3\x89"), nullptr);

  std::string text = "report.html", suffix = ".HTML", good = ".html";
  EXPECT_EQ(text_ends_with(&text, &good), 1);
  // Unlike the searches above, the suffix test is case-sensitive.
  EXPECT_EQ(text_ends_with(&text, &suffix), 0);
  EXPECT_EQ(text_ends_with(nullptr, &good), 0);
  EXPECT_EQ(text_ends_with_len("ab", "abc", 3), 0);

  EXPECT_EQ(text_cmp_len("abc", "abc", 3), 0);
  // A text that is a prefix of the other one sorts before it.
  EXPECT_LT(text_cmp_len("ab", "abc", 3), 0);
  EXPECT_GT(text_cmp_len("abd", "abc", 3), 0);
  // Bytes behind a zero are compared too, as both sides go by length.
  EXPECT_EQ(text_cmp_len(std::string("a\0b", 3), "a\0b", 3), 0);

  EXPECT_EQ(text_match_at_c("Template", "TEMP", 0), 1);
  EXPECT_EQ(text_match_at_c("Template", "TEMP", 1), 0);
  EXPECT_EQ(text_match_at_c("Te", "Tem", 0), 0);
  // Offset 1 is the end of "x", and an empty needle still matches there.
  EXPECT_EQ(text_match_at_c("x", "", 1), 1);
  EXPECT_EQ(text_match_at_c(nullptr, "", 1), 0);

  EXPECT_EQ(text_index_of_c("abcABC", "ABC", 1), 3);
  EXPECT_EQ(text_index_of_c("abcABC", "ABC", 0), 0);
  // An empty needle counts as not found here, whereas text_istr returns the start of the text.
  EXPECT_EQ(text_index_of_c("abc", "", 0), -1);
  EXPECT_EQ(text_index_of_c("ab", "abc", 0), -1);
  EXPECT_EQ(text_index_of_c("abc", "x", 0), -1);
}

TEST(Text, ReplaceAll) {
  EXPECT_EQ(text_replace_all("\n", "\r\n", "no breaks"), "no breaks");
  // The inserted text is not searched again; otherwise the break inside each replacement would be
  // replaced too.
  EXPECT_EQ(text_replace_all("\n", "\r\n", "a\nb\n"), "a\r\nb\r\n");
  // Matches are taken from the left without overlap: two pairs become "bb" and the fifth a is
  // left.
  EXPECT_EQ(text_replace_all("aa", "b", "aaaaa"), "bba");
  // An empty search text would match everywhere, so the input comes back unchanged.
  EXPECT_EQ(text_replace_all("", "x", "abc"), "abc");
  EXPECT_EQ(text_replace_all("a", "x", ""), "");
  EXPECT_EQ(text_replace_all("/", "-", "2021/08/25"), "2021-08-25");
}

TEST(Text, HtmlEscape) {
  EXPECT_EQ(text_html_escape(""), "");
  EXPECT_EQ(text_html_escape("plain text, no markup"), "plain text, no markup");
  EXPECT_EQ(text_html_escape("<a href=\"x\" title='y'>Tom & Jerry</a>"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;Tom &amp; Jerry&lt;/a&gt;");
  EXPECT_EQ(text_html_escape("&amp;"), "&amp;amp;");  // escaped again, not taken for an entity
  EXPECT_EQ(text_html_escape(std::string("h\xc3\xa9\0z", 5)), std::string("h\xc3\xa9\0z", 5));
}

TEST(Text, Unquote) {
  struct Case {
    std::string in, out;
  };
  // Escapes are only decoded when the text begins with a quote; without one, even a backslash
  // stays. Inside quotes an unknown escape such as \q vanishes with its letter, and a lone quote
  // gives an empty text.
  const Case cases[] = {
      {"\"a\\tb\"", "a\tb"},
      {"a\\tb", "a\\tb"},
      {"\"x\\ny\\rz\"", "x\ny\rz"},
      {"\"a\\qb\"", "ab"},
      {"say \"hi\" now", "say \"hi\" now"},
      {"\"", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text_unquote(c.in), c.out) << c.in;
}

TEST(Text, Base64WrapsAt72) {
  EXPECT_EQ(text_base64_encode(""), "");
  EXPECT_EQ(text_base64_encode("f"), "Zg==\n");
  EXPECT_EQ(text_base64_encode("fo"), "Zm8=\n");
  EXPECT_EQ(text_base64_encode("abc"), "YWJj\n");
  EXPECT_EQ(text_base64_encode("foobar"), "Zm9vYmFy\n");
  EXPECT_EQ(text_base64_encode(std::string("\xff\x00\xfe", 3)), "/wD+\n");

  // 54 bytes make exactly 72 characters, so there is one break and no empty second line.
  std::string out54 = text_base64_encode(std::string(54, 'x'));
  EXPECT_EQ(out54.size(), 73u);
  EXPECT_EQ(out54.find('\n'), 72u);

  // One more byte starts a second line: 72 characters, a break, "eA==" and a final break make 78.
  std::string out55 = text_base64_encode(std::string(55, 'x'));
  ASSERT_EQ(out55.size(), 78u);
  EXPECT_EQ(out55[72], '\n');
  EXPECT_EQ(out55.substr(73), "eA==\n");
}

TEST(Text, GetdelimReadsToDelimiterOrEnd) {
  qh_test::TempAppData app;
  auto write = [&](const std::string& name, const std::string& data) {
    FILE* f = fopen(app.path(name).c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    // Closing flushes the data to disk before the file is opened again for reading.
    fclose(f);
    return fopen(app.path(name).c_str(), "rb");
  };
  // Starting with null and 0 lets text_getdelim allocate the buffer. It is reused and grown over
  // the calls below, and the caller frees it once at the end.
  char* buf = nullptr;
  size_t cap = 0;

  std::string big(300, 'q');
  FILE* f = write("big.txt", big);
  EXPECT_EQ(text_getdelim(&buf, &cap, 0, f), 300);
  EXPECT_EQ(std::string(buf), big);
  // The 300 bytes need one more for the terminating zero.
  EXPECT_GE(cap, 301u);
  fclose(f);

  f = write("nul.bin", std::string("ab\0cd", 5));
  // The delimiter is stored and counted, so "ab" and its zero byte give 3. The rest ends at the
  // end of the file and gives 2, and only the call after that returns -1.
  EXPECT_EQ(text_getdelim(&buf, &cap, 0, f), 3);
  EXPECT_EQ(text_getdelim(&buf, &cap, 0, f), 2);
  EXPECT_STREQ(buf, "cd");
  EXPECT_EQ(text_getdelim(&buf, &cap, 0, f), -1);
  fclose(f);

  f = write("empty.txt", "");
  EXPECT_EQ(text_getdelim(&buf, &cap, '\n', f), -1);
  fclose(f);
  EXPECT_EQ(text_getdelim(&buf, &cap, '\n', nullptr), -1);
  free(buf);
}

TEST(Text, PackLittleEndianSignExtends) {
  EXPECT_EQ(text_pack_le32("name", 4), static_cast<int32_t>('n' | 'a' << 8 | 'm' << 16 | 'e' << 24));
  EXPECT_EQ(text_pack_le32("name", 2), static_cast<int32_t>('n' | 'a' << 8));
  EXPECT_EQ(text_pack_le32("name", 0), 0);
  // The top bit of the last byte read fills the bytes above it, so 0x80 becomes 0xFFFFFF80. With
  // "name" and a length of 2 that bit is clear and the upper half stays 0.
  EXPECT_EQ(text_pack_le32("\x80", 1), static_cast<int32_t>(0xFFFFFF80u));
  EXPECT_EQ(text_pack_le64("STICKER1", 8), 0x3152454B43495453LL);
  EXPECT_EQ(text_pack_le64("ab\xff", 3), static_cast<int64_t>(0xFFFFFFFFFFFF6261ULL));
}

TEST(Text, ParseMac) {
  // The first pair becomes the highest byte, and upper and lower case digits may be mixed. The
  // result is 0 for a trailing space or for any number of pairs tried here other than six.
  EXPECT_EQ(text_parse_mac("00:1a:2B:3c:4D:ff"), 0x001A2B3C4DFFULL);
  EXPECT_EQ(text_parse_mac("00:1a:2B:3c:4D:ff "), 0u);
  EXPECT_EQ(text_parse_mac("00:1a:2B:3c:4D"), 0u);
  EXPECT_EQ(text_parse_mac("00:1a:2B:3c:4D:ff:00"), 0u);
}

TEST(Text, Utf8ToUtf16) {
  EXPECT_EQ(text_utf8_to_utf16("Caf\xc3\xa9"), u"Caf\u00e9");
  // This character lies above U+FFFF, so it takes a surrogate pair, two units in the result.
  EXPECT_EQ(text_utf8_to_utf16("\xf0\x9f\x98\x80"), u"\U0001F600");
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(text_utf8_to_utf16("a\xff" "b"), u"a\uFFFDb");
  // Each byte of a broken sequence gets its own replacement character, so two bytes give two.
  EXPECT_EQ(text_utf8_to_utf16("\xe2\x82"), u"\uFFFD\uFFFD");
  EXPECT_EQ(text_utf8_to_utf16("\xc0\xaf"), u"\uFFFD\uFFFD");  // overlong '/'
  EXPECT_EQ(text_utf8_to_utf16("").size(), 0u);
}

}  // namespace
