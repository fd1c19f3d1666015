// The note routes of the web API over a real database file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "frame/log.h"
#include "frame/text.h"
#include "http_fixture.h"
#include "net/http.h"
#include "net/http_notes.h"
#include "net/http_routes.h"
#include "net/sync_state.h"
#include "net/sync_wire.h"
#include "store/base.h"
#include "store/book.h"
#include "store/db.h"
#include "store/db_item.h"
#include "store/db_page.h"
#include "store/folder.h"
#include "store/note.h"
#include "store/query.h"
#include "store/todo.h"
#include "store/uniq.h"
#include "support/item_store.h"
#include "support/test_env.h"

using namespace qh_test;

namespace {

class Routes : public ::testing::Test {
 protected:
  void SetUp() override {
    log_open();
    ASSERT_EQ(open_item_store(data.path("main.qv3")), 1);
    http_take_push_count();
  }
  void TearDown() override {
    base_hooks() = tBASE_HOOKS{};
    db_close();
    base_caches_clear();
  }
  static tHTTP_REQUEST request(const std::string& path, const std::string& body = {},
                               std::vector<std::pair<std::string, std::string>> vars = {}) {
    tHTTP_REQUEST r;
    r.method = "POST";
    r.path = path;
    r.body = body;
    r.vars = std::move(vars);
    return r;
  }
  tNOTE* make_note(const std::string& title, const std::string& body, uint32_t modified = 0) {
    tNOTE* note = note_create();
    note->title = title;
    note->body = body;
    if (modified) {
      note->modified = modified;
      note->keep_modified = 1;
    }
    EXPECT_TRUE(note_save(note));
    return note;
  }
  // The uniq_id of a push reply, or 0.
  static uint64_t pushed_id(const std::string& reply) { return strtoull(reply.c_str(), nullptr, 16); }

  TempAppData data;
  ScriptedAnswers answers;
};

}  // namespace

// ---- push ----

TEST_F(Routes, PushCreatesNoteFromTitleAndNoteSections) {
  const std::string reply = http_note_push(request("/api/push", "\r\nver: 5\nbase: 0\ntitle:\n\tHello: world \r\nnote:\nl1\nl2\nl3"));
  const uint64_t id = pushed_id(reply);
  ASSERT_NE(id, 0u) << reply;
  const tBASE* note = base_find_uniq(id);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->type, TYPE_NOTE);
  EXPECT_EQ(note->title, "Hello: world ");
  EXPECT_EQ(note->body, "l1\nl2\nl3");  // as sent: no line feed added
  EXPECT_EQ(reply, text_format("%llx\n%u", static_cast<unsigned long long>(id), note->modified));
  EXPECT_EQ(http_take_push_count(), 1);
  // Without a uniq_id line every push makes a new note, even under the same title.
  EXPECT_NE(pushed_id(http_note_push(request("/api/pushes", "title:\nHello: world \nnote:\nx"))), id);
  EXPECT_EQ(http_take_push_count(), 1);
}

TEST_F(Routes, PushUpdatesOnlyTheSectionsItCarries) {
  tNOTE* note = make_note("Old title", "old body\n");
  const std::string id = text_format("%llx", static_cast<unsigned long long>(note->uniq_id));
  EXPECT_EQ(pushed_id(http_note_push(request("/api/push", "uniq_id: " + id + "\ntitle:\nNew title"))), note->uniq_id);
  EXPECT_EQ(note->title, "New title");
  EXPECT_EQ(note->body, "old body\n");
  EXPECT_EQ(pushed_id(http_note_push(request("/api/push", "uniq_id:" + id + "\nnote:\nnew body"))), note->uniq_id);
  EXPECT_EQ(note->title, "New title");
  EXPECT_EQ(note->body, "new body");
  // What reached the file, not only the cache.
  db_close();
  base_caches_clear();
  ASSERT_EQ(db_open(data.path("main.qv3")), 1);
  const tBASE* stored = base_find_uniq(strtoull(id.c_str(), nullptr, 16));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->title, "New title");
  EXPECT_EQ(stored->body, "new body");
}

TEST_F(Routes, PushToUnknownIdOrToDo) {
  // An id no item has is a note another instance made: it is created with that id, as long as
  // the note route can reach it (11 hex digits).
  EXPECT_EQ(pushed_id(http_note_push(request("/api/push", "uniq_id: 123456789ab\ntitle:\nX\nnote:\ny"))), 0x123456789abu);
  ASSERT_TRUE(base_find_uniq(0x123456789ab));
  EXPECT_EQ(base_find_uniq(0x123456789ab)->title, "X");
  EXPECT_EQ(http_take_push_count(), 1);
  EXPECT_EQ(http_note_push(request("/api/push", "uniq_id: 1000000000000\ntitle:\nX")), "0\n0\nCould not save or create note.");
  // A category's id (two files made in the same second share their ids): a new note with an id of
  // its own, told in the reply; the category is left alone.
  const tCATEGORY* category = category_create("Errands");
  ASSERT_TRUE(category);
  const uint64_t category_id = category->uniq_id;
  const uint64_t given = pushed_id(http_note_push(
      request("/api/push", text_format("uniq_id: %llx\ntitle:\nY\nnote:\nz", static_cast<unsigned long long>(category_id)))));
  ASSERT_NE(given, 0u);
  EXPECT_NE(given, category_id);
  ASSERT_TRUE(base_find_uniq(given));
  EXPECT_EQ(base_find_uniq(given)->title, "Y");
  EXPECT_EQ(category->title, "Errands");
  EXPECT_EQ(http_take_push_count(), 1);
  // Nothing to save is not a success.
  for (const char* empty : {"", "\r\n", "uniq_id: 123456789ab\nver: 1\n"})
    EXPECT_EQ(pushed_id(http_note_push(request("/api/push", empty))), 0u) << empty;
  EXPECT_EQ(http_take_push_count(), 0);
  tTODO* todo = todo_create();
  ASSERT_TRUE(todo);
  const std::string id = text_format("%llx", static_cast<unsigned long long>(todo->uniq_id));
  EXPECT_EQ(pushed_id(http_note_push(request("/api/push", "uniq_id: " + id + "\ntitle:\nCall\nnote:\nsoon"))), todo->uniq_id);
  EXPECT_EQ(todo->title, "Call");
  EXPECT_EQ(todo->body, "soon");
}

// Two files made in the same second share ids across kinds of items: the id of a note one sends
// can be the id of a book, a to-do, a category or a bin in the other. A note the sync sends never
// lands on such an item: it becomes a new note with an id of its own, told in the reply.
TEST_F(Routes, SyncedNoteWhoseIdAnotherKindOfItemHoldsBecomesANoteOfItsOwn) {
  tBOOK* book = book_create();
  tFOLDER* folder = folder_create();
  tTODO* todo = todo_create();
  ASSERT_TRUE(book && folder && todo);
  book->title = "Book";
  folder->title = "Folder";
  todo->title = "To-do";
  ASSERT_TRUE(book_save(book) && folder_save(folder) && todo_save(todo));
  const tCATEGORY* category = category_create("Errands");
  ASSERT_TRUE(category);
  tNOTE* trashed = make_note("Trashed", "gone");
  ASSERT_TRUE(db_move_to_trash(trashed->id, trashed));
  // The bins' records do not carry their pages' ids.
  auto page_uniq = [](int32_t page) { return pg_u64(*db_page_read(page), PG_UNIQ_ID); };
  const std::pair<const char*, uint64_t> cases[] = {
      {"book", book->uniq_id},         {"folder", folder->uniq_id},         {"to-do", todo->uniq_id},
      {"category", category->uniq_id}, {"root", db_root()->uniq_id},        {"user bin", page_uniq(db_root()->user_bin)},
      {"system bin", page_uniq(db_root()->system_bin)}};
  for (const auto& [holder, id] : cases) {
    SCOPED_TRACE(holder);
    const std::string title = std::string("Note on ") + holder;
    const std::string reply = http_note_push(request(
        "/api/push", text_format("uniq_id: %llx\nkind: plain\ntitle:\n%s\nnote:\ntext", static_cast<unsigned long long>(id),
                                 title.c_str())));
    const uint64_t given = pushed_id(reply);
    ASSERT_NE(given, 0u) << reply;
    EXPECT_NE(given, id);
    const tBASE* note = sync_find_note(given);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title, title);
    EXPECT_EQ(note->body, "text");
    EXPECT_EQ(sync_find_note(id), nullptr);
    EXPECT_EQ(db_index_find_uniq(id).size(), 1u);
  }
  EXPECT_EQ(book->title, "Book");
  EXPECT_EQ(folder->title, "Folder");
  EXPECT_EQ(todo->title, "To-do");
  EXPECT_EQ(category->title, "Errands");
  // A note in the bin is the same note, deleted here: its id is still refused.
  EXPECT_EQ(http_note_push(request("/api/push", text_format("uniq_id: %llx\nkind: plain\ntitle:\nBack\nnote:\nx",
                                                            static_cast<unsigned long long>(trashed->uniq_id)))),
            "0\n0\nCould not save or create note.");
  EXPECT_EQ(trashed->title, "Trashed");
}

// A batch where one note takes an id of its own, and later notes of the batch bring the ids the
// server hands out next (the sender made them in the same second): every note stays a note of its
// own.
TEST_F(Routes, BatchNoteTakingANewIdLeavesTheIdsOfLaterNotesAlone) {
  FixedClock clock(1700000000);
  tBOOK* book = book_create();
  ASSERT_TRUE(book);
  const std::string book_title = book->title;
  db_uniq_reset(800);
  std::string batch;
  auto add = [&](uint64_t id, const std::string& title) {
    const std::string one = text_format("uniq_id: %llx\nkind: plain\ntitle:\n%s\nnote:\ntext of %s",
                                        static_cast<unsigned long long>(id), title.c_str(), title.c_str());
    batch += text_format("push: %zu\n", one.size()) + one;
  };
  add(book->uniq_id, "Note on the book");
  for (uint64_t n = 800; n < 810; ++n) add(1700000000000ULL + n, text_format("Note %llu", static_cast<unsigned long long>(n)));
  std::string replies;
  ASSERT_TRUE(http_note_push_batch(request("/api/sync/push", batch), &replies)) << replies;
  std::set<uint64_t> ids;
  std::istringstream lines(replies);
  for (std::string line; std::getline(lines, line);) {
    const uint64_t id = pushed_id(line);
    ASSERT_NE(id, 0u) << replies;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 11u) << replies;
  for (uint64_t n = 800; n < 810; ++n) {
    const tBASE* note = sync_find_note(1700000000000ULL + n);
    ASSERT_TRUE(note) << n;
    EXPECT_EQ(note->title, text_format("Note %llu", static_cast<unsigned long long>(n)));
  }
  EXPECT_EQ(book->title, book_title);
  EXPECT_EQ(db_index_find_uniq(book->uniq_id).size(), 1u);
}

TEST_F(Routes, PushKeepsRichTextAndTemplateForms) {
  tNOTE* rich = note_create();
  rich->title = "Rich";
  rich->body = "plain view\n";
  rich->rtf = "{\\rtf1 {\\b plain} view\\par}";
  rich->flags |= FLAG_RTF;
  ASSERT_TRUE(note_save(rich));
  const std::string id = text_format("%llx", static_cast<unsigned long long>(rich->uniq_id));
  // A different text would lose the formatting: refused, nothing changes.
  EXPECT_EQ(pushed_id(http_note_push(request("/api/push", "uniq_id: " + id + "\ntitle:\nRenamed\nnote:\nother"))), 0u);
  EXPECT_EQ(rich->title, "Rich");
  EXPECT_EQ(rich->body, "plain view\n");
  // The same text (as a client sends it back) with a new title: the title changes, the RTF stays.
  EXPECT_EQ(pushed_id(http_note_push(request("/api/push", "uniq_id: " + id + "\ntitle:\nRenamed\nnote:\nplain view"))),
            rich->uniq_id);
  EXPECT_EQ(rich->title, "Renamed");
  ASSERT_TRUE(rich->rtf);
  EXPECT_EQ(*rich->rtf, "{\\rtf1 {\\b plain} view\\par}");
  EXPECT_TRUE(rich->flags & FLAG_RTF);

  base_hooks().template_loads = [](const std::string&, const std::string&) { return 1; };
  tNOTE* form = note_create();
  form->title = "Form";
  form->body = "[tmpl]\ndlc=user\nname=a.led\n[data]\nfield=1\n";
  form->flags |= FLAG_TEMPLATED;
  ASSERT_TRUE(note_save(form));
  const std::string form_id = text_format("%llx", static_cast<unsigned long long>(form->uniq_id));
  EXPECT_EQ(http_note_push(request("/api/push", "uniq_id: " + form_id + "\nnote:\nfree text")),
            "0\n0\nThis note is a form: edit it in the program.");
  EXPECT_EQ(form->body, "[tmpl]\ndlc=user\nname=a.led\n[data]\nfield=1\n");
  EXPECT_EQ(http_take_push_count(), 1);

  // With the window's hook a new text goes into the RTF; the hook sees the old RTF and the text.
  http_set_rich_retext_hook([](const std::string& rtf, const std::string& text) {
    return std::optional<std::string>(rtf + "|" + text);
  });
  EXPECT_EQ(pushed_id(http_note_push(request("/api/push", "uniq_id: " + id + "\nnote:\nnew words\n"))), rich->uniq_id);
  http_set_rich_retext_hook(nullptr);
  EXPECT_EQ(rich->body, "new words\n");
  EXPECT_EQ(*rich->rtf, "{\\rtf1 {\\b plain} view\\par}|new words\n");
  EXPECT_TRUE(rich->flags & FLAG_RTF);
}

// Pushes that cannot be kept as they are: each refused with its reason, and nothing saved.
TEST_F(Routes, BadPushesAreRefusedWithAReason) {
  base_hooks().template_loads = [](const std::string&, const std::string&) { return 1; };
  base_hooks().parse_templated = [](tBASE*) { return 1; };  // a form text that names no template
  const std::string not_rtf = "kind: rich\nrtf: " + sync_base64("hello not rtf {{{") + "\ntitle:\nR\nnote:\nhello";
  struct Case {
    const char* name;
    std::string path, body;
    int status;
    std::string reply;  // its start
  } cases[] = {
      {"rich text that is not RTF", "/api/push", not_rtf, 200,
       "0\n0\nCould not save note: its rich text (rtf) does not read as RTF."},
      {"rich note without RTF", "/api/push", "kind: rich\ntitle:\nR\nnote:\nhello", 200,
       "0\n0\nCould not save note: its rich text (rtf) does not read as RTF."},
      {"form without a template", "/api/push", "kind: form\ntitle:\nF\nnote:\njust text", 200,
       "0\n0\nThe note \"F\" is a form that names no template"},
      {"sync push without framing", "/api/sync/push", "uniq_id: 12\ntitle:\nX\nnote:\ny", 400,
       "The sync push could not be read: no \"push: <length>\" line at byte 0."},
      {"sync push longer than its body", "/api/sync/push", "push: 400\ntitle:\nX\nnote:\ny", 400,
       "The sync push could not be read: a length past the end at byte 0."},
      {"sync push without a length", "/api/sync/push", "push: many\ntitle:\nX", 400,
       "The sync push could not be read: no length after \"push: \" at byte 0."},
      {"sync push with a broken second part", "/api/sync/push", "push: 16\ntitle:\nX\nnote:\nyjunk", 400,
       "The sync push could not be read: no \"push: <length>\" line at byte 25."},
      {"empty sync push", "/api/sync/push", "", 400, "The sync push could not be read: it is empty at byte 0."},
  };
  const size_t notes_before = all_notes().size();
  for (const Case& c : cases) {
    tHTTP_REQUEST r = request(c.path, c.body, {{"key", TEST_KEY}});
    const tHTTP_REPLY reply = http_route(r);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body.rfind(c.reply, 0), 0u) << c.name << ": " << reply.body;
  }
  EXPECT_EQ(all_notes().size(), notes_before);
  EXPECT_EQ(http_take_push_count(), 0);
}

// A push from a peer's sync leaves the note agreed with that peer at the version it was saved with,
// in the note and in the state kept per peer, and so does a peer's word that it fetched a note; the
// listing the peer asks for tells it so.
TEST_F(Routes, PeersPushesAndFetchesAreAgreedPerPeer) {
  FixedClock clock(1700000100);
  const std::string push = "uniq_id: 2abcdef0999\nkind: plain\ntitle:\nFrom A\nnote:\ntext";
  std::string replies;
  ASSERT_TRUE(http_note_push_batch(request("/api/sync/push", text_format("push: %zu\n", push.size()) + push,
                                           {{"peer", "peer-A"}}), &replies));
  EXPECT_EQ(replies, "2abcdef0999 1700000100\n");
  const tBASE* note = sync_find_note(0x2abcdef0999);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->sync_base, 1700000100u);
  const auto agreed = sync_agreement("peer-A", note->uniq_id);
  ASSERT_TRUE(agreed);
  EXPECT_EQ(agreed->version, 1700000100u);
  EXPECT_EQ(agreed->hash, sync_whole_hash(sync_whole_of(note)));
  EXPECT_FALSE(sync_agreement("peer-C", note->uniq_id));
  // Kept in the application-data folder.
  EXPECT_EQ(sync_state_read(sync_state_path()).peers["peer-A"].count(note->uniq_id), 1u);

  // An edit by any other client is no agreement.
  http_note_push(request("/api/push", "uniq_id: 2abcdef0999\ntitle:\nFrom A\nnote:\nedited in the page"));
  EXPECT_EQ(sync_agreement("peer-A", note->uniq_id)->hash, agreed->hash);

  // The listing for the sync names this side, gives each note's hash, and for the peer that asks,
  // the hash it last agreed on with this side.
  const auto listing = [&](const char* peer) {
    return http_note_listing_txt(request("/api/vers.txt", {}, {{"hash", "1"}, {"peer", peer}}));
  };
  const std::string hashes = text_format("#%016llx %016llx\n", static_cast<unsigned long long>(sync_whole_hash(sync_whole_of(note))),
                                         static_cast<unsigned long long>(agreed->hash));
  EXPECT_EQ(listing("peer-A").rfind("peer: " + sync_self_id() + "\n.C\n", 0), 0u);
  EXPECT_NE(listing("peer-A").find(hashes), std::string::npos) << listing("peer-A");
  EXPECT_EQ(listing("peer-C").find(hashes), std::string::npos) << listing("peer-C");

  // Peer C fetched the note as it is now: told so, this side agrees with C; ids it does not hold are
  // left out, and a request that names no peer records nothing.
  const uint64_t now_hash = sync_whole_hash(sync_whole_of(note));
  const std::string told = text_format("2abcdef0999 1700000100 %016llx\nfff 5 1\n", static_cast<unsigned long long>(now_hash));
  EXPECT_EQ(http_note_agree(request("/api/sync/agree", told, {{"peer", "peer-C"}})), "1");
  EXPECT_EQ(sync_agreement("peer-C", note->uniq_id)->hash, now_hash);
  EXPECT_EQ(http_note_agree(request("/api/sync/agree", told)), "0");
}

// The sync sends what a note is; the note route gives it back whole, byte for byte.
TEST_F(Routes, WholeNotesTravelByteForByte) {
  base_hooks().template_loads = [](const std::string&, const std::string&) { return 1; };
  struct Case {
    tNOTE_KIND kind;
    std::string body, rtf;
  } cases[] = {
      {tNOTE_KIND::PLAIN, "ends with a line feed\n", ""},
      {tNOTE_KIND::PLAIN, "\r\nCR LF\r\n\r\n", ""},
      {tNOTE_KIND::RICH, "bold\n", "{\\rtf1 {\\b bold}\\par\n}"},
      {tNOTE_KIND::FORM, "[tmpl]\r\ndlc=user\r\nname=a.led\r\n[data]\r\nfield=1\r\n", ""},
  };
  uint64_t next_id = 0x2abcdef0120;
  for (const Case& c : cases) {
    const uint64_t sent_id = next_id++;
    tNOTE_WHOLE sent{c.kind, "T: " + std::string(sync_kind_name(c.kind)), c.body, c.rtf};
    tNOTE source;
    sync_whole_apply(&source, sent);
    const std::string push = text_format("\r\nuniq_id: %llx\nver: 1\nbase: 0\n", static_cast<unsigned long long>(sent_id)) + sync_push_parts(&source) + "title:\n" +
                             sent.title + "\nnote:\n" + sent.body;
    const uint64_t id = pushed_id(http_note_push(request("/api/push", push)));
    ASSERT_EQ(id, sent_id) << sync_kind_name(c.kind);
    const std::string path = text_format("/api/notes/%011llx/body.txt", static_cast<unsigned long long>(id));
    const std::string text = http_note_whole_txt(request(path, {}, {{"whole", "1"}}));
    tNOTE_WHOLE back;
    ASSERT_TRUE(sync_whole_parse(text, back)) << text;
    EXPECT_TRUE(sync_same_whole(back, sent)) << sync_kind_name(c.kind) << ": " << text;
    EXPECT_EQ(sync_note_kind(base_find_uniq(id)), c.kind);
  }
}

// ---- item text ----

TEST_F(Routes, BodyTextFormatAndLineEnds) {
  struct Case {
    const char* stored;
    const char* sent;
  } cases[] = {
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"\n\na\nb\n\n", "a\r\nb"},
      {"", ""},
  };
  for (const auto& c : cases) {
    tNOTE* note = make_note("Héllo", c.stored);
    const std::string path = text_format("/api/notes/%011llx/body.txt", static_cast<unsigned long long>(note->uniq_id));
    EXPECT_EQ(http_base_body_txt(request(path)),
              text_format("tlen: 6\ntitle:\nHéllo\nblen: %d\nbody:\n%s\n", static_cast<int>(strlen(c.sent)), c.sent))
        << c.stored;
  }
  EXPECT_EQ(http_base_body_txt(request("/api/notes/00000000000/body.txt")), "");
  EXPECT_EQ(http_base_body_txt(request("/api/notes/123456789ab/body.txt")), "");
}

// ---- listings ----

TEST_F(Routes, TextListingNewestFirstSkipsEmptyNotes) {
  tNOTE* older = make_note("older", "", 1700000000);
  tNOTE* newer = make_note("", "newer", 1700000500);
  tNOTE* empty = make_note("", "", 1700000900);
  const std::string text = http_note_listing_txt(request("/api/notes.txt"));
  const std::string empty_string;
  tLIST* all = base_query({.findtypes = TYPE_NOTE, .search = &empty_string});
  ASSERT_TRUE(all);
  EXPECT_EQ(text.rfind(text_format(".C\n%d\n--\n", static_cast<int>(list_count(all))), 0), 0u) << text;
  list_free(all);
  const std::string newer_entry = text_format(".N\n%llu\n1700000500\n", static_cast<unsigned long long>(newer->uniq_id));
  const std::string older_entry = text_format(".N\n%llu\n1700000000\n", static_cast<unsigned long long>(older->uniq_id));
  ASSERT_NE(text.find(newer_entry), std::string::npos) << text;
  ASSERT_NE(text.find(older_entry), std::string::npos) << text;
  EXPECT_LT(text.find(newer_entry), text.find(older_entry));
  EXPECT_EQ(text.find(text_format("%llu", static_cast<unsigned long long>(empty->uniq_id))), std::string::npos);
  EXPECT_EQ(http_note_listing_txt(request("/api/vers.txt")), text);
}

// On a file just opened the text listing reads pages, not records: no note is left in the cache,
// and the listing is the one the notes' records give.
TEST_F(Routes, TextListingOfAFileJustOpenedKeepsNoRecords) {
  tNOTE* rich = make_note("", "", 1700000100);
  rich->flags |= FLAG_RTF;
  rich->rtf = "{\\rtf1 only code}";
  ASSERT_TRUE(note_save(rich));
  const uint64_t rich_uniq = rich->uniq_id;
  make_note("kept", std::string(3000, 'k'), 1700000200);
  const std::string warm = http_note_listing_txt(request("/api/notes.txt"));
  db_close();
  base_caches_clear();
  ASSERT_EQ(open_item_store(data.path("main.qv3")), 1);
  ASSERT_EQ(cache_count(note_cache()), 0);
  EXPECT_EQ(http_note_listing_txt(request("/api/notes.txt")), warm);
  EXPECT_EQ(cache_count(note_cache()), 0);
  EXPECT_EQ(warm.find(text_format("%llu", static_cast<unsigned long long>(rich_uniq))), std::string::npos) << warm;
}

// On a file just opened the JSON and HTML listings test dates on first pages and read each note
// only to write it: no note is left in the cache, and the listings are the ones the records give.
TEST_F(Routes, RangeListingsOfAFileJustOpenedKeepNoRecords) {
  auto dated = [&](const std::string& title, int32_t created, int32_t due, uint32_t flags = 0) {
    tNOTE* note = make_note(title, "from a/b " + std::string(3000, 'x'));
    note->created = created;
    note->due_ts = due;
    note->flags |= flags;
    EXPECT_TRUE(note_save(note));
    return note->uniq_id;
  };
  const uint64_t made = dated("made in range", 1000000, 0);
  dated("done", 1000000, 0, FLAG_DONE);
  dated("made later", 5000000, 0);
  const uint64_t due = dated("due in range", 5000000, 1500000);
  const auto vars = std::vector<std::pair<std::string, std::string>>{{"start", "1"}, {"end", "2000000"}};
  const std::string json = http_note_listing_json(request("/api/notes.json", "", vars));
  const std::string html = http_note_listing_html(request("/api/notes", "", vars));
  const auto listed = nlohmann::json::parse(json);
  ASSERT_EQ(listed.size(), 2u) << json;
  EXPECT_EQ(listed[0]["uniq_id"], text_format("%llx", static_cast<unsigned long long>(due)));
  EXPECT_EQ(listed[1]["uniq_id"], text_format("%llx", static_cast<unsigned long long>(made)));
  EXPECT_NE(json.find("\"from a\\/b "), std::string::npos);

  db_close();
  base_caches_clear();
  ASSERT_EQ(open_item_store(data.path("main.qv3")), 1);
  EXPECT_EQ(http_note_listing_json(request("/api/notes.json", "", vars)), json);
  EXPECT_EQ(http_note_listing_html(request("/api/notes", "", vars)), html);
  EXPECT_EQ(cache_count(note_cache()), 0);
}

TEST_F(Routes, HtmlListingEscapesTitlesAndBodies) {
  tNOTE* note = make_note("<b>Tom & \"Jerry\"</b>", "<script>alert(1)</script>");
  const auto vars = std::vector<std::pair<std::string, std::string>>{{"start", "1"}, {"end", "2147483647"},
                                                                     {"search", "Jerry"}};
  const std::string page = http_note_listing_html(request("/api/notes", "", vars));
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("<h3>&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;</h3>"), std::string::npos) << page;
  EXPECT_NE(page.find("<pre>&lt;script&gt;alert(1)&lt;/script&gt;</pre>"), std::string::npos);
  EXPECT_NE(page.find(text_format("value=\"%llx\"", static_cast<unsigned long long>(note->uniq_id))), std::string::npos);
  EXPECT_EQ(page.find("</style>") + 8, 600u);
  EXPECT_EQ(page.substr(page.size() - 14), "</body></html>");
  // A search that finds nothing gives an empty page.
  EXPECT_EQ(http_note_listing_html(request("/api/notes", "", {{"search", "no such text"}})), "");
}

// A search finds a word anywhere in a note's text, not only on its first page.
TEST_F(Routes, SearchFindsWordsPastTheFirstKilobyte) {
  tNOTE* note = make_note("long", std::string(1501, '.') + "Zebracorn");
  make_note("other", std::string(1501, '.'));
  const auto vars = std::vector<std::pair<std::string, std::string>>{{"start", "1"}, {"end", "2147483647"},
                                                                     {"search", "zebracorn"}};
  const auto json = nlohmann::json::parse(http_note_listing_json(request("/api/notes.json", "", vars)));
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["uniq_id"], text_format("%llx", static_cast<unsigned long long>(note->uniq_id)));
  const std::string page = http_note_listing_html(request("/api/notes", "", vars));
  EXPECT_NE(page.find(text_format("value=\"%llx\"", static_cast<unsigned long long>(note->uniq_id))), std::string::npos);
  EXPECT_EQ(page.find("<h3>other</h3>"), std::string::npos);
}

TEST_F(Routes, JsonListingById) {
  tNOTE* note = make_note("a/b", std::string("bad \xff utf-8"));
  tTODO* todo = todo_create();
  ASSERT_TRUE(todo);
  const auto by_id = [&](uint64_t id) {
    return http_note_listing_json(request("/api/notes.json", "", {{"id", text_format("%llx", static_cast<unsigned long long>(id))}}));
  };
  const std::string text = by_id(note->uniq_id);
  EXPECT_NE(text.find("\"a\\/b\""), std::string::npos) << text;
  const auto json = nlohmann::json::parse(text);
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["uniq_id"], text_format("%llx", static_cast<unsigned long long>(note->uniq_id)));
  EXPECT_EQ(json[0]["title"], "a/b");
  EXPECT_EQ(text.find("\"uniq_id\""), text.find('{') + 10) << "members in order, four-blank indentation";
  EXPECT_EQ(by_id(todo->uniq_id), "[]");
  EXPECT_EQ(by_id(0x123456789ab), "[]");
  // A note that shares its id with a book (two files made in the same second) is still listed.
  const tNOTE* twin = make_note("Twin", "of a book");
  tBOOK* book = book_create();
  ASSERT_TRUE(book);
  book->uniq_id = twin->uniq_id;
  ASSERT_TRUE(book_save(book));
  const auto listed = nlohmann::json::parse(by_id(twin->uniq_id));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["title"], "Twin");
}

// ---- over the wire ----

TEST_F(Routes, PushAndListingOverLoopback) {
  tHTTP_OPTIONS options;
  options.url = "http://127.0.0.1:0";
  options.api_key = TEST_KEY;
  ASSERT_EQ(http_start(options), 1);
  HttpCall push{local_url(std::string("/api/push?key=") + TEST_KEY)};
  push.body = "title:\nFrom the web\nnote:\nhi";
  push.has_body = true;
  const HttpResult pushed = serve_call(push);
  EXPECT_EQ(pushed.status, 200);
  ASSERT_NE(pushed_id(pushed.body), 0u) << pushed.body;
  EXPECT_EQ(http_take_push_count(), 1);
  const HttpResult listing = serve_call({local_url(std::string("/api/notes.txt?key=") + TEST_KEY)});
  EXPECT_NE(listing.body.find(text_format("%llu", static_cast<unsigned long long>(pushed_id(pushed.body)))),
            std::string::npos);
  http_stop();
}

TEST_F(Routes, NoteTextsStayOutOfTheLog) {
  tHTTP_OPTIONS options;
  options.url = "http://127.0.0.1:0";
  options.api_key = TEST_KEY;
  ASSERT_EQ(http_start(options), 1);
  const std::string key = std::string("key=") + TEST_KEY;
  HttpCall push{local_url("/api/push?" + key)};
  push.body = "title:\nTITLE-MARK\nnote:\nBODY-MARK line\nsecond line";
  push.has_body = true;
  const HttpResult pushed = serve_call(push);
  ASSERT_NE(pushed_id(pushed.body), 0u) << pushed.body;
  const std::string id = text_format("%011llx", static_cast<unsigned long long>(pushed_id(pushed.body)));
  const uint32_t now = note_get(base_find_uniq(pushed_id(pushed.body))->id, LOAD_FULL)->modified;
  const std::string range = text_format("start=%u&end=%u", now - 10, now + 10);
  for (const std::string& path : {"/api/notes.json?" + range, "/api/notes?" + range, "/api/notes/" + id + "/body.txt",
                                 std::string("/api/notes.txt")}) {
    const HttpResult r = serve_call({local_url(path + (path.find('?') == std::string::npos ? "?" : "&") + key)});
    EXPECT_NE(r.body.find(path.find("notes.txt") == std::string::npos ? "BODY-MARK" : ".N\n"), std::string::npos)
        << path << ": " << r.body;
  }
  http_stop();
  const std::string log = read_all(data.path("quillqx.log"));
  EXPECT_NE(log.find(text_format(" >> body of %zu bytes", push.body.size())), std::string::npos);
  EXPECT_NE(log.find("JSON result: "), std::string::npos);
  EXPECT_EQ(log.find("BODY-MARK"), std::string::npos) << log;
}

// A push that comes in while a save is under way (through the event loop of a box the save shows),
// or that changes a note a dialog has open, is answered at once with 503 and Retry-After, and
// changes nothing; reads are answered all the same, and so is a push of another note.
TEST_F(Routes, PushIsBusyDuringASaveOrUnderADialog) {
  tNOTE* open = make_note("Open in a dialog", "before");
  tNOTE* other = make_note("Other", "before");
  const std::string open_id = text_format("%llx", static_cast<unsigned long long>(open->uniq_id));
  const std::string other_id = text_format("%llx", static_cast<unsigned long long>(other->uniq_id));
  const std::string push_open = "uniq_id: " + open_id + "\ntitle:\nOpen in a dialog\nnote:\nafter";
  const std::string batch_open = text_format("push: %zu\n", push_open.size()) + push_open;
  auto expect_busy = [](const tHTTP_REPLY& reply, const char* name) {
    EXPECT_EQ(reply.status, 503) << name;
    EXPECT_NE(reply.body.find("busy, try again"), std::string::npos) << name << reply.body;
    bool retry_after = false;
    for (const auto& [header, value] : reply.headers) retry_after |= header == "Retry-After" && atoi(value.c_str()) > 0;
    EXPECT_TRUE(retry_after) << name;
  };
  {
    tBASE_HOLD hold(open);
    expect_busy(http_route(request("/api/push", push_open)), "push under a dialog");
    expect_busy(http_route(request("/api/sync/push", batch_open)), "batch under a dialog");
    const tHTTP_REPLY read = http_route(request("/api/notes/" + open_id + "/body.txt"));
    EXPECT_EQ(read.status, 200);
    EXPECT_NE(read.body.find("before"), std::string::npos);
    EXPECT_EQ(http_route(request("/api/push", "uniq_id: " + other_id + "\nnote:\nafter")).status, 200);
  }
  EXPECT_EQ(open->body, "before");
  EXPECT_EQ(other->body, "after");
  {
    tBASE_SAVING saving;
    expect_busy(http_route(request("/api/push", "title:\nNew\nnote:\nx")), "push during a save");
    EXPECT_EQ(http_route(request("/api/vers.txt")).status, 200);
  }
  EXPECT_EQ(http_route(request("/api/push", push_open)).status, 200);
  EXPECT_EQ(open->body, "after");
}
