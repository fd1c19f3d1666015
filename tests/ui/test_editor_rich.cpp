// Rich text in the editor pane: notes open with their formatting and are saved as RTF, the
// formatting keys, paste, embedded files, and RTF export and import, read back from the file.
#include <QFile>
#include <QMimeData>
#include <QTextBlock>
#include <QTextList>
#include <QToolTip>
#include <filesystem>

#include "rtf_doc_dump.h"
#include "ui/richtext/rich_edit.h"
#include "ui/richtext/rich_object.h"
#include "ui/richtext/rtf.h"
#include "ui/window/richcmds.h"
#include "view_fixture.h"

using view_test::ViewTest;

namespace {

const char* const BOLD_NOTE = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 {\\b Bold} and plain}";

// The RTF text as the document the reader makes of it.
QString dump_of(const std::string& rtf) {
  QTextDocument doc;
  EXPECT_TRUE(rtf_read(QByteArray::fromStdString(rtf), &doc)) << rtf;
  return rtf_dump(doc);
}

// The formats of the character at pos of the document.
QTextCharFormat char_at(QTextDocument* doc, int pos) {
  QTextCursor c(doc);
  c.setPosition(pos + 1);
  return c.charFormat();
}

// The first embedded object of an RTF text, as the reader finds it.
std::optional<tRICH_FILE> embedded_file(const std::string& rtf) {
  QTextDocument doc;
  rtf_read(QByteArray::fromStdString(rtf), &doc);
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().objectType() == RICH_OBJECT)
        return rich_package_file(it.fragment().charFormat().property(RICH_OBJDATA).toByteArray());
  return std::nullopt;
}

QByteArray file_bytes(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A key press as the keyboard sends it to the widget.
void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers mods) {
  QKeyEvent event(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(widget, &event);
}

// Scripted file dialogs: each answer in turn, nullopt (cancel) when none is left.
struct Chooser {
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> titles;
  explicit Chooser(std::deque<std::optional<std::string>> a) : answers(std::move(a)) {
    sys_hooks().choose_file = [this](const std::string& title, const std::string&, bool) {
      titles.push_back(title);
      if (answers.empty()) return std::optional<std::string>();
      std::optional<std::string> next = answers.front();
      answers.pop_front();
      return next;
    };
  }
};

}  // namespace

class RichEditorTest : public ViewTest {
 protected:
  // Cases hand embedded files to an opener of their own; the next case gets the desktop's again.
  std::function<bool(const std::string&)> saved_opener = win_desktop_opener();
  void TearDown() override {
    win_desktop_opener() = saved_opener;
    ViewTest::TearDown();
  }

  RichEdit* rich() const { return dynamic_cast<RichEdit*>(win.multitext); }

  tNOTE* rich_note(const std::string& title, const std::string& body, const std::string& rtf) {
    tNOTE* note = stored_note(title, body);
    note->rtf = rtf;
    note->flags |= FLAG_RTF;
    note_save(note);
    return note;
  }

  tNOTE* reread(int32_t id) {
    EXPECT_TRUE(reopen_store());
    return note_get(id, LOAD_FULL);
  }

  std::string status_text() const { return win.statusbar->text; }
};

TEST_F(RichEditorTest, RichNoteOpensEditableWithItsFormattingAndKeepsItThroughSaveAndReopen) {
  ASSERT_NE(rich(), nullptr);  // the layout's formatted text is the rich editor
  tNOTE* note = rich_note("Rich", "Bold and plain", BOLD_NOTE);
  const int32_t id = note->id;
  ASSERT_TRUE(win_editobj(&win, note));
  EXPECT_FALSE(editor()->isReadOnly());
  EXPECT_EQ(editor()->toPlainText().toStdString(), "Bold and plain");
  EXPECT_GE(char_at(editor()->document(), 0).fontWeight(), QFont::DemiBold);
  EXPECT_LT(char_at(editor()->document(), 6).fontWeight(), QFont::DemiBold);
  EXPECT_EQ(item_note_save(&win), 0);  // opening alone changes nothing

  editor()->moveCursor(QTextCursor::End);
  type(editor(), "!");
  EXPECT_EQ(item_note_save(&win), 1);
  tNOTE* again = reread(id);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->rtf);
  EXPECT_EQ(again->body, "Bold and plain!");
  ASSERT_TRUE(win_editobj(&win, again));
  EXPECT_EQ(editor()->toPlainText().toStdString(), "Bold and plain!");
  EXPECT_GE(char_at(editor()->document(), 0).fontWeight(), QFont::DemiBold);
  // The writer's output is a fixed point: saving again after an edit gives the text it read.
  editor()->moveCursor(QTextCursor::End);
  type(editor(), "?");
  editor()->textCursor().deletePreviousChar();
  const std::string before = *again->rtf;
  EXPECT_EQ(item_note_save(&win), 1);
  EXPECT_EQ(*again->rtf, before);
}

TEST_F(RichEditorTest, PlainNoteBecomesRichAtItsFirstSaveEvenUnchanged) {
  tNOTE* note = stored_note("Plain", "just text");
  const int32_t id = note->id;
  win_editobj(&win, note);
  EXPECT_EQ(item_note_save(&win), 1);
  EXPECT_EQ(item_note_save(&win), 0);
  tNOTE* again = reread(id);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->flags & FLAG_RTF);
  ASSERT_TRUE(again->rtf);
  QTextDocument doc;
  ASSERT_TRUE(rtf_read(QByteArray::fromStdString(*again->rtf), &doc));
  EXPECT_EQ(doc.toPlainText().toStdString(), "just text");
  EXPECT_EQ(again->body, "just text");
}

// Each formatting key on the selected text alone is a change that is saved.
TEST_F(RichEditorTest, FormattingKeysChangeTheSelectionAndAFormattingChangeAloneIsSaved) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool (*holds)(QTextDocument*);
    const char* what;
  } cases[] = {
      {Qt::Key_B, Qt::ControlModifier, [](QTextDocument* d) { return char_at(d, 8).fontWeight() >= QFont::DemiBold; }, "bold"},
      {Qt::Key_U, Qt::ControlModifier, [](QTextDocument* d) { return char_at(d, 8).fontUnderline(); }, "underline"},
      {Qt::Key_E, Qt::ControlModifier, [](QTextDocument* d) { return bool(d->begin().blockFormat().alignment() & Qt::AlignHCenter); }, "centre"},
      {Qt::Key_R, Qt::ControlModifier, [](QTextDocument* d) { return bool(d->begin().blockFormat().alignment() & Qt::AlignRight); }, "right"},
      {Qt::Key_J, Qt::ControlModifier, [](QTextDocument* d) { return bool(d->begin().blockFormat().alignment() & Qt::AlignJustify); }, "justify"},
      {Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier, [](QTextDocument* d) { return d->begin().textList() != nullptr; }, "bullets"},
  };
  for (const Case& c : cases) {
    tNOTE* note = rich_note(c.what, "Bold and plain", BOLD_NOTE);
    const int32_t id = note->id;
    win_editobj(&win, note);
    editor()->selectAll();
    press(editor(), c.key, c.mods);
    EXPECT_TRUE(c.holds(editor()->document())) << c.what;
    EXPECT_EQ(item_note_save(&win), 1) << c.what;
    tNOTE* again = reread(id);
    ASSERT_NE(again, nullptr);
    QTextDocument doc;
    rtf_read(QByteArray::fromStdString(*again->rtf), &doc);
    EXPECT_TRUE(c.holds(&doc)) << c.what;
    EXPECT_EQ(again->body, "Bold and plain") << c.what;
  }
  // A heading in a list level without numbers shows nothing of it: Ctrl+Shift+L gives it bullets.
  win_editobj(&win, rich_note("outline", "Heading", "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc255}\\listid1}}"
                                                   "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard\\ls1 Heading}"));
  ASSERT_TRUE(editor()->document()->begin().textList());
  press(editor(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(editor()->document()->begin().textList());
  EXPECT_EQ(editor()->document()->begin().textList()->format().style(), QTextListFormat::ListDisc);
  // Ctrl+L puts a centred paragraph back on the left.
  win_editobj(&win, rich_note("left", "x", "{\\rtf1\\pard\\qc x}"));
  press(editor(), Qt::Key_L, Qt::ControlModifier);
  EXPECT_FALSE(editor()->document()->begin().blockFormat().alignment() & Qt::AlignHCenter);
}

TEST_F(RichEditorTest, ItemFlaggedRichWithoutReadableRtfShowsItsPlainBodyNotThePreviousText) {
  for (std::optional<std::string> rtf : {std::optional<std::string>(), std::optional<std::string>("not rtf")}) {
    win_editobj(&win, rich_note("Secret", "secret text", BOLD_NOTE));
    tNOTE* empty = stored_note("Empty", "its own body");
    empty->flags |= FLAG_RTF;
    empty->rtf = rtf;
    win_editobj(&win, empty);
    EXPECT_EQ(editor()->toPlainText().toStdString(), "its own body");
    EXPECT_LT(editor()->currentCharFormat().fontWeight(), QFont::DemiBold);  // nothing carried over
    EXPECT_EQ(item_note_save(&win), 0);  // and nothing was taken into the item
    EXPECT_EQ(empty->rtf, rtf);
    EXPECT_EQ(empty->body, "its own body");
  }
}

TEST_F(RichEditorTest, RtfThatCannotBeStoredLeavesTheNotesTextAsItWas) {
  tNOTE* note = rich_note("Big", "Bold and plain", BOLD_NOTE);
  win_editobj(&win, note);
  // Hex digits of a file this size make RTF larger than the store reads back.
  rich_insert_file(editor()->document(), "big.bin", QByteArray(static_cast<qsizetype>(RTF_MAX_DATA / 2 + 1024), 'x'));
  EXPECT_EQ(item_note_save(&win), 0);
  EXPECT_EQ(*note->rtf, BOLD_NOTE);
  EXPECT_EQ(note->body, "Bold and plain");
  EXPECT_NE(status_text().find("too large"), std::string::npos);
  EXPECT_TRUE(editor()->document()->isModified());  // the text stays in the editor
}

TEST_F(RichEditorTest, InsertingWithoutAnOpenItemOrIntoATemplatedNoteDoesNothingAndSaysWhy) {
  const std::string file = app.path("a.txt");
  qh_test::write_all(file, "abc");
  Chooser chooser({file, file});
  win_insert_file(&win);
  EXPECT_NE(status_text().find("Open a note first"), std::string::npos);

  tNOTE* templated = stored_note("Form", "[note]\n");
  templated->flags |= FLAG_TEMPLATED;
  templated->tmpl_name = "form.led";
  win_editobj(&win, templated);
  const QString before = editor()->toPlainText();
  win_insert_file(&win);
  EXPECT_NE(status_text().find("templated"), std::string::npos);
  EXPECT_EQ(editor()->toPlainText(), before);
  EXPECT_TRUE(chooser.titles.empty());  // no dialog was even shown
}

TEST_F(RichEditorTest, InsertedFileKeepsItsBytesThroughSaveAndReopenAndIsOnlySavedOrOpenedOnRequest) {
  const QByteArray bytes("%PDF-1.4\n\x00\x01\xff payload\r\n", 22);
  const std::string file = app.path("Grüße.pdf");
  qh_test::write_all(file, bytes.toStdString());
  tNOTE* note = stored_note("Host", "");
  const int32_t id = note->id;
  win_editobj(&win, note);
  Chooser chooser({file});
  win_insert_file(&win);
  ASSERT_EQ(chooser.titles, std::vector<std::string>{"Insert into note"});
  QTextDocument* doc = editor()->document();
  ASSERT_EQ(doc->blockCount(), 2);  // a line break first, the object after it
  EXPECT_EQ(doc->begin().text(), "");
  EXPECT_EQ(item_note_save(&win), 1);

  tNOTE* again = reread(id);
  ASSERT_NE(again, nullptr);
  const std::optional<tRICH_FILE> stored = embedded_file(*again->rtf);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->label, QString::fromUtf8("Grüße.pdf"));
  EXPECT_EQ(stored->bytes, bytes);

  // A double click asks first, naming the type; Cancel offers to save a copy.
  win_editobj(&win, again);
  QTextCharFormat object = char_at(editor()->document(), 1);
  ASSERT_EQ(object.objectType(), RICH_OBJECT);
  const std::string copy = app.path("copy.bin");
  Chooser save_as({copy});
  std::vector<std::string> opened;
  win_desktop_opener() = [&](const std::string& path) { return opened.push_back(path), true; };
  answers.answers = {0, 1};
  win_object_open(&win, object);
  ASSERT_EQ(answers.questions.size(), 1u);
  EXPECT_NE(answers.questions[0].second.find("\"Grüße.pdf\" (PDF document)"), std::string::npos)
      << answers.questions[0].second;
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(file_bytes(copy), bytes);
  // OK hands a copy in a folder of its own to the desktop.
  win_object_open(&win, object);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(std::filesystem::path(opened[0]).filename().string(), "Grüße.pdf");
  EXPECT_EQ(file_bytes(opened[0]), bytes);
  std::filesystem::remove_all(std::filesystem::path(opened[0]).parent_path());
}

TEST_F(RichEditorTest, AnEmbeddedFileNoProgramOpensIsSaidInABoxWithItsPath) {
  const std::string file = app.path("plan.odt");
  qh_test::write_all(file, "not much");
  tNOTE* note = stored_note("Host", "");
  win_editobj(&win, note);
  Chooser chooser({file});
  win_insert_file(&win);
  ui_test::FakeOpener nothing_opens(app.path("bin"), 3);
  answers.answers = {1};  // open it
  win_object_open(&win, char_at(editor()->document(), 1));
  const std::vector<std::string> opened = nothing_opens.opened(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.messages.empty(); }, 5000));
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_NE(answers.messages[0].second.find(opened[0]), std::string::npos) << answers.messages[0].second;
  std::filesystem::remove_all(std::filesystem::path(opened[0]).parent_path());
}

TEST_F(RichEditorTest, ANotesMarkShowsItsTextOnHoverAndADoubleClickReachesTheObject) {
  tNOTE* note = rich_note("Notes", "ab", "{\\rtf1\\ansi a{\\*\\footnote\\pard\\plain Note {\\b text}.}b}");
  ASSERT_TRUE(win_editobj(&win, note));
  RichEdit* edit = rich();
  ASSERT_NE(edit, nullptr);
  edit->window()->resize(800, 600);
  edit->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(edit->window()));
  QTextCursor c(edit->document());
  c.setPosition(1);  // before the note's mark
  const QRect mark = edit->cursorRect(c);
  const QPoint at(mark.left() + 2, mark.center().y());
  QHelpEvent hover(QEvent::ToolTip, at, edit->viewport()->mapToGlobal(at));
  QApplication::sendEvent(edit->viewport(), &hover);
  EXPECT_EQ(QToolTip::text().toStdString(), "Note text.");
  QTextCharFormat reached;
  edit->on_object = [&](const QTextCharFormat& f) { reached = f; };
  QTest::mouseDClick(edit->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(reached.stringProperty(RICH_CLASS).toStdString(), "footnote");
  QToolTip::hideText();
}

TEST_F(RichEditorTest, ExportedRtfImportedAgainGivesTheSameDocumentAndReachesTheNoteOnSave) {
  const char* rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red200\\green0\\blue0;}\\f0\\fs24 "
      "{\\b Bold}, {\\i italic}, {\\cf1 red}\\par\\pard\\qc centred \\u8364?\\par\\pard{\\pntext\\'B7\\tab}"
      "{\\*\\pn\\pnlvlblt{\\pntxtb\\'B7}}\\fi-360\\li720 item}";
  tNOTE* note = rich_note("Export", "", rtf);
  win_editobj(&win, note);
  editor()->moveCursor(QTextCursor::End);
  type(editor(), " unsaved");  // export writes what the editor shows
  const QString shown = rtf_dump(*editor()->document());
  const std::string path = app.path("note.rtf");
  {
    Chooser chooser({path});
    win_export_rtf(&win);
  }
  const std::optional<std::string> exported = sys_read_file(path);
  ASSERT_TRUE(exported);
  EXPECT_EQ(dump_of(*exported), shown);
  {
    Chooser bare({app.path("bare")});  // a name typed without an extension gets ".rtf"
    win_export_rtf(&win);
  }
  EXPECT_EQ(sys_read_file(app.path("bare.rtf")), exported);
  EXPECT_FALSE(std::filesystem::exists(app.path("bare")));

  tNOTE* other = stored_note("Other", "replaced");
  win_editobj(&win, other);
  {
    Chooser cancel({std::nullopt});
    win_import_rtf(&win);  // a cancelled dialog changes nothing
  }
  EXPECT_EQ(editor()->toPlainText().toStdString(), "replaced");
  Chooser chooser({path});
  win_import_rtf(&win);
  EXPECT_EQ(rtf_dump(*editor()->document()), shown);
  EXPECT_EQ(other->body, "replaced");  // only in the editor until the save
  EXPECT_EQ(item_note_save(&win), 1);
  EXPECT_EQ(dump_of(*other->rtf), shown);
  EXPECT_NE(other->body.find("unsaved"), std::string::npos);
}

TEST_F(RichEditorTest, PasteKeepsWhatTheWriterExpressesAndDropsTheRest) {
  win_editobj(&win, stored_note("Paste", ""));
  QMimeData html;
  html.setHtml("<p style=\"background-color:#00ff00\"><b>bold</b> <img src=\"file:///nowhere.png\"> "
               "<span style=\"color:#0000ff\">blue</span></p>");
  rich()->insertFromMimeData(&html);
  QTextDocument* doc = editor()->document();
  EXPECT_EQ(doc->toPlainText().trimmed().toStdString(), "bold  blue");
  EXPECT_GE(char_at(doc, 0).fontWeight(), QFont::DemiBold);
  EXPECT_FALSE(doc->begin().blockFormat().hasProperty(QTextFormat::BackgroundBrush));  // not writable: gone
  // Whatever was pasted is written and read back unchanged.
  const QByteArray written = rtf_write(*doc);
  QTextDocument again;
  rtf_read(written, &again);
  EXPECT_EQ(rtf_dump(again), rtf_dump(*doc));

  // A picture becomes a PNG picture of the note under a name of its own.
  QImage red(4, 3, QImage::Format_RGB32);
  red.fill(Qt::red);
  QMimeData picture;
  picture.setImageData(red);
  editor()->moveCursor(QTextCursor::End);
  rich()->insertFromMimeData(&picture);
  rich()->insertFromMimeData(&picture);
  QStringList names;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) names << it.fragment().charFormat().toImageFormat().name();
  ASSERT_EQ(names.size(), 2);
  EXPECT_NE(names[0], names[1]);
  EXPECT_EQ(doc->resource(QTextDocument::ImageResource, QUrl(names[1])).value<QImage>().size(), QSize(4, 3));
  EXPECT_TRUE(rtf_write(*doc).contains("\\pngblip"));
}

// Qt's layout does not return for a document taller than its largest page (about 8.4 million
// pixels) unless it is laid out in smaller pages: such a note opens, resizes and scrolls to its end.
TEST_F(RichEditorTest, ANoteTallerThanTheLayoutsLargestPageOpensResizesAndScrollsToItsEnd) {
  std::string rtf = "{\\rtf1\\fs3276 ";
  for (int i = 0; i < 6000; i++) rtf += "x\\par ";  // over 12 million pixels with any font
  tNOTE* note = rich_note("Tall", std::string(6000, 'x'), rtf + "}");
  ASSERT_TRUE(win_editobj(&win, note));
  editor()->resize(editor()->width() + 40, editor()->height());
  QCoreApplication::processEvents();
  editor()->moveCursor(QTextCursor::End);
  editor()->ensureCursorVisible();
  EXPECT_GT(editor()->document()->size().height(), 8.4e6);
}
