// Two instances synchronising. Instance A is the program itself, started as a child process with its
// own data folder and a loopback port picked at run time; instance B is this test's main window
// (its own data folder), whose Synchronize Now command runs against A. Both sides are read back:
// B from its store, A through its web API. A relay between them can hold a connection, to show
// the window answering while the server keeps it waiting, and cancels during such a wait.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "frame/appdata.h"
#include "frame/log.h"
#include "net/http_key.h"
#include "net/sync.h"
#include "store/db_item.h"
#include "store/note.h"
#include "store/query.h"
#include "ui/window/sync.h"
#include "sync_peer.h"
#include "ui_helpers.h"
#include "win_fixture.h"

namespace {

using namespace sync_peer;

// A relay on a loopback port that passes every connection on to the peer, holding the connection
// numbered `hold_at` (counted from 1) for `hold_ms` before it passes anything.
class Relay {
 public:
  explicit Relay(int target) : target_(target) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listener_, 16) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
    accepter_ = std::thread([this] { accept_loop(); });
  }
  ~Relay() {
    stopping_ = true;
    accepter_.join();
    for (auto& t : links_) t.join();
    close(listener_);
  }
  int port() const { return port_; }
  int connections() const { return count_; }
  std::atomic<int> hold_at{0};
  int hold_ms = 5000;

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      const bool hold = ++count_ == hold_at;
      links_.emplace_back([this, client, hold] { link(client, hold); });
    }
  }

  void link(int client, bool hold) {
    if (hold) std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(target_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) pump(client, server);
    close(server);
    close(client);
  }

  void pump(int a, int b) {
    char buf[16384];
    while (!stopping_) {
      pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (poll(p, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
        if (n <= 0 || send(p[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
      }
    }
  }

  int target_, listener_ = -1, port_ = 0;
  std::atomic<int> count_{0};
  std::atomic<bool> stopping_{false};
  std::thread accepter_;
  std::vector<std::thread> links_;
};

class WinSyncTest : public WinFixture {
 protected:
  Peer peer;

  void TearDown() override {
    if (win) win_sync_stop(win);
    WinFixture::TearDown();
  }

  // Points B at a port of A (or of a relay) and opens its window.
  void create(int port) {
    config_set_str(cfg, "prefs", "sync_server_name", "127.0.0.1");
    config_set_str(cfg, "prefs", "sync_server_port", std::to_string(port));
    config_set_str(cfg, "prefs", "sync_api_key", peer.key());
    ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
    ASSERT_EQ(win_create(&win), WIN_CREATED);
  }

  // Ids of new notes are the second of their making and a count, on both sides alike: each side
  // makes its notes in seconds of its own, so that no two different notes share an id.
  void start_peer() {
    next_second();
    ASSERT_TRUE(peer.start()) << "the peer program did not start";
  }

  void trust_peer() { config_set_str(cfg, "prefs", "sync_server_cert", peer.cert_file()); }

  // Runs the event loop until the run under way has ended; false when it took over 30 s.
  bool wait_for_sync(const std::function<void()>& each_turn = nullptr) {
    QElapsedTimer clock;
    clock.start();
    while (win_sync_running(win)) {
      if (clock.elapsed() > 30000) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      if (each_turn) each_turn();
    }
    return true;
  }

  std::string sync_now() {
    win->sync->item_sync->trigger();
    EXPECT_TRUE(wait_for_sync());
    return win->statusbar->text;
  }

  static tBASE* make_note(const std::string& title, const std::string& body) {
    tNOTE* note = note_create();
    note->title = title;
    note->body = body;
    return db_save_typed(note);
  }

  static tNOTES local_notes() {
    tNOTES out;
    const std::string empty;
    tLIST* list = base_query({.findtypes = TYPE_NOTE, .search = &empty});
    for (int32_t i = 0; i < list_count(list); ++i) {
      auto* note = static_cast<tBASE*>(list_get(list, i));
      out.emplace(note->title, without_cr(note->body));
    }
    list_free(list);
    return out;
  }

  static int count_titled(const tNOTES& notes, const std::string& title) {
    return static_cast<int>(notes.count(title));
  }

  // The seconds of both sides' save stamps move on, so that a change is newer than the last sync.
  static void next_second() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }
};

TEST_F(WinSyncTest, TwoInstancesAgreeAfterNewNotesEditsAndAConflict) {
  start_peer();
  peer.push("Made on A", "alpha");
  peer.push("Edited on A", "first");
  next_second();
  make_note("Made on B", "beta");
  tBASE* edited_on_b = make_note("Edited on B", "one");
  tBASE* both = make_note("Both", "start");
  create(peer.port());
  EXPECT_TRUE(win->sync->item_sync->isEnabled());
  answers.answers = {1};  // trust the peer's certificate when asked

  // First sync: a certificate never seen before is shown with its fingerprint and kept.
  win_k_any(win, 0x30000053);  // Ctrl+Shift+S
  EXPECT_TRUE(win_sync_running(win));
  EXPECT_FALSE(win->sync->item_sync->isEnabled());
  EXPECT_TRUE(win->sync->item_cancel->isEnabled());
  ASSERT_TRUE(wait_for_sync());
  ASSERT_EQ(answers.questions.size(), 1u);
  const auto peer_cert = qh_test::read_all(peer.cert_file());
  EXPECT_NE(answers.questions[0].second.find(sync_cert_fingerprint(peer_cert)), std::string::npos);
  EXPECT_EQ(qh_test::read_all(prefs_get_str("prefs", "sync_server_cert")), peer_cert);
  EXPECT_TRUE(win->sync->last.ok) << win->sync->last.failure;
  EXPECT_EQ(local_notes(), peer.notes());
  EXPECT_EQ(count_titled(local_notes(), "Made on A"), 1);
  EXPECT_EQ(count_titled(peer.notes(), "Made on B"), 1);

  // An edit on each side travels; a note changed on both sides keeps both versions on both sides.
  next_second();
  peer.push("Edited on A", "second", peer.uniq_of("Edited on A"));
  peer.push("Both", "from A", peer.uniq_of("Both"));
  edited_on_b->body = "two";
  db_save_typed(edited_on_b);
  both->body = "from B";
  db_save_typed(both);
  EXPECT_EQ(sync_now(), "Synchronised: 1 fetched, 3 pushed, 1 conflicts");
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].first, "Conflict");
  const tNOTES after = local_notes();
  EXPECT_EQ(after, peer.notes());
  EXPECT_EQ(after.find("Edited on A")->second, "second");
  EXPECT_EQ(after.find("Edited on B")->second, "two");
  EXPECT_EQ(after.find("Both")->second, "from B");
  EXPECT_EQ(after.find("Both (server version)")->second, "from A");

  // Nothing changed since: the next sync changes nothing on either side.
  const auto versions = peer.versions();
  EXPECT_EQ(sync_now(), "Synchronised: 0 fetched, 0 pushed, 0 conflicts");
  EXPECT_EQ(local_notes(), after);
  EXPECT_EQ(peer.versions(), versions);
}

TEST_F(WinSyncTest, WindowAnswersWhileTheServerHoldsARequest) {
  start_peer();
  peer.push("On A", "a");
  trust_peer();
  Relay relay(peer.port());
  relay.hold_at = 2;  // the version listing, after the connection test
  create(relay.port());

  win->sync->item_sync->trigger();
  // While the server holds the request, the window takes keys and its timers keep time.
  QElapsedTimer clock;
  clock.start();
  qint64 last_tick = 0, longest_gap = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longest_gap = std::max(longest_gap, clock.elapsed() - last_tick);
    last_tick = clock.elapsed();
  });
  ticker.start(20);
  bool key_taken_while_held = false;
  int presses = 0;
  ASSERT_TRUE(wait_for_sync([&] {
    if (relay.connections() < 2 || clock.elapsed() < 1000 || presses > 0) return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier);
    QWidget* focus = QApplication::focusWidget();
    QApplication::sendEvent(focus && focus->window() == win->dlg_main ? focus : win->dlg_main, &press);
    ++presses;
    key_taken_while_held = win->tab == 2 && win_sync_running(win);
  }));
  EXPECT_GE(clock.elapsed(), 4500);  // the hold really happened
  EXPECT_TRUE(key_taken_while_held);
  EXPECT_LT(longest_gap, 2000);  // far below the 5 s a waiting GUI thread would show
  EXPECT_TRUE(win->sync->last.ok) << win->sync->last.failure;
  EXPECT_EQ(win->statusbar->text.rfind("Synchronised: ", 0), 0u) << win->statusbar->text;
  EXPECT_EQ(local_notes(), peer.notes());
}

TEST_F(WinSyncTest, ReplyWaitsWhileAModalBoxIsUp) {
  start_peer();
  trust_peer();
  Relay relay(peer.port());  // counts the requests
  create(relay.port());
  win->sync->item_sync->trigger();
  {
    tSYS_MODAL box;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The connection test has its reply by now; it waits, and so does every request after it.
    EXPECT_EQ(relay.connections(), 1);
    EXPECT_TRUE(win_sync_running(win));
  }
  ASSERT_TRUE(wait_for_sync());
  EXPECT_GT(relay.connections(), 2);
  EXPECT_TRUE(win->sync->last.ok) << win->sync->last.failure;
  EXPECT_EQ(local_notes(), peer.notes());
}

TEST_F(WinSyncTest, CancelLeavesBothSidesConsistent) {
  start_peer();
  trust_peer();
  Relay relay(peer.port());
  create(relay.port());
  EXPECT_NE(sync_now().find("Synchronised:"), std::string::npos);  // both sides start out alike
  peer.push("A1", "a1");
  peer.push("A2", "a2");
  next_second();
  make_note("B1", "b1");
  make_note("B2", "b2");
  const tNOTES local_before = local_notes();

  // A read held by the server stops at once, and nothing has changed.
  int start = relay.connections();
  relay.hold_at = start + 2;  // the connection test, then the version listing
  QElapsedTimer clock, since_cancel;
  clock.start();
  win->sync->item_sync->trigger();
  ASSERT_TRUE(wait_for_sync([&] {
    if (relay.connections() >= start + 2 && clock.elapsed() > 500 && !since_cancel.isValid()) {
      since_cancel.start();
      QAction* cancel = win->sync->item_cancel;  // chosen in its menu, as the user does
      EXPECT_TRUE(ui_test::choose_in_menu(qobject_cast<QMenu*>(cancel->parent()), cancel));
    }
  }));
  ASSERT_TRUE(since_cancel.isValid());
  EXPECT_LT(since_cancel.elapsed(), 4000);  // well before the held reply would come
  EXPECT_EQ(win->statusbar->text, "Synchronisation cancelled");
  EXPECT_EQ(local_notes(), local_before);

  // A cancel during the pushes lets the push under way finish (the notes go in one request); the
  // run stops after it. (How many requests come before the push depends on what the two windows'
  // editors saved meanwhile.)
  bool cancelled_at_push = false;
  win->sync->item_sync->trigger();
  ASSERT_TRUE(wait_for_sync([&] {
    if (!cancelled_at_push && win->sync->run && sync_step_changes_server(win->sync->run)) {
      cancelled_at_push = true;
      win->sync->item_cancel->trigger();
    }
  }));
  ASSERT_TRUE(cancelled_at_push);
  EXPECT_GE(win->sync->last.pushed, 2);  // the batch under way was seen through

  // The next run completes what was left, and nothing arrives twice.
  EXPECT_NE(sync_now().find("Synchronised:"), std::string::npos);
  const tNOTES local = local_notes();
  EXPECT_EQ(local, peer.notes());
  for (const char* title : {"A1", "A2", "B1", "B2"}) EXPECT_EQ(count_titled(local, title), 1) << title;
}

TEST_F(WinSyncTest, IncompleteSettingsKeepTheCommandDisabled) {
  ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
  ASSERT_EQ(win_create(&win), WIN_CREATED);
  EXPECT_FALSE(win->sync->item_sync->isEnabled());
  EXPECT_FALSE(win->sync->item_cancel->isEnabled());
  win_sync_now(win);  // the shortcut reaches it anyway
  EXPECT_FALSE(win_sync_running(win));
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].second, "Invalid or incomplete settings for sync server. Please try again.");
}

TEST_F(WinSyncTest, UnreachableServerSaysWhyInTheStatusBar) {
  create(free_port());  // nothing listens there
  EXPECT_EQ(sync_now(), "Synchronisation failed: Unable to connect to server, please check settings and try again. "
                        "(the server did not accept the connection)");
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].first, "Error");
  EXPECT_TRUE(win->sync->item_sync->isEnabled());  // ready to try again
}

}  // namespace
