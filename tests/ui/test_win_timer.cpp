// The periodic timers: their periods, the pause while a modal box is up, the anniversary clean-up
// and pushes through the local web server while a note is being edited.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "frame/appdata.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "net/http.h"
#include "store/db_item.h"
#include "ui/dialogs/prefs.h"
#include "net/http_notes.h"
#include "net/sync_wire.h"
#include "store/query.h"
#include "ui/window/editor.h"
#include "ui/window/rich_push.h"
#include "view_fixture.h"
#include "win_fixture.h"

using view_test::holds;
using view_test::ViewTest;

namespace {

// Checks the window's periodic timers and the path of a web push from an HTTP request to the store
// and the open editor. Some tests call the tick functions directly and so need no waiting; others
// send real requests from a client thread while the GUI thread's event loop serves them. Such
// pushes need the window's timers running, because the window refreshes its view in batches after
// the reply has gone out. Tests that started the timers stop them before they reopen the store.
constexpr int64_t DAY = 86400;

// A blocking HTTP request on its own thread; the GUI thread serves it through its event loop.
std::string http_post(int port, const std::string& target, const std::string& body) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // A failed socket, connection or send ends in an empty reply, which the tests' searches for a
  // status then reject.
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // Connection: close matters to the read loop below, which parses no lengths and takes the end
    // of the stream as the end of the reply.
    const std::string request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
      char buf[4096];
      // recv gives 0 at the end of the stream and -1 on an error; both end the loop and keep what
      // has arrived.
      for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return reply;
}

// Works on the window that ViewTest holds by value, hence &win in the calls. A test starts the
// server and the timers itself when it needs them.
class TimerTest : public ViewTest {
 protected:
  static constexpr const char* KEY = "view-test-key";

  void start_server() {
    tHTTP_OPTIONS options;
    // Port 0 lets the system choose a free port, so runs do not collide; http_bound_port tells the
    // clients which one it was.
    options.url = "http://127.0.0.1:0";
    options.document_root = app.root();
    options.api_key = KEY;
    ASSERT_EQ(http_start(options), 1);
  }

  // Timers stop first so no tick reaches a window being torn down. The push count does not belong
  // to the window, so it is emptied here to keep pushes of one test out of the next.
  void TearDown() override {
    win_timers_stop(&win);
    http_stop();
    http_take_push_count();
    ViewTest::TearDown();
  }

  // The id goes out in hexadecimal: an id of 255 gives the line "uniq_id:ff". The title has its
  // own line and the text runs from below "note:" to the end.
  static std::string push_body(const tBASE* item, const std::string& title, const std::string& text) {
    return text_format("uniq_id:%llx\ntitle:\n%s\nnote:\n%s", static_cast<unsigned long long>(item->uniq_id),
                       title.c_str(), text.c_str());
  }

  // Pushes a note through the web API and runs the event loop until the reply is in and the
  // window has taken the batch of pushes.
  std::string push(const tBASE* item, const std::string& title, const std::string& text) {
    return push_all({push_body(item, title, text)}).back();
  }

  // Sends the push bodies one after the other from one client; the replies.
  std::vector<std::string> push_all(const std::vector<std::string>& bodies) {
    // Only this flag is read while the client runs; the replies are left alone until the join.
    std::atomic<bool> done{false};
    std::vector<std::string> replies;
    std::thread client([&] {
      for (const std::string& body : bodies)
        replies.push_back(http_post(http_bound_port(), std::string("/api/push?key=") + KEY, body));
      done = true;
    });
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      // The reply alone is not enough: it can arrive while push_batch is still running and the
      // view has not been refreshed yet.
      if (done && !win.timers->push_batch->isActive()) loop.quit();
    });
    check.start(5);
    // Ends the wait after ten seconds if the condition never holds. With loop as its context the
    // shot is dropped once loop is destroyed.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // Must come before the return, as the thread writes to locals of this function.
    client.join();
    return replies;
  }

  tANNIVERSARY* anniversary(const std::string& title, int64_t due, uint32_t flags) {
    tANNIVERSARY* a = anniversary_create();
    a->title = title;
    a->due_ts = static_cast<int32_t>(due);
    // Adds to the flags anniversary_create has set, so tests mask with MARKS before they compare.
    a->flags |= flags;
    anniversary_save(a);
    return a;
  }
};

// The marks the clean-up removes together once an anniversary is long enough past.
constexpr uint32_t MARKS = FLAG_DONE | FLAG_ALARM1_ACK | FLAG_ALARM2_ACK;

}  // namespace

TEST_F(TimerTest, PeriodsFollowThePreferences) {
  struct Case {
    const char* alert_freq;  // nullptr: absent
    int minutes;
  } cases[] = {{nullptr, 2}, {"0", 2}, {"-5", 2}, {"abc", 2}, {"15", 15}};
  // Order matters: a value once set is not removed, so the absent case has to come first. The last
  // case leaves 15 behind for the reminder period below.
  for (const Case& c : cases) {
    if (c.alert_freq) config_set_str(cfg, "prefs", "alert_freq", c.alert_freq);
    EXPECT_EQ(win_alert_minutes(), c.minutes) << (c.alert_freq ? c.alert_freq : "absent");
  }
  win_timers_start(&win);
  ASSERT_NE(win.timers, nullptr);
  // Periods are in milliseconds: 5 minutes here, 15 * 60000 = 900000 for the reminder, one hour
  // for the clean-up.
  EXPECT_EQ(win.timers->autosave->interval(), 300000);
  EXPECT_EQ(win.timers->reminder->interval(), 900000);
  EXPECT_EQ(win.timers->cleanup->interval(), 3600000);
  EXPECT_TRUE(win.timers->autosave->isActive());
  EXPECT_TRUE(win.timers->reminder->isActive());
  EXPECT_TRUE(win.timers->cleanup->isActive());
}

// The web server keeps serving under a box: its push is taken at once, the view's refresh waits.
TEST_F(TimerTest, EveryTimerButTheWebPollSkipsItsTurnWhileAModalBoxIsUp) {
  config_set_str(cfg, "prefs", "alert_freq", "15");
  win_timers_start(&win);
  tNOTE* note = stored_note("Open", "text");
  win_editobj(&win, note);
  editor()->moveCursor(QTextCursor::End);
  // The typed words stay in the editor until a save, so note->body tells whether the autosave ran.
  type(editor(), " typed");
  const int64_t now = date_clock();
  tANNIVERSARY* old = anniversary("Old", now - 40 * DAY, MARKS);
  // Changed after the timers took 15 minutes. A reminder tick that does its work picks up the new
  // value, 3 * 60000 = 180000; a skipped one leaves 900000.
  config_set_str(cfg, "prefs", "alert_freq", "3");
  http_count_push();
  {
    // Stands for an open modal box until the closing brace, so the same four ticks after it run in
    // the normal state.
    tSYS_MODAL modal;
    win_autosave_tick(&win);
    win_reminder_tick(&win);
    win_cleanup_tick(&win);
    win_web_poll_tick(&win);
    EXPECT_EQ(note->body, "text");
    EXPECT_EQ(win.timers->reminder->interval(), 900000);
    EXPECT_EQ(old->flags & MARKS, MARKS);
    EXPECT_EQ(win.edited, note);
    // Zero means the poll has taken the push; push_count at 1 means the window holds it for a
    // later refresh.
    EXPECT_EQ(http_take_push_count(), 0);
    EXPECT_EQ(win.timers->push_count, 1);
  }
  http_count_push();
  win_autosave_tick(&win);
  win_reminder_tick(&win);
  win_cleanup_tick(&win);
  win_web_poll_tick(&win);
  EXPECT_EQ(note->body, "text typed");
  EXPECT_EQ(win.timers->reminder->interval(), 180000);
  EXPECT_EQ(old->flags & MARKS, 0u);
  EXPECT_EQ(http_take_push_count(), 0);
}

TEST_F(TimerTest, CleanupClearsMarksOnlyOnceTheYearsDateIsAMonthPast) {
  // A fixed day in June keeps a date forty days back within the same calendar year, whenever the
  // test runs.
  qh_test::FixedClock clock(1781870400);  // 2026-06-19 12:00 UTC
  const int64_t now = date_clock();
  // The year of due must not matter. Five years back is 5 * 365 + 1 days, the extra one for 29
  // February 2024. Going 40 days further gives 10 May 2021, whose date this year is 40 days past,
  // so its marks go; the date that falls today keeps its mark.
  struct Case {
    const char* title;
    int64_t due;
    uint32_t flags;
    uint32_t left;
  } cases[] = {
      {"forty days ago", now - 40 * DAY, MARKS, 0},
      {"twenty days ago", now - 20 * DAY, MARKS, MARKS},
      {"no marks", now - 40 * DAY, 0, 0},
      {"today five years ago", now - (5 * 365 + 1) * DAY, FLAG_DONE, FLAG_DONE},
      {"forty days ago five years ago", now - (5 * 365 + 1 + 40) * DAY, MARKS, 0},
  };
  std::vector<int32_t> ids;
  for (const Case& c : cases) ids.push_back(anniversary(c.title, c.due, c.flags)->id);
  win_cleanup(&win);
  // Loading from a reopened store shows that the cleared marks were saved and not just changed in
  // memory, so ids are kept rather than pointers.
  ASSERT_TRUE(reopen_store());
  for (size_t i = 0; i < ids.size(); i++) {
    tBASE* a = db_get_typed(TYPE_ANNIVERSARY, ids[i]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->flags & MARKS, cases[i].left) << cases[i].title;
  }
}

TEST_F(TimerTest, PushOfAnotherNoteKeepsTheOpenNotesUnsavedText) {
  start_server();
  tNOTE* open = stored_note("Open", "alpha");
  tNOTE* other = stored_note("Other", "beta");
  const int32_t open_id = open->id, other_id = other->id;
  win_timers_start(&win);
  win_editobj(&win, open);
  editor()->moveCursor(QTextCursor::End);
  type(editor(), " typed");

  const std::string reply = push(other, "Other pushed", "new beta");
  EXPECT_NE(reply.find("200 OK"), std::string::npos) << reply;
  // The refresh for the other note must neither switch the open item nor reload the editor, or the
  // unsaved words would be lost.
  EXPECT_EQ(win.edited, open);
  EXPECT_EQ(editor()->toPlainText().toStdString(), "alpha typed");
  EXPECT_TRUE(holds(win.results, other_id));

  win_timers_stop(&win);
  ASSERT_TRUE(reopen_store());
  EXPECT_EQ(note_get(open_id, LOAD_FULL)->body, "alpha typed");
  EXPECT_EQ(note_get(other_id, LOAD_FULL)->title, "Other pushed");
  // rfind from position 0 can match only at the start, so this is a prefix test that allows more
  // text after it.
  EXPECT_EQ(note_get(other_id, LOAD_FULL)->body.rfind("new beta", 0), 0u);
}

TEST_F(TimerTest, PushOfTheOpenNoteWinsOverTheEditor) {
  start_server();
  tNOTE* open = stored_note("Open", "alpha");
  const int32_t id = open->id;
  win_timers_start(&win);
  win_editobj(&win, open);
  editor()->moveCursor(QTextCursor::End);
  type(editor(), " typed");

  push(open, "Open", "from the web");
  EXPECT_EQ(win.edited, open);
  // The editor has to be reloaded from the pushed note; with its old text it would write over the
  // push at the next save.
  EXPECT_EQ(editor()->toPlainText().toStdString().rfind("from the web", 0), 0u);
  EXPECT_EQ(item_note_save(&win), 0);  // the editor holds what is stored

  win_timers_stop(&win);
  ASSERT_TRUE(reopen_store());
  EXPECT_EQ(note_get(id, LOAD_FULL)->body.rfind("from the web", 0), 0u);
}

TEST_F(TimerTest, ABatchOfPushesRefreshesTheViewOnce) {
  // Refreshes are counted from log lines, so the log must be open before the first push.
  log_open();
  start_server();
  std::vector<tNOTE*> notes;
  std::vector<std::string> bodies;
  for (int i = 0; i < 5; ++i) {
    notes.push_back(stored_note("Note " + std::to_string(i), "text"));
    bodies.push_back(push_body(notes.back(), "Pushed " + std::to_string(i), "new text"));
  }
  win_timers_start(&win);
  const auto began = std::chrono::steady_clock::now();
  for (const std::string& reply : push_all(bodies)) EXPECT_NE(reply.find("200 OK"), std::string::npos) << reply;
  const auto took = std::chrono::steady_clock::now() - began;
  const std::string log = qh_test::read_all(app.path("quillqx.log"));
  int refreshes = 0;
  // Each search starts one character past the last match: after a hit at 100 it goes on from 101,
  // so no line counts twice.
  for (size_t pos = 0; (pos = log.find("items saved by web pushes", pos)) != std::string::npos; ++pos) ++refreshes;
  // A single refresh is certain only if all five pushes fit into one batch; on a slow run more
  // than one is allowed, and the check is left out.
  if (took < std::chrono::milliseconds(PUSH_BATCH_MAX_MS)) {
    EXPECT_EQ(refreshes, 1) << log;
    // The leading dashes tie the number down, so a count such as 15 would not match.
    EXPECT_NE(log.find(" -- 5 items saved by web pushes"), std::string::npos);
  }
  for (tNOTE* note : notes) EXPECT_TRUE(holds(win.results, note->id));
}

TEST_F(TimerTest, ClosingWindowNoLongerServesPushes) {
  start_server();
  win_timers_start(&win);
  // With closing set, the poll must leave the counted push where it is, so 1 is still there to
  // take, and must stop its own timer.
  win.closing = 1;
  http_count_push();
  win_web_poll_tick(&win);
  EXPECT_EQ(http_take_push_count(), 1);
  EXPECT_FALSE(win.timers->web_timer->isActive());
}

// The Preferences dialog, shown and modal: the window's web server answers inside its event loop,
// reads and pushes alike, each within a second.
TEST_F(TimerTest, WebApiAnswersWhilePreferencesAreOpen) {
  start_server();
  win_timers_start(&win);
  tNOTE* note = stored_note("Pushed under Preferences", "before");
  std::atomic<bool> done{false};
  std::string connect_reply, push_reply;
  double slowest_s = 0;
  std::thread client;
  bool dialog_seen = false;
  QTimer watch;
  // Fires inside the dialog's own event loop, as win_prefs_show does not return while the dialog
  // is open. This is the test's only way to act in the meantime.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    // A thread not yet started is not joinable, so the first tick that finds the dialog starts the
    // client and later ticks do not start another.
    if (!client.joinable()) {
      dialog_seen = dialog->isVisible();
      client = std::thread([&] {
        auto timed = [&](const std::string& target, const std::string& body) {
          const auto began = std::chrono::steady_clock::now();
          std::string reply = http_post(http_bound_port(), target, body);
          // Keeps the longer of the two times. The client thread alone writes it, and the test
          // reads it after the join.
          slowest_s = std::max(slowest_s, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
          return reply;
        };
        connect_reply = timed(std::string("/api/test-connect?key=") + KEY, "");
        push_reply = timed(std::string("/api/push?key=") + KEY, push_body(note, "Pushed under Preferences", "after"));
        done = true;
      });
    }
    // Closing the dialog once both replies are in lets win_prefs_show return.
    if (done) static_cast<QDialog*>(dialog)->reject();
  });
  watch.start(10);
  // Closes the dialog after fifteen seconds if the replies have not come, so the test goes on to
  // its checks; with no modal widget up it does nothing.
  QTimer::singleShot(15000, [] {
    if (QWidget* dialog = QApplication::activeModalWidget()) static_cast<QDialog*>(dialog)->reject();
  });
  delete win_prefs_show(nullptr, nullptr);
  watch.stop();
  // The client exists only if the dialog appeared. Destroying a thread that is still joinable
  // would end the program.
  if (client.joinable()) client.join();
  EXPECT_TRUE(dialog_seen);
  EXPECT_TRUE(done);
  EXPECT_NE(connect_reply.find("OK!"), std::string::npos) << connect_reply;
  EXPECT_EQ(push_reply.rfind("HTTP/1.1 200", 0), 0u) << push_reply;
  // Replies held back until the dialog closed would take longer than this.
  EXPECT_LT(slowest_s, 1.0);
  EXPECT_EQ(note->body, "after");
}

namespace {

// The program's own window, shown, with its web server on a loopback port.
class WinTypingTest : public WinFixture {
 protected:
  static constexpr const char* KEY = "typing-test-key";

  // Hooks, server and push count are not part of the window and would outlive it, so they are
  // cleared before WinFixture takes the window down.
  void TearDown() override {
    http_set_rich_retext_hook(nullptr);
    http_set_typing_hooks({});
    http_set_notice_hook(nullptr);
    http_stop();
    http_take_push_count();
    WinFixture::TearDown();
  }

  // The push sent from a client thread while this thread's event loop serves it, until the window
  // has refreshed its view for it.
  std::string push_while_serving(const std::string& body) {
    std::atomic<bool> done{false};
    std::string reply;
    std::thread client([&] {
      reply = http_post(http_bound_port(), std::string("/api/push?key=") + KEY, body);
      done = true;
    });
    // qWaitFor runs the event loop between checks, which is what serves the request. EXPECT is
    // used so that a timeout still reaches the join; leaving with the thread joinable would end
    // the program.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done && !win->timers->push_batch->isActive(); }, 10000));
    client.join();
    return reply;
  }

  static std::vector<const tBASE*> notes_titled(const std::string& title) {
    std::vector<const tBASE*> found;
    const std::string empty;
    tLIST* list = base_query({.findtypes = TYPE_NOTE, .search = &empty});
    for (int32_t i = 0; i < list_count(list); ++i) {
      auto* note = static_cast<tBASE*>(list_get(list, i));
      // The list entry supplies title and id; the note is then fetched by id, so the results do
      // not depend on the list freed below. The title must match in full, which keeps "Shopping
      // (typed here)" out of a search for "Shopping".
      if (note->title == title) found.push_back(db_get_typed(TYPE_NOTE, note->id));
    }
    list_free(list);
    return found;
  }
};

}  // namespace

// Words typed into the shown editor and not saved yet, then a push of the same note through the web
// server: the note takes the pushed text, the typing is kept as a note of its own, and the status
// bar names it. Nothing is written back over the pushed text afterwards.
TEST_F(WinTypingTest, TypingInTheOpenNoteSurvivesAPushOfIt) {
  tHTTP_OPTIONS options;
  options.url = "http://127.0.0.1:0";
  options.document_root = app.root();
  options.api_key = KEY;
  ASSERT_EQ(http_start(options), 1);
  rich_push_install();  // as the program starts: the editor saves notes as rich text
  tNOTE* note = note_create();
  note->title = "Shopping";
  note->body = "milk";
  ASSERT_TRUE(note_save(note));
  const uint64_t uniq_id = note->uniq_id;
  ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
  ASSERT_EQ(win_create(&win), WIN_CREATED);
  ASSERT_TRUE(win_editobj(win, note));
  auto* edit = qobject_cast<QTextEdit*>(win->multitext);
  ASSERT_TRUE(edit && edit->isVisible());
  edit->setFocus();
  edit->moveCursor(QTextCursor::End);
  // Real key events go to the editor, so the words count as typing; the stored body is still
  // "milk" when the push arrives.
  QTest::keyClicks(edit, " and bread");
  ASSERT_EQ(edit->toPlainText().toStdString(), "milk and bread");

  const std::string reply = push_while_serving(
      text_format("uniq_id: %llx\ntitle:\nShopping\nnote:\nmilk and eggs", static_cast<unsigned long long>(uniq_id)));
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  // The reply's body is the note's id in hexadecimal. Getting the same id back shows that the push
  // updated this note and did not add one.
  EXPECT_NE(reply.find(text_format("\r\n\r\n%llx\n", static_cast<unsigned long long>(uniq_id))), std::string::npos) << reply;

  const auto pushed = notes_titled("Shopping");
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0]->uniq_id, uniq_id);
  EXPECT_EQ(pushed[0]->body, "milk and eggs");
  const auto typed = notes_titled("Shopping (typed here)");
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0]->body, "milk and bread");
  EXPECT_NE(win->statusbar->text.find("\"Shopping (typed here)\""), std::string::npos) << win->statusbar->text;
  EXPECT_EQ(edit->toPlainText().toStdString(), "milk and eggs");
  EXPECT_EQ(item_note_save(win), 0);  // the editor holds what is stored
  // Fetched anew after the save call, to show that the pushed text is still what the note holds.
  EXPECT_EQ(notes_titled("Shopping")[0]->body, "milk and eggs");
}
