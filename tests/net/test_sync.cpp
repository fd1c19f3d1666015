// sync_run against a stand-in peer that keeps its notes in memory and speaks the web API's formats.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "canned_server.h"
#include "frame/config.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/text.h"
#include "net/sync.h"
#include "net/sync_state.h"
#include "net/sync_wire.h"
#include "store/base.h"
#include "store/book.h"
#include "store/db.h"
#include "store/folder.h"
#include "store/note.h"
#include "store/query.h"
#include "store/todo.h"
#include "support/item_store.h"
#include "support/test_env.h"

using namespace qh_test;

namespace {

const char PEER_KEY[] = "peer*key";

struct PeerNote {
  std::string title, body;
  uint32_t modified = 0;
};

// The peer: notes by uniq_id, a clock that moves on with every save.
class Peer {
 public:
  Peer() : server([this](const CannedRequest& r) { return answer(r); }) {}
  void put(uint64_t id, const std::string& title, const std::string& body, uint32_t modified) {
    std::lock_guard<std::mutex> lock(mutex);
    notes[id] = {title, body, modified};
  }
  std::map<uint64_t, PeerNote> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return notes;
  }
  std::vector<std::string> pushes() {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.path == "/api/push") out.push_back(r.body);
    return out;
  }
  bool refuse_pushes = false;
  bool refuse_new_ids = false;  // an older peer: a push of an id it does not hold fails
  // Ids another kind of item holds on the peer: a note pushed with one is saved under the other.
  std::map<uint64_t, uint64_t> saved_as;
  CannedServer server;

 private:
  tHTTP_REPLY answer(const CannedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex);
    tHTTP_REPLY reply;
    if (r.key != PEER_KEY) {
      reply.status = 403;
      reply.body = "Invalid API key.";
    } else if (r.path == "/api/test-connect") {
      reply.body = "OK!";
    } else if (r.path == "/api/vers.txt") {
      reply.body = text_format(".C\n%d\n--\n", static_cast<int>(notes.size()));
      for (const auto& [id, n] : notes)
        reply.body += text_format(".N\n%llu\n%u\n", static_cast<unsigned long long>(id), n.modified);
    } else if (r.path.rfind("/api/notes/", 0) == 0) {
      const auto it = notes.find(strtoull(r.path.c_str() + 11, nullptr, 16));
      if (it != notes.end())
        reply.body = text_format("tlen: %d\ntitle:\n%s\nblen: %d\nbody:\n%s\n", static_cast<int>(it->second.title.size()),
                                 it->second.title.c_str(), static_cast<int>(it->second.body.size()),
                                 it->second.body.c_str());
    } else if (r.path == "/api/push") {
      reply.body = push(r.body);
    } else {
      reply.status = 404;
    }
    return reply;
  }
  std::string push(const std::string& body) {
    uint64_t id = 0;
    PeerNote note;
    size_t title_at = body.find("title:\n"), note_at = body.find("\nnote:\n");
    if (const size_t at = body.find("uniq_id: "); at != std::string::npos) id = strtoull(body.c_str() + at + 9, nullptr, 16);
    if (title_at == std::string::npos || note_at == std::string::npos) return "0\n0\nbad push";
    note.title = body.substr(title_at + 7, note_at - title_at - 7);
    note.body = body.substr(note_at + 7);
    if (refuse_pushes || (id && !notes.count(id) && refuse_new_ids)) return "0\n0\nCould not save or create note.";
    if (const auto as = saved_as.find(id); as != saved_as.end()) id = as->second;
    if (!id) id = next_id++;
    note.modified = ++clock;
    notes[id] = note;
    return text_format("%llx\n%u", static_cast<unsigned long long>(id), note.modified);
  }
  std::mutex mutex;
  std::map<uint64_t, PeerNote> notes;
  uint64_t next_id = 0x20000000001;
  uint32_t clock = 1800000000;
};

class Sync : public ::testing::Test {
 protected:
  void SetUp() override {
    log_open();
    ASSERT_EQ(open_item_store(data.path("main.qv3")), 1);
    cfg = config_new();
    cfg->app_filename = data.path("main.cfg");
    prefs_set(cfg);
    std::ofstream(data.path("peer.crt")) << peer.server.cert_pem();
    config_set_str(cfg, "prefs", "sync_server_name", "127.0.0.1");
    config_set_str(cfg, "prefs", "sync_server_port", std::to_string(peer.server.port()));
    config_set_str(cfg, "prefs", "sync_api_key", PEER_KEY);
    config_set_str(cfg, "prefs", "sync_server_cert", data.path("peer.crt"));
    // The notes a new database file starts with take part like any other; mark them synchronised
    // with a peer that has forgotten them, so they stay out of the way.
    for (tBASE* note : all_notes()) {
      note->sync_base = note->modified;
      note->keep_modified = 1;
      ASSERT_TRUE(note_save(static_cast<tNOTE*>(note)));
    }
  }
  void TearDown() override {
    prefs_set(nullptr);
    config_free(cfg);
    db_close();
    base_caches_clear();
  }
  tNOTE* make_note(const std::string& title, const std::string& body, uint32_t modified, uint32_t sync_base,
                   uint64_t uniq_id = 0) {
    tNOTE* note = note_create();
    note->title = title;
    note->body = body;
    if (uniq_id) note->uniq_id = uniq_id;
    note->modified = modified;
    note->sync_base = sync_base;
    note->keep_modified = 1;
    EXPECT_TRUE(note_save(note));
    return note;
  }

  TempAppData data;
  ScriptedAnswers answers;
  Peer peer;
  tCONFIG* cfg = nullptr;
};

}  // namespace

// The state kept between runs: this side's id and agreements per peer. A file of an older version
// holds one peer's agreements under no name; the first run takes them as its server's.
TEST(SyncState, AgreementsPerPeerAndAnOlderFileTakenOver) {
  TempAppData data;
  write_all(sync_state_path(), "1000000000a 1700000000 00000000000000ff\n");
  tSYNC_STATE state = sync_state_read(sync_state_path());
  ASSERT_EQ(state.peers[SYNC_UNNAMED_PEER].count(0x1000000000a), 1u);
  EXPECT_FALSE(sync_agreement("server-B", 0x1000000000a));
  sync_agree("server-B", 0x1000000000b, 1700000100, 0x12);
  sync_adopt_unnamed("server-B");
  sync_agree("peer-C", 0x1000000000a, 1700000200, 0x34);
  const std::string self = sync_self_id();
  EXPECT_EQ(self.size(), 16u);
  ASSERT_TRUE(sync_state_save());

  state = sync_state_read(sync_state_path());
  EXPECT_EQ(state.self, self);
  EXPECT_EQ(state.peers.count(SYNC_UNNAMED_PEER), 0u);
  ASSERT_EQ(state.peers["server-B"].size(), 2u);
  EXPECT_EQ(state.peers["server-B"][0x1000000000a].version, 1700000000u);
  EXPECT_EQ(state.peers["server-B"][0x1000000000a].hash, 0xffu);
  EXPECT_EQ(state.peers["peer-C"][0x1000000000a].hash, 0x34u);
  EXPECT_TRUE(sync_agreed_with_any(0x1000000000b));
  EXPECT_FALSE(sync_agreed_with_any(0x1000000000c));
  for (const char* bad : {"", "two words", "line\nfeed", "peer/../x"}) EXPECT_FALSE(sync_peer_id_valid(bad)) << bad;
  EXPECT_TRUE(sync_peer_id_valid("@127.0.0.1:9901"));
}

TEST_F(Sync, IncompleteSettingsSendNothing) {
  config_set_str(cfg, "prefs", "sync_api_key", "");
  EXPECT_FALSE(sync_run());
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].second, "Invalid or incomplete settings for sync server. Please try again.");
  EXPECT_TRUE(peer.server.requests().empty());
}

TEST_F(Sync, WrongKeyIsAConnectionFailure) {
  config_set_str(cfg, "prefs", "sync_api_key", "wrong");
  EXPECT_FALSE(sync_run());
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].second, "Unable to connect to server, please check settings and try again.");
  EXPECT_EQ(peer.server.requests().size(), 1u);
}

TEST_F(Sync, FirstSyncCreatesLocalNotesOnServerAndFetchesServerNotes) {
  for (bool older_peer : {false, true}) {
    SCOPED_TRACE(older_peer ? "older peer" : "peer that takes new ids");
    peer.refuse_new_ids = older_peer;
    const size_t pushed_before = peer.pushes().size();
    tNOTE* mine = make_note("Mine", "local text", 1700000000, 0);
    const uint64_t made_id = mine->uniq_id;
    const uint64_t theirs_id = older_peer ? 0x1000000000f : 0x1000000000a;
    peer.put(theirs_id, "Theirs", "server\r\ntext", 1750000000);
    ASSERT_EQ(sync_run(), std::optional<std::string>("]] DoSync"));
    EXPECT_TRUE(answers.messages.empty()) << answers.messages[0].second;
    // The local note went with its id; an older peer refused it and got it again without one.
    const auto all = peer.pushes();
    const std::vector<std::string> pushes(all.begin() + static_cast<long>(pushed_before), all.end());
    ASSERT_EQ(pushes.size(), older_peer ? 2u : 1u);
    EXPECT_NE(pushes.front().find("uniq_id:"), std::string::npos);
    EXPECT_EQ(pushes.back().find("uniq_id:") == std::string::npos, older_peer);
    EXPECT_EQ(mine->uniq_id == made_id, !older_peer);
    const auto server = peer.snapshot();
    ASSERT_TRUE(server.count(mine->uniq_id));
    EXPECT_EQ(server.at(mine->uniq_id).title, "Mine");
    EXPECT_EQ(mine->sync_base, server.at(mine->uniq_id).modified);
    EXPECT_EQ(mine->modified, mine->sync_base);
    // The server's note arrived with its id, text and version.
    const tBASE* theirs = base_find_uniq(theirs_id);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->title, "Theirs");
    EXPECT_EQ(theirs->body, "server\r\ntext");
    EXPECT_EQ(theirs->modified, 1750000000u);
    EXPECT_EQ(theirs->sync_base, 1750000000u);
    // A second run finds nothing to do.
    const size_t requests = peer.server.requests().size();
    ASSERT_TRUE(sync_run());
    EXPECT_EQ(peer.server.requests().size(), requests + 2);  // test-connect and vers.txt only
  }
}

// Two new files made in the same second: a local note shares its id with another server note, and
// the server holds the same note (title and text) under a third id. It becomes that note, once.
TEST_F(Sync, NoteWhoseIdTheServerGaveAnotherIsStillMatchedByItsText) {
  peer.put(0x1000000000b, "Intro", "welcome", 1750000000);
  tNOTE* mine = make_note("Intro", "welcome", 1700000000, 0, 0x1000000000a);
  peer.put(0x1000000000a, "Example", "other", 1750000000);
  ASSERT_EQ(sync_run(), std::optional<std::string>("]] DoSync"));
  EXPECT_TRUE(answers.messages.empty()) << answers.messages[0].second;
  EXPECT_EQ(mine->uniq_id, 0x1000000000bu);
  int intros = 0;
  for (const auto& [id, note] : peer.snapshot()) intros += note.title == "Intro";
  EXPECT_EQ(intros, 1);
  intros = 0;
  for (tBASE* note : all_notes()) intros += note->title == "Intro";
  EXPECT_EQ(intros, 1);
  ASSERT_TRUE(base_find_uniq(0x1000000000a));
  EXPECT_EQ(base_find_uniq(0x1000000000a)->title, "Example");
}

// The server saved a note under an id of its own (another kind of item had its id there) and the
// reply was lost; a second local note has that id. Each stays one note on both sides.
TEST_F(Sync, NoteTheServerSavedUnderAnIdOfItsOwnIsMatchedNotCopied) {
  tNOTE* sent = make_note("Sent", "its reply was lost", 1700000000, 0, 0x1000000000a);
  tNOTE* other = make_note("Other", "never sent", 1700000001, 0, 0x1000000000b);
  peer.put(0x1000000000b, "Sent", "its reply was lost", 1750000000);
  ASSERT_EQ(sync_run(), std::optional<std::string>("]] DoSync"));
  EXPECT_TRUE(answers.messages.empty()) << answers.messages[0].second;
  EXPECT_EQ(sent->uniq_id, 0x1000000000bu);
  EXPECT_EQ(sent->sync_base, 1750000000u);
  EXPECT_NE(other->uniq_id, 0x1000000000bu);
  std::multiset<std::string> here, there;
  for (tBASE* note : all_notes()) here.insert(note->title);
  for (const auto& [id, note] : peer.snapshot()) there.insert(note.title);
  for (const char* title : {"Sent", "Other"}) {
    EXPECT_EQ(here.count(title), 1u) << title;
    EXPECT_EQ(there.count(title), 1u) << title;
  }
  EXPECT_EQ(peer.snapshot().at(other->uniq_id).title, "Other");
}

// A push the server saves under an id of its own, which a local note not yet sent has: that note
// takes a new id before it is sent, so it does not replace the first one on the server.
TEST_F(Sync, IdTheServerGivesIsLeftToThePushedNote) {
  tNOTE* first = make_note("First", "one", 1700000000, 0, 0x1000000000a);
  tNOTE* second = make_note("Second", "two", 1700000001, 0, 0x1000000000b);
  peer.saved_as[0x1000000000a] = 0x1000000000b;
  ASSERT_EQ(sync_run(), std::optional<std::string>("]] DoSync"));
  EXPECT_TRUE(answers.messages.empty()) << answers.messages[0].second;
  const auto server = peer.snapshot();
  ASSERT_TRUE(server.count(first->uniq_id));
  ASSERT_TRUE(server.count(second->uniq_id));
  EXPECT_EQ(first->uniq_id, 0x1000000000bu);
  EXPECT_EQ(server.at(first->uniq_id).title, "First");
  EXPECT_EQ(server.at(second->uniq_id).title, "Second");
}

// A server note whose id a local book has: the note arrives, the book is left alone, and the next
// run finds nothing to do.
TEST_F(Sync, ServerNoteWithTheIdOfALocalBookArrivesBesideIt) {
  tBOOK* book = book_create();
  ASSERT_TRUE(book);
  book->title = "Journal";
  ASSERT_TRUE(book_save(book));
  peer.put(book->uniq_id, "From the server", "text", 1750000000);
  ASSERT_TRUE(sync_run());
  EXPECT_EQ(book->title, "Journal");
  const tBASE* note = sync_find_note(book->uniq_id);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->title, "From the server");
  EXPECT_EQ(note->sync_base, 1750000000u);
  const size_t requests = peer.server.requests().size();
  ASSERT_TRUE(sync_run());
  EXPECT_EQ(peer.server.requests().size(), requests + 2);  // test-connect and vers.txt only
}

TEST_F(Sync, ChangedOnServerIsFetched) {
  tNOTE* note = make_note("Old", "old", 1700000000, 1700000000, 0x1000000000b);
  peer.put(note->uniq_id, "New", "new text from the server", 1700000100);
  ASSERT_TRUE(sync_run());
  EXPECT_EQ(note->title, "New");
  EXPECT_EQ(note->body, "new text from the server");
  EXPECT_EQ(read_all(data.path("quillqx.log")).find("new text from the server"), std::string::npos)
      << "fetched texts stay out of the log";
  EXPECT_EQ(note->modified, 1700000100u);
  EXPECT_TRUE(peer.pushes().empty());
}

TEST_F(Sync, ConflictKeepsBothVersions) {
  tNOTE* note = make_note("Plan", "local edit", 1700000200, 1700000000, 0x1000000000c);
  peer.put(note->uniq_id, "Plan", "server edit", 1700000100);
  const size_t before = all_notes().size();
  ASSERT_TRUE(sync_run());
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].first, "Conflict");
  // The local version went to the server under its id; the server's version lives on in a new note
  // here and there.
  const auto server = peer.snapshot();
  EXPECT_EQ(server.at(note->uniq_id).body, "local edit");
  ASSERT_EQ(all_notes().size(), before + 1);
  bool copy_found = false;
  for (tBASE* n : all_notes()) {
    if (n->title != "Plan (server version)") continue;
    copy_found = true;
    EXPECT_EQ(n->body, "server edit");
    ASSERT_TRUE(server.count(n->uniq_id));
    EXPECT_EQ(server.at(n->uniq_id).body, "server edit");
  }
  EXPECT_TRUE(copy_found);
}

TEST_F(Sync, EmptyTitleOnServerLeavesNoStrayNote) {
  peer.put(0x1000000000d, "", "body only", 1700000000);
  const size_t before = all_notes().size();
  const int32_t last_page = db_last_id();
  ASSERT_TRUE(sync_run());
  EXPECT_EQ(all_notes().size(), before);
  EXPECT_EQ(db_last_id(), last_page);
}

TEST_F(Sync, RefusedPushIsAFailure) {
  tNOTE* note = make_note("Mine", "text", 1700000000, 0);
  const uint64_t id = note->uniq_id;
  peer.refuse_pushes = true;
  EXPECT_FALSE(sync_run());
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_NE(answers.messages[0].second.find("did not save the note \"Mine\""), std::string::npos);
  EXPECT_EQ(note->uniq_id, id);
  EXPECT_EQ(note->sync_base, 0u);
}

TEST_F(Sync, FetchKeepsRichTextAndTheServerText) {
  tNOTE* note = make_note("Styled", "plain view", 1700000000, 1700000000, 0x1000000000e);
  note->rtf = "{\\rtf1 {\\b plain} view\\par}";
  note->flags |= FLAG_RTF;
  note->keep_modified = 1;
  ASSERT_TRUE(note_save(note));
  peer.put(note->uniq_id, "Styled", "edited on the server", 1700000100);
  const size_t before = all_notes().size();
  ASSERT_TRUE(sync_run());
  EXPECT_EQ(note->body, "plain view");
  ASSERT_TRUE(note->rtf);
  EXPECT_EQ(*note->rtf, "{\\rtf1 {\\b plain} view\\par}");
  ASSERT_EQ(all_notes().size(), before + 1);
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].first, "Conflict");
}

TEST_F(Sync, UnknownCertificateIsTrustedOnlyWhenTheUserAgrees) {
  config_set_str(cfg, "prefs", "sync_server_cert", "");
  const std::string fingerprint = sync_cert_fingerprint(peer.server.cert_pem());
  ASSERT_FALSE(fingerprint.empty());

  answers.answers = {0};
  EXPECT_FALSE(sync_run());
  ASSERT_EQ(answers.questions.size(), 1u);
  EXPECT_NE(answers.questions[0].second.find(fingerprint), std::string::npos);
  EXPECT_TRUE(peer.server.requests().empty());  // the key never went to an untrusted server
  EXPECT_STREQ(prefs_get_str("prefs", "sync_server_cert"), "");

  answers.answers = {1};
  EXPECT_TRUE(sync_run());
  EXPECT_EQ(answers.questions.size(), 2u);
  const std::string kept = prefs_get_str("prefs", "sync_server_cert");
  EXPECT_EQ(sync_cert_fingerprint(read_all(kept)), fingerprint);
  EXPECT_TRUE(sync_run());
  EXPECT_EQ(answers.questions.size(), 2u);  // asked once only
}

TEST_F(Sync, EmptyPortMeansThePortOfTheOwnServer) {
  config_set_str(cfg, "prefs", "sync_server_port", "");
  config_set_str(cfg, "prefs", "api_port", "https://0.0.0.0:" + std::to_string(peer.server.port()));
  EXPECT_TRUE(sync_run());
  EXPECT_FALSE(peer.server.requests().empty());
}

// Driven step by step as the window drives it: the note is edited after the server's text came
// back and before the run takes it.
TEST_F(Sync, NoteEditedWhileTheSyncRunsIsNotOverwritten) {
  tNOTE* note = make_note("Shared", "old", 100, 100, 0xabc);
  peer.put(0xabc, "Shared", "theirs", 200);
  tSYNC_RUN* run = sync_begin();
  ASSERT_TRUE(run);
  while (sync_step(run) != tSYNC_STEP::NONE) {
    tSYNC_TRANSFER* transfer = sync_transfer(run);
    ASSERT_TRUE(transfer);
    sync_transfer_perform(transfer, nullptr);
    const tSYNC_REPLY reply = sync_transfer_close(transfer);
    if (reply.body && reply.body->find("theirs") != std::string::npos) {
      note->body = "typed meanwhile";
      note->keep_modified = 0;
      ASSERT_TRUE(note_save(note));
    }
    sync_answer(run, reply);
  }
  const tSYNC_RESULT result = sync_end(run);
  EXPECT_TRUE(result.ok) << result.failure;
  EXPECT_EQ(result.conflicts, 1);
  EXPECT_EQ(base_find_uniq(0xabc)->body, "typed meanwhile");
  int copies = 0;
  for (tBASE* n : all_notes()) copies += n->title == "Shared (server version)" && n->body == "theirs";
  EXPECT_EQ(copies, 1);
}

// A file opened afresh holds its notes at header level: what the sync sends and saves it reads in
// full first.
TEST_F(Sync, FreshlyOpenedFileSyncs) {
  make_note("Never sent", "new here", 1700000000, 0);
  tNOTE* fetched = make_note("Old", "old", 1700000000, 1700000000, 0x10000000011);
  tNOTE* changed = make_note("Changed here", "edited", 1700000300, 1700000000, 0x10000000012);
  peer.put(fetched->uniq_id, "New", "from the server", 1700000100);
  peer.put(changed->uniq_id, "Changed here", "before", 1700000000);
  db_close();
  base_caches_clear();
  ASSERT_EQ(open_item_store(data.path("main.qv3")), 1);
  ASSERT_TRUE(sync_run());
  EXPECT_TRUE(answers.messages.empty()) << answers.messages[0].second;
  const auto server = peer.snapshot();
  EXPECT_EQ(server.at(0x10000000012).body, "edited");
  int sent = 0;
  for (const auto& [id, note] : server) sent += note.title == "Never sent" && note.body == "new here";
  EXPECT_EQ(sent, 1);
  db_close();
  base_caches_clear();
  ASSERT_EQ(open_item_store(data.path("main.qv3")), 1);
  EXPECT_EQ(base_find_uniq(0x10000000011)->body, "from the server");
}

