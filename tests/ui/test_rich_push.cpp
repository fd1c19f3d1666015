// A plain text pushed onto a rich note: the RTF takes the new text and keeps every unchanged run's
// formatting, its paragraphs and its tables, and gains no paragraph.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <optional>
#include <QTimer>
#include <atomic>
#include <random>
#include <thread>

#include "frame/log.h"
#include "net/http.h"
#include "net/sync_wire.h"
#include "ui/richtext/rich_object.h"
#include "ui/richtext/rtf.h"
#include "ui/window/rich_push.h"
#include "view_fixture.h"

namespace {

// A paragraph's words with their marks: *bold*, /italic/, _underlined_ (a word whose letters differ
// in format is marked piece by piece).
QString marked_words(const QTextBlock& block) {
  std::vector<std::pair<QChar, QString>> chars;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextCharFormat f = it.fragment().charFormat();
    QString marks;
    if (f.fontWeight() >= QFont::DemiBold) marks += '*';
    if (f.fontItalic()) marks += '/';
    if (f.underlineStyle() != QTextCharFormat::NoUnderline) marks += '_';
    for (QChar c : it.fragment().text()) chars.emplace_back(c, marks);
  }
  QString out;
  for (size_t i = 0; i < chars.size();) {
    if (chars[i].first.isSpace()) {
      out += chars[i++].first;
      continue;
    }
    const QString& marks = chars[i].second;
    QString piece;
    for (; i < chars.size() && !chars[i].first.isSpace() && chars[i].second == marks; ++i) piece += chars[i].first;
    QString closing = marks;
    std::reverse(closing.begin(), closing.end());
    out += marks + piece + closing;
  }
  return out;
}

// The document read from the RTF, one line per paragraph: "[row,column] " in a table cell, "(C) " or
// "(R) " when centred or right-aligned, then its marked words.
std::string markup(const std::string& rtf) {
  QTextDocument doc;
  EXPECT_TRUE(rtf_read(QByteArray::fromStdString(rtf), &doc));
  QStringList lines;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    QString line;
    if (const QTextTable* table = QTextCursor(b).currentTable()) {
      const QTextTableCell cell = table->cellAt(b.position());
      line += QStringLiteral("[%1,%2] ").arg(cell.row()).arg(cell.column());
    }
    const Qt::Alignment align = b.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (align == Qt::AlignHCenter) line += "(C) ";
    if (align == Qt::AlignRight) line += "(R) ";
    lines << line + marked_words(b);
  }
  return lines.join('\n').toStdString();
}

std::string plain_text(const std::string& rtf) {
  QTextDocument doc;
  EXPECT_TRUE(rtf_read(QByteArray::fromStdString(rtf), &doc));
  return doc.toPlainText().toStdString();
}

// A centred bold title, a paragraph with bold and underlined words, a table of two rows with an
// italic and a bold cell, and a right-aligned last line.
const char RTF[] =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}"
    "\\pard\\qc\\b Title\\b0\\par"
    "\\pard Some {\\b bold words} and {\\ul underlined ones}\\par"
    "\\trowd\\cellx2000\\cellx4000\\pard\\intbl {\\i A1}\\cell\\pard\\intbl B1\\cell\\row"
    "\\trowd\\cellx2000\\cellx4000\\pard\\intbl A2\\cell\\pard\\intbl {\\b B2}\\cell\\row"
    "\\pard\\qr last line\\par}";

const char BODY[] = "Title\nSome bold words and underlined ones\nA1\nB1\nA2\nB2\nlast line";

const char MARKUP[] =
    "(C) *Title*\n"
    "Some *bold* *words* and _underlined_ _ones_\n"
    "[0,0] /A1/\n"
    "[0,1] B1\n"
    "[1,0] A2\n"
    "[1,1] *B2*\n"
    "(R) last line";

// The base markup with `from` replaced by `to`.
std::string changed(const std::string& from, const std::string& to) {
  std::string out = MARKUP;
  const size_t at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? out : out.replace(at, from.size(), to);
}

std::string body_with(const std::string& from, const std::string& to) {
  std::string out = BODY;
  return out.replace(out.find(from), from.size(), to);
}

}  // namespace

TEST(RichPush, TheStoredNoteIsAsExpected) {
  EXPECT_EQ(markup(RTF), MARKUP);
  EXPECT_EQ(plain_text(RTF), BODY) << "the body a rich note has: its paragraphs and cells, one line each";
}

TEST(RichPush, UnchangedRunsKeepTheirFormatTablesStayAndNoParagraphIsAdded) {
  struct Case {
    const char* name;
    std::string text, expected;
  } cases[] = {
      {"same text", BODY, MARKUP},
      {"same text with a final line feed", BODY + std::string("\n"), MARKUP},
      {"typed at the start of a formatted paragraph", body_with("Some bold", "Edited in browser. Some bold"),
       changed("Some *bold*", "Edited in browser. Some *bold*")},
      {"typed in the middle", body_with("words and", "words and also"), changed("and _under", "and also _under")},
      {"a bold word replaced", body_with("bold words", "bold phrases"), changed("*words*", "*phrases*")},
      {"typed at the end of underlined words", body_with("ones\n", "ones too\n"), changed("_ones_", "_ones_ _too_")},
      {"words taken out", body_with("bold words and underlined", "bold underlined"),
       changed("*bold* *words* and _underlined_", "*bold* _underlined_")},
      {"CR LF line ends", "Title\r\nSome bold words and underlined ones\r\nA1\r\nB1\r\nA2\r\nB2\r\nlast line CHANGED\r\n",
       changed("last line", "last line CHANGED")},
      {"a cell changed", body_with("B1", "B1 changed"), changed("[0,1] B1", "[0,1] B1 changed")},
      {"a bold cell changed", body_with("B2", "B2!"), changed("*B2*", "*B2!*")},
      {"the line after the table changed", body_with("last line", "last line CHANGED"),
       changed("last line", "last line CHANGED")},
      {"a paragraph added at the start", "Intro\n" + std::string(BODY), "(C) *Intro*\n" + std::string(MARKUP)},
      {"a paragraph added after the title", body_with("Title\n", "Title\nSubtitle\n"),
       changed("(C) *Title*", "(C) *Title*\n(C) *Subtitle*")},
      {"a paragraph added after the table", body_with("B2\n", "B2\nBelow the table\n"),
       changed("(R) last line", "(R) Below the table\n(R) last line")},
      {"a paragraph added at the end", BODY + std::string("\nsigned\n"),
       changed("(R) last line", "(R) last line\n(R) signed")},
      {"a paragraph removed", body_with("Title\n", ""), changed("(C) *Title*\n", "")},
      {"the paragraph before the table removed", body_with("Some bold words and underlined ones\n", ""),
       changed("Some *bold* *words* and _underlined_ _ones_\n", "")},
      {"the paragraph after the table removed", body_with("\nlast line", ""), changed("(R) last line", "(R) ")},
      {"a second paragraph in a cell", body_with("B1\n", "B1\nmore in B1\n"),
       changed("[0,1] B1", "[0,1] B1\n[0,1] more in B1")},
      {"a paragraph changed and one added", body_with("Title\nSome", "Title!\nAdded\nSome"),
       changed("(C) *Title*", "(C) *Title!*\n(C) *Added*")},
  };
  for (const Case& c : cases) {
    const auto rtf = rich_retext(RTF, c.text);
    ASSERT_TRUE(rtf) << c.name;
    EXPECT_EQ(markup(*rtf), c.expected) << c.name;
    // Pushed again, the rebuilt note stays as it is.
    const auto again = rich_retext(*rtf, c.text);
    ASSERT_TRUE(again) << c.name;
    EXPECT_EQ(markup(*again), c.expected) << c.name << ", pushed twice";
  }
  EXPECT_FALSE(rich_retext("not rtf at all", "x")) << "text that is not RTF is refused";
}

// Text that no longer matches a table's cells (a cell's line taken out or joined to another) turns
// that table into paragraphs: every pushed word arrives, in the pushed order, and the words that
// stay keep their formats.
TEST(RichPush, ATableWhoseCellsNoLongerMatchBecomesParagraphs) {
  struct Case {
    const char* name;
    std::string text, expected;
  } cases[] = {
      {"two cells joined", body_with("A1\nB1", "A1 B1"),
       changed("[0,0] /A1/\n[0,1] B1\n[1,0] A2\n[1,1] *B2*", "/A1/ B1\nA2\n*B2*")},
      {"a cell's line taken out", body_with("A2\n", ""), changed("[0,0] /A1/\n[0,1] B1\n[1,0] A2\n[1,1] *B2*", "/A1/\nB1\n*B2*")},
      {"the whole table taken out", body_with("A1\nB1\nA2\nB2\n", ""), changed("[0,0] /A1/\n[0,1] B1\n[1,0] A2\n[1,1] *B2*\n", "")},
  };
  for (const Case& c : cases) {
    const auto rtf = rich_retext(RTF, c.text);
    ASSERT_TRUE(rtf) << c.name;
    EXPECT_EQ(markup(*rtf), c.expected) << c.name;
    EXPECT_EQ(plain_text(*rtf), c.text) << c.name;
  }
}

namespace {

// A blocking HTTP POST from its own thread while the GUI thread's event loop runs the window's
// timers, which serve the web API; the whole reply.
std::string post_while_serving(int port, const std::string& target, const std::string& body) {
  std::atomic<bool> done{false};
  std::string reply;
  std::thread client([&] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      if (send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
      }
    }
    if (fd >= 0) close(fd);
    done = true;
  });
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done) loop.quit();
  });
  check.start(5);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  client.join();
  return reply;
}

class RichPushRoute : public view_test::ViewTest {
 protected:
  static constexpr const char* KEY = "rich-push-key";

  void start_server() {
    tHTTP_OPTIONS options;
    options.url = "http://127.0.0.1:0";
    options.document_root = app.root();
    options.api_key = KEY;
    ASSERT_EQ(http_start(options), 1);
  }

  void TearDown() override {
    win_timers_stop(&win);
    http_stop();
    http_take_push_count();
    http_set_rich_retext_hook(nullptr);
    ViewTest::TearDown();
  }
};

}  // namespace

// The page's edit of the issue: words typed at the start of a formatted paragraph and the line
// after a table changed, pushed to the running window's web server and read back from the file.
TEST_F(RichPushRoute, APushToTheWebServerKeepsTheFormatsAndTheTable) {
  rich_push_install();
  tHTTP_OPTIONS options;
  options.url = "http://127.0.0.1:0";
  options.document_root = app.root();
  options.api_key = KEY;
  ASSERT_EQ(http_start(options), 1);
  tNOTE* note = stored_note("Rich", BODY);
  note->rtf = RTF;
  note->flags |= FLAG_RTF;
  ASSERT_TRUE(note_save(note));
  const int32_t id = note->id;
  win_timers_start(&win);

  std::string pushed = body_with("Some bold", "Edited in browser. Some bold");
  pushed.replace(pushed.find("last line"), 9, "last line CHANGED");
  const std::string reply =
      post_while_serving(http_bound_port(), std::string("/api/push?key=") + KEY,
                         text_format("uniq_id: %llx\ntitle:\nRich\nnote:\n", static_cast<unsigned long long>(note->uniq_id)) + pushed);
  EXPECT_NE(reply.find("200 OK"), std::string::npos) << reply;
  EXPECT_NE(reply.find(text_format("%llx\n", static_cast<unsigned long long>(note->uniq_id))), std::string::npos) << reply;

  win_timers_stop(&win);
  ASSERT_TRUE(reopen_store());
  const tNOTE* stored = note_get(id, LOAD_FULL);
  ASSERT_TRUE(stored && stored->rtf);
  EXPECT_TRUE(stored->flags & FLAG_RTF);
  EXPECT_EQ(stored->body, pushed);
  std::string expected = changed("Some *bold*", "Edited in browser. Some *bold*");
  expected.replace(expected.find("last line"), 9, "last line CHANGED");
  EXPECT_EQ(markup(*stored->rtf), expected);
}

namespace {

// The text runs of a document, each with its colours: "text|foreground|background" (a colour a run
// does not set is empty).
std::vector<std::string> coloured_runs(const QTextDocument& doc) {
  std::vector<std::string> runs;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      const auto name = [](const QBrush& brush) { return brush.style() == Qt::NoBrush ? std::string() : brush.color().name().toStdString(); };
      runs.push_back(it.fragment().text().toStdString() + "|" + name(f.foreground()) + "|" + name(f.background()));
    }
  return runs;
}

// The cells of the document's first table, row by row.
std::vector<std::string> table_cells(const QTextDocument& doc) {
  std::vector<std::string> cells;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const QTextTable* table = QTextCursor(b).currentTable();
    if (!table) continue;
    for (int r = 0; r < table->rows(); ++r)
      for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCell cell = table->cellAt(r, c);
        QTextCursor text(cell.firstCursorPosition());
        text.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        cells.push_back(text.selectedText().toStdString());
      }
    break;
  }
  return cells;
}

std::optional<tRICH_FILE> embedded_file(const QTextDocument& doc) {
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().objectType() == RICH_OBJECT)
        return rich_package_file(it.fragment().charFormat().property(RICH_OBJDATA).toByteArray());
  return std::nullopt;
}

}  // namespace

// A note made in the window's editor with a red heading, a highlighted paragraph, a table and an
// embedded file; the web page sends its text back with one word changed. The stored note has the
// new word and keeps the table, the colours and the file.
TEST_F(RichPushRoute, APageEditOfOneWordKeepsTheTableTheColoursAndTheFile) {
  rich_push_install();
  start_server();
  tNOTE* note = stored_note("Made in the window", "");
  const int32_t id = note->id;
  win_timers_start(&win);
  win_editobj(&win, note);
  QTextCursor cursor(editor()->document());
  QTextCharFormat red, highlighted, plain;
  red.setForeground(QColor("#c00000"));
  highlighted.setBackground(QColor("#ffff00"));
  cursor.insertText("Red heading", red);
  cursor.insertBlock(QTextBlockFormat(), plain);
  cursor.insertText("Some words to change", highlighted);
  cursor.insertBlock(QTextBlockFormat(), plain);
  QTextTable* table = cursor.insertTable(2, 2);
  const char* cells[] = {"A1", "B1", "A2", "B2"};
  for (int i = 0; i < 4; ++i) table->cellAt(i / 2, i % 2).firstCursorPosition().insertText(cells[i], plain);
  cursor.movePosition(QTextCursor::End);
  cursor.insertText("after the table", plain);
  const QByteArray file("\x00\x01 payload\r\n", 11);
  rich_insert_file(editor()->document(), "data.bin", file);
  ASSERT_EQ(item_note_save(&win), 1);
  QTextDocument before;
  ASSERT_TRUE(rtf_read(QByteArray::fromStdString(*note->rtf), &before));

  // What the page shows is the note's text; it sends the text back with one word changed.
  std::string page = note->body;
  ASSERT_NE(page.find("to change"), std::string::npos) << page;
  page.replace(page.find("to change"), 9, "to keep");
  const std::string reply = post_while_serving(http_bound_port(), std::string("/api/push?key=") + KEY,
      text_format("uniq_id: %llx\ntitle:\nMade in the window\nnote:\n", static_cast<unsigned long long>(note->uniq_id)) + page);
  EXPECT_NE(reply.find("200 OK"), std::string::npos) << reply;

  win_timers_stop(&win);
  ASSERT_TRUE(reopen_store());
  const tNOTE* stored = note_get(id, LOAD_FULL);
  ASSERT_TRUE(stored && stored->rtf && (stored->flags & FLAG_RTF));
  EXPECT_EQ(stored->body, page);
  QTextDocument after;
  ASSERT_TRUE(rtf_read(QByteArray::fromStdString(*stored->rtf), &after));
  std::vector<std::string> expected = coloured_runs(before);
  for (std::string& run : expected)
    if (run.rfind("Some words to change|", 0) == 0) run.replace(14, 6, "keep");
  EXPECT_EQ(coloured_runs(after), expected);
  EXPECT_EQ(table_cells(after), std::vector<std::string>(std::begin(cells), std::end(cells)));
  const std::optional<tRICH_FILE> kept = embedded_file(after);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->label, "data.bin");
  EXPECT_EQ(kept->bytes, file);
}

// Random edits of the text of a note with tables at its start and end, one nested in a cell and
// one with cells spanning columns: the stored text is always the pushed one, and nothing breaks.
TEST(RichPush, AnyPushedTextIsTheTextStored) {
  const std::string rtf =
      "{\\rtf1\\ansi"
      "\\trowd\\cellx2000\\cellx4000\\pard\\intbl top {\\b left}\\cell\\pard\\intbl top right\\cell\\row"
      "\\pard\\qc between {\\ul the} tables\\par"
      "\\trowd\\cellx3000\\cellx6000\\pard\\intbl\\itap1 outer\\par"
      "\\pard\\intbl\\itap2 in1\\nestcell in2\\nestcell{\\*\\nesttableprops\\trowd\\cellx1500\\cellx2250\\nestrow}"
      "\\pard\\intbl\\itap1\\cell right\\cell\\row"
      "\\trowd\\clmgf\\cellx3000\\clmrg\\cellx6000\\cellx9000\\pard\\intbl wide\\cell\\cell\\pard\\intbl narrow\\cell\\row"
      "\\pard {\\i end} line\\par"
      "\\trowd\\cellx2000\\pard\\intbl last {\\b cell}\\cell\\row}";
  QTextDocument doc;
  ASSERT_TRUE(rtf_read(QByteArray::fromStdString(rtf), &doc));
  const QString base = doc.toPlainText();
  const QStringList pieces{"x", " ", "\n", "new words", "left", "in2", "\n\n", "tables"};
  std::mt19937 random(34);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto trimmed = [](QString s) {
    while (s.endsWith('\n')) s.chop(1);
    return s;
  };
  for (int round = 0; round < 120; ++round) {
    QString text = base;
    for (int edits = 1 + pick(3); edits > 0; --edits) {
      const int at = pick(static_cast<int>(text.size()) + 1);
      if (pick(2)) text.remove(at, pick(12));
      else text.insert(at, pieces[pick(static_cast<int>(pieces.size()))]);
    }
    const auto out = rich_retext(rtf, text.toStdString());
    ASSERT_TRUE(out) << round;
    EXPECT_EQ(trimmed(QString::fromStdString(plain_text(*out))), trimmed(text)) << round;
  }
}
