/*
 * Checks the text that a note made from a template keeps in its body, both written and parsed
 * back. Values are stored as quoted text with escapes, so line breaks, quotes and control bytes
 * fit on one line of the [data] section. Parsing fills the template names and two parallel lists
 * of keys and values in the record. A later save can take that record and bring its values up to
 * date while it writes the text.
 */
#include <gtest/gtest.h>

#include <map>

#include "content/dlc_file.h"
#include "content/tmpl_note.h"
#include "store/base.h"

namespace {

TEST(TmplNote, ReprMatchesTheQuotedForm) {
  EXPECT_EQ(tmpl_repr(""), "\"\"");
  EXPECT_EQ(tmpl_repr("a\"b\\c\n\r\t\a\b"), "\"a\\\"b\\\\c\\n\\r\\t\\a\\b\"");
  // Bytes from 0x80 up are escaped one by one, so a UTF-8 letter of two bytes becomes two \x
  // escapes.
  EXPECT_EQ(tmpl_repr("Caf\xc3\xa9"), "\"Caf\\xc3\\xa9\"");
  // The length 4 keeps the zero byte in the string. The tilde, 0x7e, is the last character written
  // as it is; 0x7f is escaped.
  EXPECT_EQ(tmpl_repr(std::string("\x01\x7f\0~", 4)), "\"\\x01\\x7f\\x00~\"");
  EXPECT_EQ(tmpl_unrepr("plain \\x41"), "plain \\x41");  // not quoted: unchanged
  // \x41 is the letter A, and an unknown escape such as \X just loses its backslash.
  EXPECT_EQ(tmpl_unrepr("\"A\\x41\\X\""), "AAX");
}

TEST(TmplNote, FullFormRoundTripsEveryValue) {
  std::string big;
  for (int r = 0; r < 400; ++r) big += "row " + std::to_string(r) + "\tcell; #x\t\"q\"\n";
  const std::map<std::string, std::string> values = {
      {"name", "Caf\xc3\xa9 \\ \"quoted\" ; # = [x]"},
      {"lines", "one\ntwo\r\n\tthree"},
      {"spaces", "  lead and trail  "},
      {"ctrl", std::string("\x01\x7f\a\b", 4)},
      {"empty", ""},
      {"$tasks", big},
  };
  tTEMPLATE tmpl;
  tmpl.id = "a1";
  // The keys 1, 2 and 10 are layout boxes, not fields. values.at throws for a key it does not
  // have, so the test also shows that no value is asked for them.
  tmpl.field_keys = {"1", "2", "name", "lines", "10", "spaces", "ctrl", "empty", "$tasks"};
  tBASE rec;
  rec.body = tmpl_note_full("user", "My Form.ini", tmpl, [&](const std::string& k) { return values.at(k); }, nullptr);
  EXPECT_EQ(rec.body.rfind("[note]\ndlc=\"user\"\ntmpl=\"My Form.ini\"\nuniq=\"a1\"\n\n\n[data]\na1.name=", 0), 0u);
  EXPECT_EQ(rec.body.find("a1.10"), std::string::npos);
  ASSERT_EQ(tmpl_note_parse(&rec), 0);
  EXPECT_EQ(rec.tmpl_dlc, "user");
  EXPECT_EQ(rec.tmpl_name, "My Form.ini");
  ASSERT_EQ(rec.data_keys.size(), values.size());
  for (size_t i = 0; i < rec.data_keys.size(); ++i) {
    // Every key starts with the template id and a dot, "a1." here, which is three characters.
    std::string key = rec.data_keys[i].substr(3);
    EXPECT_EQ(rec.data_keys[i].substr(0, 3), "a1.");
    EXPECT_EQ(rec.data_values[i], values.at(key)) << key;
  }
  // A second save writes the same text and updates values in place.
  rec.data_values[0] = "stale";
  // Passing the record makes the call update data_values as well, so the stale first value is
  // replaced.
  std::string again =
      tmpl_note_full("user", "My Form.ini", tmpl, [&](const std::string& k) { return values.at(k); }, &rec);
  EXPECT_EQ(again, rec.body);
  EXPECT_EQ(rec.data_values[0], values.at("name"));
}

TEST(TmplNote, ShortFormAndTemplateWithoutId) {
  tBASE rec;
  rec.body = tmpl_note_short("user", "plan.ini");
  EXPECT_EQ(rec.body, "[note]\ndlc=user\ntmpl=plan.ini\n");
  ASSERT_EQ(tmpl_note_parse(&rec), 0);
  EXPECT_EQ(rec.tmpl_dlc, "user");
  EXPECT_EQ(rec.tmpl_name, "plan.ini");
  EXPECT_TRUE(rec.data_keys.empty());

  tTEMPLATE tmpl;
  tmpl.field_keys = {"who"};
  std::string text = tmpl_note_full("k", "f", tmpl, [](const std::string&) { return "x"; }, nullptr);
  // Without an id there is no uniq line, and the keys start with the bare dot.
  EXPECT_EQ(text.find("uniq="), std::string::npos);
  EXPECT_NE(text.find("\n.who=\"x\"\n"), std::string::npos);
}

TEST(TmplNote, SectionAndKeyMatching) {
  tBASE rec;
  // The key tmplate is accepted for the template name. early, in the [data] before [note], is not
  // among the results, and neither is z from the section after. An unquoted value keeps its
  // backslash and n as two characters.
  rec.body =
      "[data]\nearly=1\n[note]\ndlcx=wrong\ndlc=right\ntmplate=\"t.ini\"\nuniq=\"id\"\n[data]\nk.a=\"v\"\n"
      "k.b=unquoted \\n\n[other]\nz=1\n";
  ASSERT_EQ(tmpl_note_parse(&rec), 0);
  EXPECT_EQ(rec.tmpl_dlc, "right");
  EXPECT_EQ(rec.tmpl_name, "t.ini");
  EXPECT_EQ(rec.data_keys, (std::vector<std::string>{"k.a", "k.b"}));
  EXPECT_EQ(rec.data_values, (std::vector<std::string>{"v", "unquoted \\n"}));

  // A body without a [note] section still gives its data.
  tBASE only_data;
  only_data.body = "[data]\nx.y=\"1\"\n";
  ASSERT_EQ(tmpl_note_parse(&only_data), 0);
  EXPECT_EQ(only_data.data_keys, std::vector<std::string>{"x.y"});
}

}  // namespace
