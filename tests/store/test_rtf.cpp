#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "store/rtf.h"
#include "rtf_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; i++) out += s;
  return bytes(out);
}

Bytes pack(const Bytes& data, int last = 1) {
  Bytes out;
  EXPECT_EQ(rtf_pack(data.data(), data.size(), &out, last), 1);
  return out;
}

// Returns the unpack result; out is left as the unpacker left it.
int unpack(const Bytes& buf, Bytes* out) { return rtf_unpack(buf.data(), buf.size(), out); }

// A block around a payload: header, payload, checksum of the expected text, end mark.
Bytes block(uint8_t passes, const Bytes& payload, const Bytes& text, uint8_t mark = ']') {
  const size_t len = payload.size();
  Bytes b(len + 8);
  b[0] = 'e';
  b[1] = 'b';
  b[2] = passes;
  b[3] = uint8_t(len >> 16);
  b[4] = uint8_t(len >> 8);
  b[5] = uint8_t(len);
  std::copy(payload.begin(), payload.end(), b.begin() + 6);
  unsigned sum = 0;
  for (uint8_t c : text) sum += c;
  b[len + 6] = uint8_t(sum);
  b[len + 7] = mark;
  return b;
}

// Rich text as the editor writes it: tables, formatted paragraphs and a hex picture now and then.
Bytes sample_rtf(size_t size, unsigned seed = 7) {
  static const char* words[] = {"meeting", "garden",  "invoice", "plan",   "the",   "and",
                                "Tuesday", "project", "call",    "review", "notes", "draft",
                                "budget",  "of",      "to",      "a",      "list",  "family"};
  std::mt19937 rng(seed);
  std::string s =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 "
      "Calibri;}{\\f1\\fnil\\fcharset0 Segoe UI;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;"
      "\\red0\\green77\\blue187;}\r\n{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n";
  int para = 0;
  while (s.size() < size) {
    if (++para % 25 == 0) {
      s += "{\\pict{\\*\\picprop}\\wmetafile8\\picw529\\pich529\\picwgoal300\\pichgoal300 \r\n";
      for (int line = 0; line < 8; line++) {
        for (int i = 0; i < 64; i++) s += "0123456789abcdef"[rng() % (i % 3 ? 16 : 4)];
        s += "\r\n";
      }
      s += "}\r\n";
    }
    s += para % 3 ? "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 " : "\\pard\\b\\fs28 ";
    int n = 8 + int(rng() % 30);
    for (int i = 0; i < n; i++) {
      if (rng() % 11 == 0) s += "\\cf1\\i ";
      s += words[rng() % (sizeof words / sizeof *words)];
      if (rng() % 13 == 0) s += "\\'e9";
      s += rng() % 9 == 0 ? "\\i0\\cf0 " : " ";
    }
    s += para % 3 ? "\\par\r\n" : "\\b0\\par\r\n";
  }
  s.resize(size - 1);
  s += "}";
  return bytes(s);
}

Bytes random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = uint8_t(rng());
  return b;
}

void expect_round_trip(const Bytes& data) {
  Bytes packed = pack(data);
  ASSERT_GE(packed.size(), 8u);
  EXPECT_EQ(packed.back(), ']');
  Bytes out = {1, 2, 3};
  ASSERT_EQ(unpack(packed, &out), 1);
  EXPECT_EQ(out, data);
}

TEST(RtfPack, KnownBlocks) {
  EXPECT_EQ(pack({}), (Bytes{0x65, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5D}));
  EXPECT_EQ(pack(bytes("abc")),
            (Bytes{0x65, 0x62, 0x00, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63, 0x26, 0x5D}));
  // Eight "ab" would gain only 5 bytes: stored as is.
  EXPECT_EQ(pack(repeat("ab", 8)), block(0, repeat("ab", 8), repeat("ab", 8)));
  // Nine gain 6: one pass with escape 0x00 and code 0x01; a second pass would gain only 2.
  Bytes nine = {0x00, 0x01, 0x01, 'a', 'b', '['};
  nine.insert(nine.end(), 9, 0x01);
  EXPECT_EQ(pack(repeat("ab", 9)), block(1, nine, repeat("ab", 9)));
  // Not the last block: '[' as end mark.
  EXPECT_EQ(pack(bytes("abc"), 0).back(), '[');
}

TEST(RtfPack, PassOrdersEqualPairsBySecondByteThenFirst) {
  // "ad" and "cb" both occur 10 times: "cb" (second byte 'b') is considered first and gets the
  // first code byte; "da" and "bc" are candidates but gain nothing and are dropped.
  Bytes list = repeat("ad", 10);
  Bytes cb = repeat("cb", 10);
  list.insert(list.end(), cb.begin(), cb.end());
  Bytes expected = {0x00, 0x02, 0x01, 'c', 'b', 0x02, 'a', 'd', '['};
  expected.insert(expected.end(), 10, 0x02);
  expected.insert(expected.end(), 10, 0x01);
  EXPECT_EQ(rtf_pass(&list), expected.size());
  EXPECT_EQ(list, expected);
  // The second pass over that result would gain 4 bytes only, so the whole pack is one pass.
  Bytes text = repeat("ad", 10);
  text.insert(text.end(), cb.begin(), cb.end());
  EXPECT_EQ(pack(text), block(1, expected, text));
}

TEST(RtfPack, PassEscapesEscapeAndCodeBytesThatOccur) {
  // Every byte value once, then "ab" 20 times: escape 0x00, candidates 0x01 (for "ab") and
  // 0x02 (for "ba", rejected). 0x00 and 0x01 are escaped; 0x02 is an ordinary byte.
  Bytes list;
  for (int v = 0; v < 256; v++) list.push_back(uint8_t(v));
  Bytes tail = repeat("ab", 20);
  list.insert(list.end(), tail.begin(), tail.end());
  Bytes expected = {0x00, 0x01, 0x01, 'a', 'b', '[', 0x00, 0x00, 0x00, 0x01};
  for (int v = 2; v < 256; v++) {
    if (v == 'b') continue;
    expected.push_back(v == 'a' ? 0x01 : uint8_t(v));
  }
  expected.insert(expected.end(), 20, 0x01);
  EXPECT_EQ(rtf_pass(&list), expected.size());
  EXPECT_EQ(list, expected);
}

TEST(RtfPack, PassThatWouldNotGainLeavesTheList) {
  Bytes list = random_bytes(4000, 1);
  Bytes before = list;
  EXPECT_EQ(rtf_pass(&list), 0u);
  EXPECT_EQ(list, before);
  // No pass gains: the block holds the data as is.
  EXPECT_EQ(pack(before), block(0, before, before));
}

TEST(RtfPack, RoundTrips) {
  struct Case {
    const char* name;
    Bytes data;
  };
  Bytes all;
  for (int round = 0; round < 40; round++)
    for (int v = 0; v < 256; v++) all.push_back(uint8_t(round % 2 ? 255 - v : v));
  Bytes all_with_pairs = all;
  for (int v = 0; v < 256; v++) {
    Bytes more = repeat(std::string(1, char(v)) + "\\par ", 3);
    all_with_pairs.insert(all_with_pairs.end(), more.begin(), more.end());
  }
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0x00}},
      {"two bytes", bytes("{}")},
      {"three bytes", {0xFF, 0xFE, 0xFF}},
      {"typical rtf", sample_rtf(3000)},
      {"100 KB rtf", sample_rtf(100 * 1024, 3)},
      {"all byte values", all},
      {"all byte values with pairs", all_with_pairs},
      {"long run of one byte", Bytes(200000, 'a')},
      {"random", random_bytes(50000, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_round_trip(c.data);
  }
  EXPECT_LT(pack(sample_rtf(100 * 1024, 3)).size(), 50u * 1024);
}

TEST(RtfPack, LongerThanOneBlockIsSplitAndComesBack) {
  Bytes data(RTF_BLOCK_MAX + 1000, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t("{\\rtf1 \\par }"[i % 13]);
  Bytes packed = pack(data);
  // The first block ends with '[' right where its length field says.
  size_t first = 6 + ((size_t(packed[3]) << 16) | (packed[4] << 8) | packed[5]);
  ASSERT_LT(first + 1, packed.size());
  EXPECT_EQ(packed[first + 1], '[');
  EXPECT_EQ(packed.back(), ']');
  Bytes out;
  ASSERT_EQ(unpack(packed, &out), 1);
  EXPECT_TRUE(out == data);
}

TEST(RtfPack, OneMegabyteIsQuick) {
  Bytes data = sample_rtf(1024 * 1024, 11);
  auto start = std::chrono::steady_clock::now();
  Bytes packed = pack(data);
  auto mid = std::chrono::steady_clock::now();
  Bytes out;
  ASSERT_EQ(unpack(packed, &out), 1);
  auto end = std::chrono::steady_clock::now();
  EXPECT_EQ(out, data);
  using ms = std::chrono::duration<double, std::milli>;
  printf("1 MB RTF: packed to %zu bytes (%d passes) in %.1f ms, unpacked in %.1f ms\n",
         packed.size(), packed[2], ms(mid - start).count(), ms(end - mid).count());
}

TEST(RtfUnpack, HandBuiltBlocks) {
  Bytes out;
  // One pass: escape 0x00, code 0x01 = "ab"; coded "01 01 00 00 63" is "abab", 0x00, "c".
  const Bytes text = {'a', 'b', 'a', 'b', 0x00, 'c'};
  const Bytes one = {0x65, 0x62, 0x01, 0x00, 0x00, 0x0B, 0x00, 0x01, 0x01, 0x61,
                     0x62, 0x5B, 0x01, 0x01, 0x00, 0x00, 0x63, 0xE9, 0x5D};
  ASSERT_EQ(unpack(one, &out), 1);
  EXPECT_EQ(out, text);

  // Two passes: the outer one (escape 'z', code 'Q' = "xx") codes the inner header and data;
  // expanded bytes are not expanded again in the same pass.
  // Inner pass: z 01 x a b [ x x Q -   gives "ababQ-".
  Bytes outer = {'z', 0x01, 'Q', 'x', 'x', '[', 'z', 'z', 0x01,
                 'x', 'a',  'b', '[', 'Q', 'z', 'Q', '-'};
  ASSERT_EQ(unpack(block(2, outer, bytes("ababQ-")), &out), 1);
  EXPECT_EQ(out, bytes("ababQ-"));

  // Two blocks in a row join.
  Bytes two = pack(bytes("first part, "), 0);
  Bytes second = pack(bytes("second part"));
  two.insert(two.end(), second.begin(), second.end());
  ASSERT_EQ(unpack(two, &out), 1);
  EXPECT_EQ(out, bytes("first part, second part"));
}

TEST(RtfUnpack, DamagedBlocksFail) {
  const Bytes text = bytes("{\\rtf1 hello hello hello hello hello hello \\par}");
  const Bytes good = pack(text);
  ASSERT_GT(good[2], 0) << "the sample should take at least one pass";
  struct Case {
    const char* name;
    Bytes buf;
  };
  auto with = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes two = pack(text, 0);  // '[' but nothing follows
  Bytes trailing_short = two;
  trailing_short.insert(trailing_short.end(), {'e', 'b', 0x00});
  const Case cases[] = {
      {"empty buffer", {}},
      {"wrong first signature byte", with(0, 'E')},
      {"wrong second signature byte", with(1, 'B')},
      {"wrong end mark", with(good.size() - 1, '}')},
      {"length beyond the buffer", with(5, uint8_t(good[5] + 1))},
      {"more blocks announced, none follows", two},
      {"next block cut short", trailing_short},
      {"pass count too high", with(2, uint8_t(good[2] + 1))},
      {"no substitutions", block(1, {0x00, 0x00, '[', 'a'}, bytes("a"))},
      {"too many substitutions", block(1, {0x00, 251, '['}, {})},
      {"pass header cut short", block(1, {0x00, 0x02, 0x01, 'a', 'b', 0x02, 'c'}, {})},
      {"missing header end", block(1, {0x00, 0x01, 0x01, 'a', 'b', ']', 0x01}, bytes("ab"))},
      {"escape as last byte", block(1, {0x00, 0x01, 0x01, 'a', 'b', '[', 0x01, 0x00}, bytes("ab"))},
      {"code byte equals escape", block(1, {0x00, 0x01, 0x00, 'a', 'b', '[', 0x00}, bytes("ab"))},
      {"code byte twice",
       block(1, {0x00, 0x02, 0x01, 'a', 'b', 0x01, 'c', 'd', '[', 0x01}, bytes("ab"))},
      {"only the pass count", {'e', 'b', 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out = {9};
    EXPECT_EQ(unpack(c.buf, &out), 0);
    EXPECT_TRUE(out.empty());
  }
}

TEST(RtfUnpack, EveryTruncationFails) {
  const Bytes good = pack(sample_rtf(600));
  ASSERT_GT(good[2], 0);
  for (size_t len = 0; len < good.size(); len++) {
    Bytes cut(good.begin(), good.begin() + long(len));
    Bytes out;
    EXPECT_EQ(unpack(cut, &out), 0) << "length " << len;
  }
}

TEST(RtfUnpack, FlippedBytesNeverCrash) {
  const Bytes good = pack(sample_rtf(600));
  ASSERT_GT(good[2], 0);
  const size_t sum_at = good.size() - 2, mark_at = good.size() - 1;
  for (size_t at = 0; at < good.size(); at++) {
    for (uint8_t mask : {0x01, 0x20, 0x80, 0xFF}) {
      Bytes bad = good;
      bad[at] ^= mask;
      Bytes out;
      const int ok = unpack(bad, &out);
      SCOPED_TRACE(testing::Message() << "byte " << at << " mask " << int(mask));
      // The signature, the checksum and the end mark are always caught. A flip elsewhere can
      // keep the 8-bit sum (a pair used 8 times, changed by 0x20) and pass.
      if (at < 2 || at == mark_at) {
        EXPECT_EQ(ok, 0);
      }
      if (at == sum_at) {
        EXPECT_EQ(ok, RTF_CHECKSUM_MISMATCH);
        EXPECT_EQ(out, sample_rtf(600));  // what decodes is kept
      }
      if (!ok) {
        EXPECT_TRUE(out.empty());
      }
    }
  }
}

TEST(RtfUnpack, RandomBuffersNeverCrash) {
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; round++) {
    Bytes buf = random_bytes(rng() % 64, rng());
    if (buf.size() >= 6) {
      buf[0] = 'e';
      buf[1] = 'b';
      buf[2] = uint8_t(rng() % 4);
      buf[3] = buf[4] = 0;
      buf[5] = uint8_t(buf.size() - 8 + rng() % 3);
    }
    Bytes out;
    if (!unpack(buf, &out)) {
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(RtfUnpack, ExpansionBeyondTheBlockSizeFails) {
  // One pass whose 9 MB of code bytes would expand to 18 MB, more than any block can hold.
  Bytes payload = {0x00, 0x01, 0x01, 'a', 'b', '['};
  payload.insert(payload.end(), 9u << 20, 0x01);
  Bytes out;
  EXPECT_EQ(unpack(block(1, payload, {}), &out), 0);
  EXPECT_TRUE(out.empty());
}

}  // namespace

namespace {

TEST(RtfUnpack, TheTextOfAllBlocksTogetherIsBounded) {
  struct Case {
    const char* name;
    int blocks, passes;
    size_t limit;
    int result;
    size_t size;
  };
  const Case cases[] = {
      {"one block", 1, 10, RTF_UNPACK_MAX, 1, 1024},
      {"chained blocks within the bound", 4, 10, RTF_UNPACK_MAX, 1, 4096},
      {"chained blocks exactly at a bound", 3, 10, 3072, 1, 3072},
      {"chained blocks past a bound", 3, 10, 3071, RTF_TOO_LARGE, 0},
      {"nine blocks of 8 MB each", 9, 23, RTF_UNPACK_MAX, RTF_TOO_LARGE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes packed = store_test::doubling_chain(c.blocks, c.passes);
    Bytes out;
    EXPECT_EQ(rtf_unpack(packed.data(), packed.size(), &out, c.limit), c.result);
    EXPECT_EQ(out.size(), c.size);
  }
}

}  // namespace
