// Two real instances keeping notes whole: instance A is the program in a child process, instance B
// is this test's own store, synchronising with A through the blocking sync run, or this test's own
// main window and web server, which A synchronises with.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <thread>
#include <tuple>

#include "frame/appdata.h"
#include "frame/config.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "net/http.h"
#include "net/http_key.h"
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
#include "ui/dialogs/prefs.h"
#include "win_fixture.h"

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

  // A run that stops once its first push has reached the server, without taking the reply.
  static void run_losing_the_first_push_reply() {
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
  ASSERT_NO_FATAL_FAILURE(run_losing_the_first_push_reply());

  // The server dies while the next run's push is under way.
  make_notes(40, 50);
  tSYNC_RUN* run = sync_begin();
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

// The reply to a push is lost, and the note is edited before the next run: A kept what it took as
// agreed with this side, tells so in its listing, and the edit goes to the same note on A.
TEST_F(SyncPeers, EditAfterALostReplyIsSentToTheSameNote) {
  tNOTE* note = make_note("Sent once", "first\n");
  ASSERT_NO_FATAL_FAILURE(run_losing_the_first_push_reply());
  ASSERT_EQ(count_titled(peer_side(), "Sent once"), 1);
  ASSERT_EQ(note->sync_base, 0u);  // the reply never came

  note->body = "edited after the lost reply\n";
  ASSERT_TRUE(note_save(note));
  const tSYNC_RESULT result = sync_run_result();
  ASSERT_TRUE(result.ok) << result.failure;
  EXPECT_EQ(result.conflicts, 0);
  const tSIDE there = peer_side();
  EXPECT_EQ(count_titled(there, "Sent once"), 1);
  EXPECT_EQ(std::get<2>(there.at(note->uniq_id)), "edited after the lost reply\n");
  EXPECT_EQ(texts_of(local_side()), texts_of(there));
}

namespace {

// Waits until the wall clock has just begun a new second, so that what follows fits in it.
void start_of_a_second() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  std::this_thread::sleep_until(time_point_cast<seconds>(now) + seconds(1) + milliseconds(20));
}

// An instance's answers to test-connect (A's, or those of the web server at `port` with `key`),
// asked every 100 ms on a thread of its own while it lives: the slowest one, and how many got no answer.
class Prober {
 public:
  explicit Prober(const Peer& peer) : Prober(peer.port(), peer.key()) {}
  Prober(int port, std::string key) : thread_([this, port, key = std::move(key)] {
    while (!stop_) {
      const auto began = std::chrono::steady_clock::now();
      const bool answered = api_call(port, key, "/api/test-connect").has_value();
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      slowest_s = std::max(slowest_s.load(), s);
      unanswered += !answered;
      ++asked;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    done_ = true;
  }) {}
  ~Prober() { finish(); }
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Asks no more: when the thread that serves the answers is the one waiting, it serves until
  // done() before finish(), or the question under way waits for the client's time-out.
  void stop_asking() { stop_ = true; }
  bool done() const { return done_; }
  std::atomic<double> slowest_s{0};
  std::atomic<int> unanswered{0}, asked{0};

 private:
  std::atomic<bool> stop_{false}, done_{false};
  std::thread thread_;
};

std::string push_reply(const Peer& peer, const std::string& body) { return peer.call("/api/push", &body).value_or("(no answer)"); }

}  // namespace

// A change within the second of a sync, on either side: the version (whole seconds) stays as the sync
// left it, and the hashes of the synchronised state show it. An edit on A only arrives here; one on
// both sides is a conflict that keeps both texts.
TEST_F(SyncPeers, EditInTheSecondOfASyncArrivesOrIsAConflict) {
  struct Case {
    const char* name;
    bool edit_here_too;
  } cases[] = {{"edited on A", false}, {"edited on A and here", true}};
  for (const Case& c : cases) {
    bool same_second = false;
    for (int attempt = 0; attempt < 10 && !same_second; ++attempt) {
      const std::string title = text_format("%s %d", c.name, attempt);
      tNOTE* note = make_note(title, "first\n");
      start_of_a_second();
      ASSERT_TRUE(sync_run_result().ok) << c.name;
      const std::string edit = text_format("uniq_id: %llx\ntitle:\n%s\nnote:\nedited on A\n",
                                           static_cast<unsigned long long>(note->uniq_id), title.c_str());
      const std::string reply = push_reply(peer, edit);
      same_second = reply == text_format("%llx\n%u", static_cast<unsigned long long>(note->uniq_id), note->sync_base);
      if (!same_second) continue;  // the second had passed: not the case under test
      if (c.edit_here_too) {
        note->body = "edited here\n";
        ASSERT_TRUE(note_save(note));
      }
      const tSYNC_RESULT result = sync_run_result();
      ASSERT_TRUE(result.ok) << result.failure;
      const tSIDE here = local_side(), there = peer_side();
      EXPECT_EQ(texts_of(here), texts_of(there)) << c.name;
      if (!c.edit_here_too) {
        EXPECT_EQ(result.fetched, 1) << c.name;
        EXPECT_EQ(note->body, "edited on A\n") << c.name;
      } else {
        EXPECT_EQ(result.conflicts, 1) << c.name;
        EXPECT_EQ(std::get<2>(there.at(note->uniq_id)), "edited here\n") << c.name;
        EXPECT_EQ(count_titled(there, title + " (server version)"), 1) << c.name;
        for (const auto& [id, kept] : there)
          if (std::get<1>(kept) == title + " (server version)") {
            EXPECT_EQ(std::get<2>(kept), "edited on A\n");
          }
      }
    }
    EXPECT_TRUE(same_second) << c.name << ": no edit on A fell in the second of its sync";
  }
  // An edit here in the second of the sync (its version then equals the synchronised one) is sent.
  tNOTE* note = make_note("Edited here", "first\n");
  ASSERT_TRUE(sync_run_result().ok);
  {
    qh_test::FixedClock clock(note->sync_base);
    note->body = "second\n";
    ASSERT_TRUE(note_save(note));
  }
  ASSERT_EQ(note->modified, note->sync_base);
  const tSYNC_RESULT result = sync_run_result();
  EXPECT_EQ(result.pushed, 1);
  EXPECT_EQ(std::get<2>(peer_side().at(note->uniq_id)), "second\n");
  ASSERT_EQ(answers.messages.size(), 1u);  // the one conflict, told here
  EXPECT_EQ(answers.messages[0].first, "Conflict");
}

// A form of a package that A does not have: A refuses it in its answer, saves nothing of it, shows
// no box and answers test-connect throughout; the run goes on with the other notes, and A stays well.
TEST_F(SyncPeers, FormOfAMissingPackageIsRefusedInTheAnswer) {
  const std::string form_text = "[note]\r\ndlc=\"nosuchpackage\"\r\ntmpl=\"gone.ini\"\r\nuniq=\"5d0c2a9ef41bf7e3\"\r\n"
                                "\r\n[data]\r\n5d0c2a9ef41bf7e3.field=\"x\"\r\n";
  tNOTE* form = make_note("Form of a missing package", form_text);
  form->flags |= FLAG_TEMPLATED;
  ASSERT_TRUE(note_save(form));
  make_note("Plain beside it", "plain\n");
  const size_t log_from = peer.log_size();
  Prober prober(peer);
  const tSYNC_RESULT result = sync_run_result();
  // Sent on its own as well, as a client other than the sync would.
  tNOTE scratch;
  sync_whole_apply(&scratch, {tNOTE_KIND::FORM, "Pushed form", form_text, ""});
  const std::string reply = push_reply(peer, sync_push_parts(&scratch) + "title:\nPushed form\nnote:\n" + form_text);
  // A's own edits go on as before.
  peer.push("Made on A after", "fine\n");
  prober.finish();

  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.refused, 1);
  EXPECT_NE(result.failure.find("\"gone.ini\" of the package \"nosuchpackage\", which is not installed"), std::string::npos)
      << result.failure;
  ASSERT_EQ(answers.messages.size(), 1u);  // told here, by the sync that sent it
  EXPECT_EQ(answers.messages[0].second, result.failure);
  EXPECT_EQ(reply.rfind("0\n0\nThe note \"Pushed form\" is a form of the template \"gone.ini\"", 0), 0u) << reply;
  const tSIDE there = peer_side();
  EXPECT_EQ(count_titled(there, "Form of a missing package"), 0);
  EXPECT_EQ(count_titled(there, "Pushed form"), 0);
  EXPECT_EQ(count_titled(there, "Plain beside it"), 1);
  EXPECT_EQ(count_titled(there, "Made on A after"), 1);
  EXPECT_EQ(form->sync_base, 0u);  // tried again by the next run
  EXPECT_GT(prober.asked.load(), 0);
  EXPECT_EQ(prober.unanswered.load(), 0);
  EXPECT_LT(prober.slowest_s.load(), 1.0);
  EXPECT_FALSE(peer.wait_for_log("Attempting to save", log_from, std::chrono::milliseconds(0)));
  EXPECT_FALSE(peer.wait_for_log("inconsistent", log_from, std::chrono::milliseconds(0)));
}

// A shows a box on its screen: the "Error" box of its own sync, started with Ctrl+Shift+S typed
// into it. Its web API answers all the while, and a sync with it completes; Escape then closes it.
TEST_F(SyncPeers, SyncCompletesWhileTheOtherSideShowsABox) {
  peer.stop();
  // A's own sync goes to a port where nothing listens, and ends in its "Error" box.
  const std::string a_syncs_nowhere = text_format("sync_server_name=127.0.0.1\nsync_server_port=%d\nsync_api_key=x\n"
                                                  "sync_server_cert=%s\n", free_port(), peer.cert_file().c_str());
  ASSERT_TRUE(peer.start(true, a_syncs_nowhere)) << "the peer program did not start";
  point_at_peer();
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.open(peer.screen_port()));
  size_t log_from = peer.log_size();
  ASSERT_TRUE(keyboard.chord({KEYSYM_CTRL, KEYSYM_SHIFT, 'S'}));
  ASSERT_TRUE(peer.wait_for_log("Unable to connect to server", log_from, std::chrono::seconds(30))) << "no box on A";
  make_note("Sent while A shows a box", "text\n");
  Prober prober(peer);
  const tSYNC_RESULT result = sync_run_result();
  prober.finish();
  EXPECT_TRUE(result.ok) << result.failure;
  EXPECT_EQ(count_titled(peer_side(), "Sent while A shows a box"), 1);
  EXPECT_EQ(prober.unanswered.load(), 0);
  EXPECT_LT(prober.slowest_s.load(), 1.0);
  // The box was up all the while: A's run ends only once it is closed.
  log_from = peer.log_size();
  EXPECT_FALSE(peer.wait_for_log("Synchronisation failed", 0, std::chrono::milliseconds(0)));
  ASSERT_TRUE(keyboard.chord({KEYSYM_ESCAPE}));
  EXPECT_TRUE(peer.wait_for_log("Synchronisation failed", log_from, std::chrono::seconds(10)));
  EXPECT_TRUE(answers.messages.empty()) << answers.messages[0].second;
}

namespace {

// Instance B is this test's main window with its web server, started as the program starts it (a
// port the system picks, the key from the seed in the preferences); A synchronises with it.
class SyncPeersWindow : public WinFixture {
 protected:
  void configure(tCONFIG* config) override {
    WinFixture::configure(config);
    config_set_str(config, "prefs", "api_port", "https://127.0.0.1:0");
    config_set_str(config, "prefs", "api_key_seed", http_key_random_text(22));
  }
  void TearDown() override {
    http_set_notice_hook(nullptr);
    http_stop();
    if (win) {
      delete win->prefs_dlg;
      win->prefs_dlg = nullptr;
    }
    WinFixture::TearDown();
  }

  // The item of the window's Options menu captioned `caption`, and the menu.
  std::pair<QMenu*, QAction*> options_item(const QString& caption) const {
    for (QAction* top : win->main_menu->actions()) {
      if (top->text() != "Options") continue;
      for (QAction* a : top->menu()->actions())
        if (a->text() == caption) return {top->menu(), a};
    }
    return {nullptr, nullptr};
  }

  static bool titled_here(const std::string& title) {
    for (tBASE* note : all_notes())
      if (note->title == title) return true;
    return false;
  }

  Peer peer;
};

}  // namespace

// B shows its Preferences dialog, chosen from its Options menu with Return. Meanwhile A's sync,
// started with Ctrl+Shift+S typed into A, completes against B's web server: B's note arrives on A,
// A's note is saved on B while the dialog is still up, and B answers test-connect within a second
// throughout. Escape then closes the dialog.
TEST_F(SyncPeersWindow, SyncWithThisSideCompletesWhileItShowsPreferences) {
  ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
  http_init();
  const int port = http_bound_port();
  ASSERT_GT(port, 0);
  const std::string key = http_key_derive(http_key_seed());
  tNOTE* note = note_create();
  note->title = "Made on B";
  note->body = "text of B\n";
  ASSERT_TRUE(note_save(note));
  ASSERT_EQ(win_create(&win), WIN_CREATED);
  const std::string a_syncs_with_b = text_format("sync_server_name=127.0.0.1\nsync_server_port=%d\nsync_api_key=%s\n"
                                                 "sync_server_cert=%s\n", port, key.c_str(), sys_data_path("qh.crt").c_str());
  ASSERT_TRUE(peer.start(true, a_syncs_with_b)) << "the peer program did not start";
  peer.push("Made on A", "text of A\n");
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.open(peer.screen_port()));
  const auto [menu, preferences] = options_item("Edit Preferences...");
  ASSERT_TRUE(preferences);

  // Once the dialog is up: A syncs, B is asked test-connect meanwhile; once A's run has ended,
  // B's store is read and the dialog closed.
  bool dialog_seen = false, arrived_here = false;
  std::atomic<bool> synced{false}, a_ended{false};
  std::unique_ptr<Prober> prober;
  std::thread sync_on_a;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    if (!sync_on_a.joinable()) {
      dialog_seen = dialog->isVisible() && dialog->windowTitle() == "Quillhaven Preferences";
      prober = std::make_unique<Prober>(port, key);
      sync_on_a = std::thread([&] {
        const size_t from = peer.log_size();
        synced = keyboard.chord({KEYSYM_CTRL, KEYSYM_SHIFT, 'S'}) &&
                 peer.wait_for_log(" -- Synchronised: ", from, std::chrono::seconds(30));
        a_ended = true;
      });
      return;
    }
    if (!a_ended) return;
    prober->stop_asking();
    if (!prober->done()) return;  // its last question is answered by this loop
    arrived_here = titled_here("Made on A");
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  watch.start(10);
  QTimer::singleShot(60000, &watch, [] {  // goes with `watch`: never fires into a later test
    if (QWidget* dialog = QApplication::activeModalWidget()) QTest::keyClick(dialog, Qt::Key_Escape);
  });
  const bool chosen = ui_test::choose_in_menu(menu, preferences);
  (void)QTest::qWaitFor([&] { return a_ended && !QApplication::activeModalWidget(); }, 60000);
  watch.stop();
  if (sync_on_a.joinable()) sync_on_a.join();
  EXPECT_TRUE(chosen);
  ASSERT_TRUE(dialog_seen) << "no Preferences dialog on B";
  const std::string log_of_a = qh_test::read_all(peer.root() + "/QuillQX/quillqx.log");
  EXPECT_TRUE(synced) << log_of_a.substr(log_of_a.size() - std::min<size_t>(log_of_a.size(), 2000));
  EXPECT_TRUE(arrived_here);
  EXPECT_NE(peer.uniq_of("Made on B"), 0u);
  ASSERT_TRUE(prober);
  EXPECT_GT(prober->asked.load(), 0);
  EXPECT_EQ(prober->unanswered.load(), 0);
  EXPECT_LT(prober->slowest_s.load(), 1.0);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
