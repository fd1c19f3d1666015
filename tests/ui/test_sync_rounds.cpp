// Three instances of the program, each a child process with its own data folder, synchronising from
// their own windows (Ctrl+Shift+S typed into each) while their notes are changed through their web
// APIs, as a person with a desktop and a laptop does. A and B each have the other as their sync
// server; C, a third instance, has B. Whichever side runs the sync, a note changed on one side only
// arrives on the other as that note, and a run with nothing changed moves nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sync_peer.h"

using namespace sync_peer;

namespace {

constexpr const char* IDLE = "0 fetched, 0 pushed, 0 conflicts";

struct Instance {
  const char* name;
  Peer peer;
  Keyboard keyboard;
};

class SyncRounds : public ::testing::Test {
 protected:
  Instance a{"A"}, b{"B"}, c{"C"};

  // Each instance's sync server, named before any starts; all three again when one of them had
  // to take another port.
  bool start_all() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int pa = a.peer.plan(true), pb = b.peer.plan(true);
      c.peer.plan(true);
      bool ok = a.peer.start(true, syncs_with(b.peer, pb)) && b.peer.start(true, syncs_with(a.peer, pa)) &&
                c.peer.start(true, syncs_with(b.peer, pb));
      ok = ok && a.peer.port() == pa && b.peer.port() == pb;
      for (Instance* x : {&a, &b, &c}) ok = ok && x->keyboard.open(x->peer.screen_port());
      if (ok) return true;
      for (Instance* x : {&a, &b, &c}) x->peer.stop();
    }
    return false;
  }

  static std::string syncs_with(const Peer& server, int port) {
    return text_format("sync_server_name=127.0.0.1\nsync_server_port=%d\nsync_api_key=%s\nsync_server_cert=%s\n", port,
                       server.key().c_str(), server.cert_file().c_str());
  }

  // Runs the instance's sync from its window and gives the text its run ended with ("1 fetched, 0
  // pushed, 0 conflicts" when it succeeded). A box the run shows (a conflict, an error) is named
  // in the text and closed, so the next run finds the window free.
  static std::string sync_from(Instance& x) {
    const size_t from = x.peer.log_size();
    if (!x.keyboard.chord({KEYSYM_CTRL, KEYSYM_SHIFT, 'S'})) return "no keys reached the window";
    std::string boxes;
    size_t boxes_seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string log = x.peer.log_since(from);
      for (size_t at = 0, n = 0; (at = log.find("System Message:", at)) != std::string::npos; ++at, ++n) {
        if (n < boxes_seen) continue;
        ++boxes_seen;
        const size_t title = log.find('\n', log.find('\n', at) + 1) + 1;
        boxes += " [box: " + log.substr(title, log.find('\n', title) - title) + "]";
        x.keyboard.chord({KEYSYM_ESCAPE});
      }
      const size_t done = log.find(" -- Synchronis");
      if (done != std::string::npos && log.find('\n', done) != std::string::npos) {
        std::string text = log.substr(done + 4, log.find('\n', done) - done - 4);
        if (text.rfind("Synchronised: ", 0) == 0) text.erase(0, 14);
        return text + boxes;
      }
      usleep(20000);
    }
    return "no end of the run in the log" + boxes;
  }

  Instance& on(char who) { return who == 'A' ? a : who == 'B' ? b : c; }

  // Every note once on each side, alike on all three, and no kept copy of a conflict.
  void expect_alike(const char* row) {
    const tNOTES on_a = a.peer.notes();
    EXPECT_EQ(on_a, b.peer.notes()) << row;
    EXPECT_EQ(on_a, c.peer.notes()) << row;
    for (const auto& [title, body] : on_a) {
      EXPECT_EQ(on_a.count(title), 1u) << row << ": " << title;
      EXPECT_EQ(title.find("(server version)"), std::string::npos) << row << ": " << title;
    }
  }
};

// One step of a row: a note made or edited through an instance's web API ('p'), or a sync run from
// an instance's window ('s') and what it must say.
struct Step {
  char op, who;
  const char* title;
  const char* text;  // the note's text ('p'), or the run's result ('s')
};

struct Row {
  const char* name;
  std::vector<Step> steps;
};

}  // namespace

TEST_F(SyncRounds, EditsOnEitherSideArriveWithoutCopiesOrFalseConflicts) {
  ASSERT_TRUE(start_all()) << "the three instances did not start";
  // The notes each new file starts with are found alike; once every run moves nothing, the rows
  // begin.
  bool settled = false;
  for (int round = 0; round < 4 && !settled; ++round) {
    settled = true;
    for (Instance* x : {&a, &b, &c}) {
      const std::string result = sync_from(*x);
      EXPECT_NE(result.find(" 0 conflicts"), std::string::npos) << x->name << ": " << result;
      settled = settled && result == IDLE;
    }
  }
  ASSERT_TRUE(settled);
  expect_alike("at the start");

  const Row rows[] = {
      {"N1: made on A, synced from A, edited on B through its web API, synced from B",
       {{'p', 'A', "N1", "made on A"},
        {'s', 'A', "", "0 fetched, 1 pushed, 0 conflicts"},
        {'p', 'B', "N1", "edited on B"},
        {'s', 'B', "", "0 fetched, 1 pushed, 0 conflicts"},
        {'s', 'C', "", "1 fetched, 0 pushed, 0 conflicts"}}},
      {"N2: made on B, synced both ways, edited on A and synced from A, then edited on B and synced from B",
       {{'p', 'B', "N2", "made on B"},
        {'s', 'B', "", "0 fetched, 1 pushed, 0 conflicts"},
        {'s', 'A', "", IDLE},
        {'p', 'A', "N2", "edited on A"},
        {'s', 'A', "", "0 fetched, 1 pushed, 0 conflicts"},
        {'p', 'B', "N2", "edited on B after A"},
        {'s', 'B', "", "0 fetched, 1 pushed, 0 conflicts"},
        {'s', 'C', "", "1 fetched, 0 pushed, 0 conflicts"}}},
      {"N3: fetched by B, then edited on A again and synced from A; edited on B and fetched by A",
       {{'p', 'A', "N3", "made on A"},
        {'s', 'B', "", "1 fetched, 0 pushed, 0 conflicts"},
        {'p', 'A', "N3", "edited on A"},
        {'s', 'A', "", "0 fetched, 1 pushed, 0 conflicts"},
        {'p', 'B', "N3", "edited on B"},
        {'s', 'A', "", "1 fetched, 0 pushed, 0 conflicts"},
        {'s', 'C', "", "1 fetched, 0 pushed, 0 conflicts"}}},
      {"N4: edits alternating between A and B for five rounds, synced from either side",
       {{'p', 'A', "N4", "round 0"},
        {'s', 'A', "", "0 fetched, 1 pushed, 0 conflicts"},
        {'p', 'A', "N4", "round 1"},
        {'s', 'A', "", "0 fetched, 1 pushed, 0 conflicts"},
        {'p', 'B', "N4", "round 2"},
        {'s', 'A', "", "1 fetched, 0 pushed, 0 conflicts"},
        {'p', 'A', "N4", "round 3"},
        {'s', 'B', "", "1 fetched, 0 pushed, 0 conflicts"},
        {'p', 'B', "N4", "round 4"},
        {'s', 'B', "", "0 fetched, 1 pushed, 0 conflicts"},
        {'p', 'A', "N4", "round 5"},
        {'s', 'B', "", "1 fetched, 0 pushed, 0 conflicts"},
        {'s', 'C', "", "1 fetched, 0 pushed, 0 conflicts"}}},
      {"C, a third instance syncing with B only: its edits reach A through B, and A's reach C",
       {{'p', 'C', "N1", "edited on C"},
        {'s', 'C', "", "0 fetched, 1 pushed, 0 conflicts"},
        {'s', 'A', "", "1 fetched, 0 pushed, 0 conflicts"},
        {'p', 'A', "N1", "edited on A after C"},
        {'s', 'A', "", "0 fetched, 1 pushed, 0 conflicts"},
        {'s', 'C', "", "1 fetched, 0 pushed, 0 conflicts"},
        {'p', 'C', "N5", "made on C"},
        {'s', 'C', "", "0 fetched, 1 pushed, 0 conflicts"},
        {'s', 'B', "", "0 fetched, 1 pushed, 0 conflicts"}}},
  };
  for (const Row& row : rows) {
    for (const Step& step : row.steps) {
      Instance& x = on(step.who);
      if (step.op == 'p') {
        x.peer.push(step.title, step.text, x.peer.uniq_of(step.title));
        continue;
      }
      EXPECT_EQ(sync_from(x), step.text) << row.name << ": sync from " << x.name;
    }
    // Nothing changed since: every side's run moves nothing.
    for (Instance* x : {&a, &b, &c}) EXPECT_EQ(sync_from(*x), IDLE) << row.name << ": idle run of " << x->name;
    expect_alike(row.name);
    for (const Step& step : row.steps) {
      if (step.op != 'p') continue;
      EXPECT_EQ(a.peer.uniq_of(step.title), c.peer.uniq_of(step.title)) << row.name << ": " << step.title;
    }
  }
  EXPECT_EQ(a.peer.notes().find("N1")->second, "edited on A after C");
  EXPECT_EQ(b.peer.notes().find("N2")->second, "edited on B after A");
  EXPECT_EQ(c.peer.notes().find("N4")->second, "round 5");
}
