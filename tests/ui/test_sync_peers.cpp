// Two real instances keeping notes whole: instance A is the program in a child process, instance B
// is this test's own store, synchronising with A through the blocking sync run.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <tuple>

#include "frame/config.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "net/sync.h"
#include "net/sync_wire.h"
#include "store/base.h"
#include "store/book.h"
#include "store/db.h"
#include "store/db_page.h"
#include "store/note.h"
#include "store/query.h"
#include "support/item_store.h"
#include "sync_peer.h"

using namespace sync_peer;
using qh_test::all_notes;

namespace {

// What one side holds of a note, by uniq_id: version, title and text. Not the RTF: A's window may
// save the note its editor shows as rich text at any moment (the kinds are checked note by note).
// The note A's window shows at start (the first page of the daily notes book) is left out for the
// same reason.
const char OPEN_ON_A[] = "Daily Notes Introduction";

using tSIDE = std::map<uint64_t, std::tuple<uint32_t, std::string, std::string>>;

class SyncPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    log_open();
    ASSERT_EQ(qh_test::open_item_store(data.path("main.qv3")), 1);
    cfg = config_new();
    cfg->app_filename = data.path("main.cfg");
    prefs_set(cfg);
    ASSERT_TRUE(peer.start()) << "the peer program did not start";
    point_at_peer();
  }
  void TearDown() override {
    prefs_set(nullptr);
    config_free(cfg);
    db_close();
    base_caches_clear();
  }
  void point_at_peer() {
    config_set_str(cfg, "prefs", "sync_server_name", "127.0.0.1");
    config_set_str(cfg, "prefs", "sync_server_port", std::to_string(peer.port()));
    config_set_str(cfg, "prefs", "sync_api_key", peer.key());
    config_set_str(cfg, "prefs", "sync_server_cert", peer.cert_file());
  }

  static tNOTE* make_note(const std::string& title, const std::string& body) {
    tNOTE* note = note_create();
    note->title = title;
    note->body = body;
    EXPECT_TRUE(note_save(note));
    return note;
  }


  static tSIDE local_side() {
    tSIDE side;
    for (tBASE* note : all_notes()) {
      tBASE* full = base_find_uniq(note->uniq_id);
      if (full->title == OPEN_ON_A) continue;
      side[note->uniq_id] = {full->modified, full->title, full->body};
    }
    return side;
  }

  tSIDE peer_side() const {
    tSIDE side;
    for (const auto& [id, version] : peer.versions()) {
      tNOTE_WHOLE whole;
      EXPECT_TRUE(sync_whole_parse(peer_whole_text(id), whole));
      if (whole.title == OPEN_ON_A) continue;
      side[id] = {static_cast<uint32_t>(version), whole.title, whole.body};
    }
    return side;
  }

  std::string peer_whole_text(uint64_t id) const {
    return peer.call(text_format("/api/notes/%011llx/body.txt?whole=1", static_cast<unsigned long long>(id))).value_or("");
  }

  static std::map<uint64_t, std::pair<std::string, std::string>> texts_of(const tSIDE& side) {
    std::map<uint64_t, std::pair<std::string, std::string>> texts;
    for (const auto& [id, note] : side) texts[id] = {std::get<1>(note), std::get<2>(note)};
    return texts;
  }

  static int count_titled(const tSIDE& side, const std::string& title) {
    int n = 0;
    for (const auto& [id, note] : side) n += std::get<1>(note) == title;
    return n;
  }

  static void expect_each_once(const tSIDE& side, const std::vector<std::string>& titles) {
    for (const std::string& title : titles) EXPECT_EQ(count_titled(side, title), 1) << title;
  }

  qh_test::TempAppData data;
  qh_test::ScriptedAnswers answers;
  Peer peer;
  tCONFIG* cfg = nullptr;
};

}  // namespace

TEST_F(SyncPeers, SameIdsFreshFilesAndWholeNotesSettleInOneRun) {
  // A note made on each side in the same second with the same number: one uniq_id, two notes.
  peer.push("Made on A", "alpha");
  const uint64_t shared_id = peer.uniq_of("Made on A");
  ASSERT_NE(shared_id, 0u);
  tNOTE* made_on_b = make_note("Made on B", "beta");
  made_on_b->uniq_id = shared_id;
  made_on_b->keep_modified = 1;
  ASSERT_TRUE(note_save(made_on_b));
  // Notes that are more than plain text, and a text with a final line feed, made here...
  tNOTE* rich = make_note("Rich on B", "bold and under\n");
  rich->rtf = "{\\rtf1\\ansi {\\b bold} and {\\ul under}\\par\n}";
  rich->flags |= FLAG_RTF;
  // A form of a template both sides have (the shipped user package).
  tNOTE* form = make_note("Form on B", "[note]\r\ndlc=\"user\"\r\ntmpl=\"meeting_notes.ini\"\r\nuniq=\"5d0c2a9ef41bf7e3\"\r\n"
                                       "\r\n[data]\r\n5d0c2a9ef41bf7e3.attendees=\"Ann\"\r\n");
  form->flags |= FLAG_TEMPLATED;
  for (tNOTE* note : {rich, form}) ASSERT_TRUE(note_save(note));
  make_note("Line feed on B", "last line\n");
  // ... and a rich note made there.
  tNOTE scratch;
  sync_whole_apply(&scratch, {tNOTE_KIND::RICH, "Rich on A", "centred\n", "{\\rtf1\\ansi\\qc centred\\par\n}"});
  const std::string push = sync_push_parts(&scratch) + "title:\nRich on A\nnote:\ncentred\n";
  ASSERT_TRUE(peer.call("/api/push", &push));

  ASSERT_EQ(sync_run(), std::optional<std::string>("]] DoSync"));
  EXPECT_TRUE(answers.messages.empty()) << answers.messages[0].second;

  const tSIDE here = local_side(), there = peer_side();
  EXPECT_EQ(here, there);
  expect_each_once(here, {"Made on A", "Made on B", "Rich on B", "Form on B", "Line feed on B", "Rich on A",
                          "Example Note"});
  int intros = 0;
  for (tBASE* note : all_notes()) intros += note->title == OPEN_ON_A;
  EXPECT_EQ(intros, 1);
  EXPECT_EQ(std::get<1>(there.at(shared_id)), "Made on A");  // nothing was overwritten
  EXPECT_NE(made_on_b->uniq_id, shared_id);
  // Each arrived as what it is, byte for byte.
  for (tNOTE* note : {rich, form}) {
    tNOTE_WHOLE whole;
    ASSERT_TRUE(sync_whole_parse(peer_whole_text(note->uniq_id), whole));
    EXPECT_TRUE(sync_same_whole(whole, sync_whole_of(note))) << note->title;
  }
  for (tBASE* note : all_notes()) {
    if (note->title != "Rich on A") continue;
    const tBASE* full = base_find_uniq(note->uniq_id);
    EXPECT_EQ(sync_note_kind(full), tNOTE_KIND::RICH);
    EXPECT_EQ(full->rtf.value_or(""), "{\\rtf1\\ansi\\qc centred\\par\n}");
    EXPECT_EQ(full->body, "centred\n");
  }

  // Further runs change nothing on either side.
  for (int round = 0; round < 5; ++round) ASSERT_TRUE(sync_run()) << round;
  EXPECT_EQ(local_side(), here);
  EXPECT_EQ(peer_side(), there);
  EXPECT_TRUE(answers.messages.empty());
}

// The items of the open file that are not notes (root, bins, books, categories...): uniq_id ->
// page and type.
static std::map<uint64_t, std::pair<int32_t, int32_t>> items_besides_notes() {
  std::map<uint64_t, std::pair<int32_t, int32_t>> items;
  for (int32_t page = 0; page <= db_last_id(); ++page) {
    const int32_t type = db_index_get(page).type;
    if (type == 0 || type == static_cast<int32_t>(TYPE_NOTE)) continue;
    items[pg_u64(*db_page_read(page), PG_UNIQ_ID)] = {page, type};
  }
  return items;
}

// Every id of an item that is not a note, on each side, given to a note on the other side (as two
// files made in the same second can do): every note arrives as a note of its own on both sides,
// the items with those ids are left as they were, and on the server each keeps its id alone.
TEST_F(SyncPeers, NotesWithTheIdsOfOtherKindsOfItemsStayNotes) {
  peer.stop();
  db_close();
  base_caches_clear();
  ASSERT_EQ(qh_test::open_item_store(peer.data_file()), 1);
  const auto on_a = items_besides_notes();
  db_close();
  base_caches_clear();
  ASSERT_EQ(qh_test::open_item_store(data.path("main.qv3")), 1);
  const auto on_b = items_besides_notes();
  ASSERT_GE(on_a.size(), 4u);  // the root, two bins and the daily notes book at least
  std::vector<std::string> titles;
  for (const auto& [id, where] : on_a) {
    titles.push_back(text_format("Made on B %d", static_cast<int>(titles.size())));
    tNOTE* note = make_note(titles.back(), "text of B\n");
    note->uniq_id = id;
    note->keep_modified = 1;
    ASSERT_TRUE(note_save(note));
  }
  ASSERT_TRUE(peer.start());
  point_at_peer();
  for (const auto& [id, where] : on_b) {
    titles.push_back(text_format("Made on A %d", static_cast<int>(titles.size())));
    peer.push(titles.back(), "text of A\n", id);
  }

  ASSERT_EQ(sync_run(), std::optional<std::string>("]] DoSync"));
  EXPECT_TRUE(answers.messages.empty()) << answers.messages[0].second;
  ASSERT_TRUE(sync_run());
  const tSIDE here = local_side(), there = peer_side();
  EXPECT_EQ(texts_of(here), texts_of(there));
  expect_each_once(here, titles);
  auto expect_items_unchanged = [](const std::map<uint64_t, std::pair<int32_t, int32_t>>& before) {
    EXPECT_EQ(items_besides_notes(), before);
    for (const auto& [id, where] : before) {
      if (where.second != static_cast<int32_t>(TYPE_BOOK)) continue;
      EXPECT_EQ(book_get(where.first, LOAD_FULL)->title, "Daily Notes");
    }
  };
  expect_items_unchanged(on_b);
  // A's file as A left it.
  peer.stop();
  db_close();
  base_caches_clear();
  ASSERT_EQ(qh_test::open_item_store(peer.data_file()), 1);
  expect_items_unchanged(on_a);
  for (const auto& [id, where] : on_a) EXPECT_EQ(db_index_find_uniq(id).size(), 1u);
}

// A run cut short at the worst moments: the client gone after the server saved a batch of pushes
// and before it kept the server's answer, and the server killed while it takes the next batch.
// The runs after lose and double nothing.
TEST_F(SyncPeers, RunsCutShortLoseAndDoubleNothing) {
  std::vector<std::string> titles;
  auto make_notes = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      titles.push_back(text_format("Note %d", i));
      make_note(titles.back(), text_format("text %d\n", i));
    }
  };
  make_notes(0, 40);
  // The client stops after its first push reached the server, without saving the reply.
  tSYNC_RUN* run = sync_begin();
  ASSERT_TRUE(run);
  while (sync_step(run) != tSYNC_STEP::NONE) {
    tSYNC_TRANSFER* transfer = sync_transfer(run);
    ASSERT_TRUE(transfer);
    const bool push = sync_step_changes_server(run);
    sync_transfer_perform(transfer, nullptr);
    const tSYNC_REPLY reply = sync_transfer_close(transfer);
    if (push) break;
    sync_answer(run, reply);
  }
  sync_stop(run);
  sync_end(run);

  // The server dies while the next run's push is under way.
  make_notes(40, 50);
  run = sync_begin();
  ASSERT_TRUE(run);
  bool killed = false;
  while (sync_step(run) != tSYNC_STEP::NONE) {
    tSYNC_TRANSFER* transfer = sync_transfer(run);
    ASSERT_TRUE(transfer);
    std::thread killer;
    if (sync_step_changes_server(run) && !killed) {
      // Killed as soon as A has begun to take the batch, whatever the machine's speed.
      killed = true;
      killer = std::thread([this, from = peer.log_size()] {
        EXPECT_TRUE(peer.wait_for_log("http_note_push_batch", from, std::chrono::seconds(30)));
        peer.kill_now();
      });
    }
    sync_transfer_perform(transfer, nullptr);
    if (killer.joinable()) killer.join();
    sync_answer(run, sync_transfer_close(transfer));
  }
  sync_end(run);
  ASSERT_TRUE(killed);
  answers.messages.clear();

  ASSERT_TRUE(peer.start()) << "the peer program did not start again";
  point_at_peer();
  ASSERT_TRUE(sync_run());
  ASSERT_TRUE(sync_run());
  EXPECT_TRUE(answers.messages.empty()) << answers.messages[0].second;
  const tSIDE here = local_side(), there = peer_side();
  // The texts agree; a version may differ where the peer program saved a note again after the last run.
  EXPECT_EQ(texts_of(here), texts_of(there));
  expect_each_once(here, titles);
  expect_each_once(here, {"Example Note"});
  EXPECT_EQ(here.size(), titles.size() + 1);
}

