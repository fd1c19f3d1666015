// Writes the seed corpora of the fuzz targets: fuzz_make_seeds <tests/data/fuzz>. Each seed is a
// small, well-formed input of the kind the program reads, made with the program's own writers
// where it has them, so the fuzzers start from inputs that reach deep into each reader.
#include <zip.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "content/dlc.h"
#include "content/tmpl_grid.h"
#include "fuzz_support.h"
#include "store/base.h"
#include "store/db.h"
#include "store/note.h"
#include "store/rtf.h"
#include "store/db_wal.h"
#include "store/store.h"
#include "store/todo.h"

namespace fs = std::filesystem;

namespace {

// Set by main() before the first seed is written; seed() makes one subfolder in it per fuzz
// target.
std::string out_dir;

// Replaces a seed of the same name, so a second run refreshes the corpus; files under other names
// stay.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(out_dir + "/" + target);
  qh_fuzz::write_file(out_dir + "/" + target + "/" + name, reinterpret_cast<const uint8_t*>(bytes.data()),
                      bytes.size());
}

// A file that cannot be opened gives an empty string, not a failure.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* const RTF_TEXT =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}{\\colortbl;\\red255\\green0\\blue0;}"
    "\\f0\\pard Hello {\\b bold} and {\\cf1 red} text, hello again, hello again.\\par}";

// Takes three snapshots of one database as it grows: newly created, then closed with a note and a
// to-do in it, then still open with its log. Each stage builds on the file the one before left, so
// the order matters.
void database_seeds() {
  std::string path = qh_fuzz::setup() + "/seed.qv3";
  fs::remove(path);
  store_init();
  if (db_open(path) != 1) qh_fuzz::fail("cannot create a database");
  db_close();
  seed("fuzz_db", "new_file.qv3", read_file(path));

  if (db_open(path) != 1) qh_fuzz::fail("cannot reopen the database");
  tNOTE* note = note_create();
  note->title = "Rich";
  note->body = "Hello bold and red text";
  note->rtf = RTF_TEXT;
  note_save(note);
  tTODO* todo = todo_create();
  todo->title = "Call back";
  todo_save(todo);
  db_close();
  base_caches_clear();
  seed("fuzz_db", "note_todo.qv3", read_file(path));

  // A database with its log, as a crash leaves them: taken while the database is open.
  if (db_open(path) != 1) qh_fuzz::fail("cannot reopen the database");
  for (int i = 0; i < 3; i++) {
    tNOTE* more = note_create();
    more->title = "Logged " + std::to_string(i);
    more->body = std::string(1500, static_cast<char>('a' + i));
    note_save(more);
  }
  note->body = "Edited in the log";
  note_save(note);
  const std::string db = read_file(path), log = read_file(db_wal_path(path));
  db_close();
  base_caches_clear();
  std::string pair(4, '\0');
  // The length prefix by which fuzz_wal splits its input, lowest byte first: a database of 4096
  // bytes (0x1000) gives 00 10 00 00.
  for (int i = 0; i < 4; i++) pair[static_cast<size_t>(i)] = static_cast<char>(db.size() >> (8 * i));
  // The log's zeros ahead of its end are left out: the fuzzer need not carry them.
  size_t used = log.size();
  while (used > 0 && log[used - 1] == 0) used--;
  seed("fuzz_wal", "db_and_log", pair + db + log.substr(0, used));
}

// fuzz_rtf unpacks its input as it stands, so its seeds must already be in packed form.
std::string packed(const std::string& text) {
  std::vector<uint8_t> out;
  rtf_pack(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &out, 1);
  return std::string(out.begin(), out.end());
}

void rtf_seeds() {
  seed("fuzz_rtf", "rtf_document", packed(RTF_TEXT));
  seed("fuzz_rtf", "repeats", packed(std::string(300, 'a') + "abcabcabcabc" + std::string(40, 'z')));
  // The 256 byte values in order, twice over: 512 bytes of text in which no value is missing.
  seed("fuzz_rtf", "all_bytes", packed([] {
         std::string all;
         for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
         return all + all;
       }()));
  // The last byte of a packed block says whether another follows. Only the first block's is
  // changed; the second keeps its own ending, which closes the chain.
  std::string more = packed("first part, first part ");
  more[more.size() - 1] = '[';  // a chain: this block says another follows
  seed("fuzz_rtf", "chained", more + packed("second part, second part"));
}

// Serves as a layout seed as it stands and, rewritten line by line, as the hand-written template.
// It must end in a line feed, because the loop in template_seeds() relies on that.
const std::string TEMPLATE_LAYOUT =
    "1=scrollbox[size=100x100](\n2=vbox[MARGIN=5x5, MINSIZE=100x100](\n3=hbox[GAP=5](\n"
    "name=text[SIZE=165x12](null),\n"
    "10=label[SIZE=60x12, WORDWRAP=YES, FONT=\"Times, Bold 12\", ALIGNMENT=ARIGHT](\"Due \\\"x\\\"\\tnow\")\n),\n"
    "20=hbox[GAP=5](\n$tasks=matrixex[MINSIZE=700x150, NUMLIN=4, NUMCOL=2, 0:1=\"Task\", WIDTH1=100, 0:2=\"Who\", "
    "WIDTH2=50]()\n)))\n";

void layout_seeds(const std::string& source_dir) {
  seed("fuzz_layout", "template", TEMPLATE_LAYOUT);
  seed("fuzz_layout", "dialog", read_file(source_dir + "/resources/window_categories.led"));
  // Four levels deep (a, d, e, f) and all on one line, unlike the template above.
  seed("fuzz_layout", "nested", "a=vbox[GAP=5](b=label[SIZE=25x12](\"X\"), c=text[SIZE=40x12](null), "
                                "d=hbox[](e=vbox[](f=label[](\"deep\"))))");
}

void ini_seeds(const std::string& source_dir) {
  seed("fuzz_ini", "description", read_file(source_dir + "/resources/dlc/core/core.ini"));
  // Many forms in one text: both comment signs, both kinds of quote, a value continued over lines,
  // a section name with a leading dot, loose spacing, escaped quotes, and a last header without
  // its closing bracket.
  seed("fuzz_ini", "forms",
       "; comment\n# comment\n[dlc]\nkey = \"quoted ; not a comment\"\nname='single' # trailing\n"
       "long = one \\\n  two \\\n  three\n[.sub]\nspaced   key  =  a   b\nescaped=\\\"x\\\"\n"
       "[tmpl]\nWeekly Plan=weekly_plan.ini\n[broken\n");
}

// Three sources of templates: one from the program's resources, one with spaces around the equals
// signs as a person might type it, and one from the program's own writer.
void template_seeds(const std::string& source_dir) {
  seed("fuzz_template", "meeting_notes.ini", read_file(source_dir + "/resources/dlc/user/meeting_notes.ini"));
  seed("fuzz_template", "hand_written.ini", "[info]\nid = 0123456789abcdef\n[tmpl]\n" + [] {
         std::string lines;
         size_t start = 0;
         // Without a final line feed nl would be npos, start would wrap round to 0 and the loop
         // would never end.
         while (start < TEMPLATE_LAYOUT.size()) {
           size_t nl = TEMPLATE_LAYOUT.find('\n', start);
           std::string line = TEMPLATE_LAYOUT.substr(start, nl - start);
           size_t eq = line.find('=');
           lines += line.substr(0, eq) + " = " + line.substr(eq + 1) + "\n";
           start = nl + 1;
         }
         return lines;
       }());
  tTEMPLATE_GRID grid;
  // Rows that differ in what they leave empty, among them one without a name or type and one with
  // a custom size, go through the same tmpl_grid_text() that fuzz_template calls.
  grid.rows = {{"", "label", "heading", "large", "Weekly plan", ""},
               {"who", "text", "", "medium", "", ""},
               {"notes", "multiline", "", "custom:300,80", "", ""},
               {"", "", "", "", "a comment line", ""},
               {"tasks", "matrixex", "", "medium", "Task,200;Done,40", ""}};
  std::optional<std::string> text = tmpl_grid_text(grid);
  if (!text) qh_fuzz::fail("the template writer refused the seed grid");
  seed("fuzz_template", "written.ini", *text);
}

// Each seed is a format, a line feed and a text, which fuzz_date splits at the first line feed.
void date_seeds() {
  seed("fuzz_date", "ymd_hi", "Y/m/d H:i\n2021/08/25 13:23");
  // In Berlin winter time, one hour ahead of UTC, this is 03:14:07 UTC, or 2147483647 seconds
  // since 1970: the last second a signed 32-bit count can hold.
  seed("fuzz_date", "ymd_his", "Y/m/d H:i:s\n2038/01/19 04:14:07");
  seed("fuzz_date", "twelve_hour", "g:i A\n1:23 PM");
  seed("fuzz_date", "short_year", "d.m.y H:i\n25.08.21 13:23");
  // The format itself holds a single backslash, which makes the T a literal letter, as in the
  // text.
  seed("fuzz_date", "escaped", "Y\\TH\n2021T13");
  // This time does not exist in Berlin, the zone setup() fixes: that night the clocks went from
  // 02:00 straight to 03:00.
  seed("fuzz_date", "dst_gap", "Y-m-d H:i\n2021-03-28 02:30");
}

// QImage works without an application object, and main() creates none.
std::string png(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(qRgba(20, 120, 200, 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

struct Entry {
  std::string name, data;
};

// A zip archive in memory; every entry encrypted with `method` and the password (none: plain).
std::string zip_bytes(const std::vector<Entry>& entries, zip_uint16_t method) {
  // The calls share this one path, so the old archive is removed first and no entry of it can
  // carry over.
  std::string path = qh_fuzz::setup() + "/seed.zip";
  fs::remove(path);
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) qh_fuzz::fail("cannot create a zip archive");
  std::string password = dlc_password();
  for (const Entry& e : entries) {
    // The last argument, 0, leaves the buffer with the caller. libzip reads it only in
    // zip_close(), so entries must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    // Once added, the source belongs to the archive, so it is not freed here.
    zip_int64_t idx = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) qh_fuzz::fail("cannot add a zip entry");
    if (method != ZIP_EM_NONE &&
        zip_file_set_encryption(za, static_cast<zip_uint64_t>(idx), method, password.c_str()) != 0) {
      qh_fuzz::fail("cannot encrypt a zip entry");
    }
  }
  // The archive is written to disk only here, so the file can be read back only after this
  // succeeds.
  if (zip_close(za) != 0) qh_fuzz::fail("cannot write the zip archive");
  return read_file(path);
}

void package_seeds() {
  // The description's [tmpl] section refers to plan.ini, so that name must match the last entry's.
  std::vector<Entry> entries = {
      {"pack.ini", "[dlc]\nuniq=PACK\nkey=pack\nname=Pack\ntype=4\nthme=7\n[tmpl]\nPlan=plan.ini\n[covr]\nC=Cover\n"},
      {"pack.scr", "int main() { return 0; }\n"},
      {"STAR0001.png", png(6, 6)},
      {"plan.ini", "[info]\nid=p1\n[tmpl]\n1=vbox[](who=text[SIZE=40x12](null), 10=label[](\"Who\"))\n"},
  };
  seed("fuzz_package", "plain.dlc", zip_bytes(entries, ZIP_EM_NONE));
  seed("fuzz_package", "aes.dlc", zip_bytes(entries, ZIP_EM_AES_128));
  // Only the description and the template it names; the script and the picture are left out.
  seed("fuzz_package", "pkware.dlc", zip_bytes({entries[0], entries[3]}, ZIP_EM_TRAD_PKWARE));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <tests/data/fuzz>\n", argv[0]);
    return 2;
  }
  out_dir = argv[1];
  // Three steps up from the seed folder: /src/tests/data/fuzz gives /src. The path is made
  // absolute first, since a short relative one would run out of parents. A trailing slash would
  // use up one of the steps.
  std::string source_dir = fs::absolute(out_dir).parent_path().parent_path().parent_path().string();
  database_seeds();
  rtf_seeds();
  layout_seeds(source_dir);
  ini_seeds(source_dir);
  template_seeds(source_dir);
  date_seeds();
  package_seeds();
  // Goes to standard error because setup() has sent standard output to /dev/null.
  fprintf(stderr, "seeds written to %s\n", out_dir.c_str());
  return 0;
}
