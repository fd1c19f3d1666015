// The details dialog: filling from an item, OK storing into it and saving, Cancel, the 12-hour
// clock, and the repeat group's presets.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "frame/date.h"
#include "store/db_item.h"
#include "ui/dialogs/details.h"
#include "ui/dialogs/repeat.h"
#include "ui/window/editor.h"
#include "ui/window/new.h"
#include "view_fixture.h"

namespace {

using view_test::local;

// Runs the real dialog without a person at it: the run hook passes the dialog record to a per-test
// function that fills in controls and ends with OK or Cancel. The test then looks at the item, or
// at the reopened file.
class DetailsTest : public view_test::ViewTest {
 protected:
  std::function<void(tDETAILS_DLG*)> on_run;  // what the "user" does in the open dialog
  // Counts the showings, also those without an on_run. Expectations inside on_run are skipped
  // silently if the dialog is not shown, so some tests check this count as well.
  int runs = 0;

  void SetUp() override {
    ViewTest::SetUp();
    // The hook captures this fixture and lives outside it, so TearDown has to clear it before the
    // fixture goes away. An empty on_run is tested for because calling an empty std::function
    // throws.
    details_run_hook() = [this](tDETAILS_DLG* rec) {
      runs++;
      if (on_run) on_run(rec);
    };
  }

  void TearDown() override {
    details_run_hook() = nullptr;
    ViewTest::TearDown();
  }

  // Hands the previous dialog back in, so successive showings within a test may reuse its
  // controls. With a null pointer a new one is made; tests that want a fresh dialog free the old
  // one and clear the pointer first.
  tDETAILS_DLG* show(tBASE* item) {
    win.details_dlg = win_details_show(win.details_dlg, item, nullptr);
    return win.details_dlg;
  }

  tTODO* stored_todo(const std::string& title, int32_t due) {
    tTODO* todo = todo_create();
    todo->title = title;
    todo->due_ts = due;
    todo_save(todo);
    return todo;
  }
};

TEST_F(DetailsTest, OkStoresDueAndWeeklyRepeatThatTheReopenedFileReturns) {
  tTODO* todo = stored_todo("weekly report", 0);
  const int32_t id = todo->id;
  on_run = [](tDETAILS_DLG* rec) {
    EXPECT_EQ(rec->dialog->windowTitle().toStdString(), "Todo Details");
    EXPECT_EQ(details_get(rec, "details_title"), "weekly report");
    // A to-do without a rule: repeat off, daily, interval 1, every weekday on: "Every Day".
    EXPECT_FALSE(details_on(rec, "details_repeat"));
    EXPECT_EQ(details_get(rec, "details_repeat_schedule", "TITLE"), "Every Day");
    details_set(rec, "details_title", "weekly report v2");
    details_set(rec, "details_scheduled", "ON");
    details_set(rec, "details_date", "2026/07/01");
    details_set(rec, "details_time", "14:30");
    details_set(rec, "details_repeat", "ON");
    details_set(rec, "details_repeat_preset", "6");
    // The preset number alone does not set the rule; this call carries preset 6 over to the
    // frequency, interval and weekday controls, and the caption follows from them.
    details_repeat_preset_apply(rec);
    EXPECT_EQ(details_get(rec, "details_repeat_schedule", "TITLE"), "Every Week");
    details_set(rec, "details_repeat_until_date", "2026/12/31");
    details_set(rec, "details_priority", "ab");
    details_ok(rec);
    EXPECT_EQ(rec->shown, 0);
  };
  ASSERT_NE(show(todo), nullptr);
  EXPECT_EQ(runs, 1);

  ASSERT_TRUE(reopen_store());
  // The old dialog is dropped, so the second showing below must fill its controls from the stored
  // item and cannot repeat what was typed in the first.
  win_details_free(win.details_dlg);
  win.details_dlg = nullptr;
  tTODO* back = todo_get(id, LOAD_FULL);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->title, "weekly report v2");
  EXPECT_EQ(back->due_ts, local("2026-07-01 14:30"));
  EXPECT_TRUE(back->flags & FLAG_REPEAT);
  EXPECT_TRUE(back->repeat_flags & REPEAT_WEEKLY);
  // The end was given as a date, so REPEAT_COUNT must stay off; with it on, repeat_until would be
  // read as a number of occurrences. The weekday bits that a daily rule uses are empty for a
  // weekly one.
  EXPECT_FALSE(back->repeat_flags & (REPEAT_DAILY | REPEAT_MONTHLY | REPEAT_YEARLY | REPEAT_COUNT));
  EXPECT_EQ(back->repeat_flags & REPEAT_WEEKDAYS, 0);
  EXPECT_EQ(back->repeat_interval, 1);
  EXPECT_EQ(back->repeat_until, repeat_until_pack(2026, 12, 31));
  // The letters are packed from the top byte down, the first made a capital and the second kept
  // small: "ab" becomes 'A' in the top byte and 'b' in the next, 0x41620000, with the lower two
  // bytes zero.
  EXPECT_EQ(static_cast<uint32_t>(back->priority), uint32_t{'A'} << 24 | uint32_t{'b'} << 16);
  EXPECT_FALSE(back->occ_times.empty());  // the saved rule made its dates

  // Shown again, the rule is what was chosen.
  on_run = [](tDETAILS_DLG* rec) {
    EXPECT_TRUE(details_on(rec, "details_repeat"));
    EXPECT_EQ(details_get(rec, "details_repeat_schedule", "TITLE"), "Every Week");
    EXPECT_EQ(details_get(rec, "details_repeat_until_date"), "2026/12/31");
    EXPECT_EQ(details_get(rec, "details_date"), "2026/07/01");
    EXPECT_EQ(details_get(rec, "details_time"), "14:30");
    details_cancel(rec);
  };
  show(back);
  EXPECT_EQ(runs, 2);
}

TEST_F(DetailsTest, CancelChangesNothingAndThrowsANewItemAway) {
  tTODO* todo = stored_todo("keep", local("2026-03-01 09:00"));
  // The file's whole contents are compared, so even a save that wrote the same values back in
  // different bytes would be noticed.
  const std::string before = qh_test::read_all(path);
  on_run = [](tDETAILS_DLG* rec) {
    details_set(rec, "details_title", "changed");
    details_set(rec, "details_scheduled", "OFF");
    details_cancel(rec);
  };
  show(todo);
  EXPECT_EQ(todo->title, "keep");
  EXPECT_EQ(todo->due_ts, local("2026-03-01 09:00"));
  EXPECT_EQ(qh_test::read_all(path), before);
  EXPECT_FALSE(todo->flags & FLAG_DELETED);

  // A to-do made by New Todo is thrown away by Cancel (closing the window counts as Cancel).
  on_run = [](tDETAILS_DLG* rec) {
    // QDialog turns a close into a rejection while it is visible, so the dialog is shown before it
    // is closed.
    rec->dialog->show();
    rec->dialog->close();
  };
  const int32_t id = win_item_new_todo(&win);
  ASSERT_GT(id, 0);
  tBASE* fresh = db_get_typed(TYPE_TODO, id);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->flags & FLAG_DELETED);

  // OK keeps it and it is no longer new.
  on_run = [](tDETAILS_DLG* rec) { details_ok(rec); };
  const int32_t kept = win_item_new_todo(&win);
  tBASE* ok = db_get_typed(TYPE_TODO, kept);
  ASSERT_NE(ok, nullptr);
  EXPECT_FALSE(ok->flags & FLAG_DELETED);
  EXPECT_EQ(ok->is_new, 0);
}

// Ctrl+Shift+T and then typing at once: the keys name the new to-do and never answer the dialog,
// also when its last showing ended with the focus on OK (a space would press it).
TEST_F(DetailsTest, NewTodoDialogStaysOpenWhateverKeysFollowTheShortcut) {
  bool open_after_keys = false;
  std::string title_after_keys;
  on_run = [&](tDETAILS_DLG* rec) {
    rec->dialog->show();
    // Key events go to the focus widget, and there is one only in an active window, so the dialog
    // is activated and the pending events are handled before the focus is read.
    QApplication::setActiveWindow(rec->dialog);
    QApplication::processEvents();
    // The first showing leaves the focus on OK in a dialog that the second may reuse. That is the
    // state in which a typed space would press the button, so the second showing has to move the
    // focus to the title.
    if (runs == 1) {  // the user clicks OK, which keeps the focus
      auto* ok = qobject_cast<QAbstractButton*>(details_control(rec, "details_ok"));
      ASSERT_NE(ok, nullptr);
      ok->setFocus();
      ok->click();
      return;
    }
    QWidget* target = QApplication::focusWidget();
    // A failed ASSERT leaves just this lambda, not the test. The results are therefore kept in
    // variables that start out as failures and are checked again at the end.
    ASSERT_NE(target, nullptr);
    for (QChar c : QStringLiteral("Buy milk")) {
      // Qt's key codes for letters are those of the capitals, while the event's text carries the
      // character as typed: 'u' is sent as Qt::Key_U with the text "u".
      const int key = c == ' ' ? int(Qt::Key_Space) : int(c.toUpper().unicode());
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
      QApplication::sendEvent(QApplication::focusWidget(), &press);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
      // The focus widget is asked for again before each event, because a key may move the focus.
      // The release is sent too, since a button pressed with the space bar fires on release.
      QApplication::sendEvent(QApplication::focusWidget(), &release);
    }
    // Read before the cancel below, which closes the dialog and would hide whether a key had
    // already done so.
    open_after_keys = rec->shown && rec->dialog->isVisible();
    title_after_keys = details_get(rec, "details_title");
    details_cancel(rec);
  };
  win.tab = TAB_TODO;
  win_refresh(&win);
  ASSERT_TRUE(win_k_any(&win, KEY_CTRL | KEY_SHIFT | 'T'));
  ASSERT_TRUE(win_k_any(&win, KEY_CTRL | KEY_SHIFT | 'T'));
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(open_after_keys);
  EXPECT_EQ(title_after_keys, "Buy milk");
}

TEST_F(DetailsTest, TwelveHourClockShowsAndKeepsTheTime) {
  prefs_set_clock_12h_flag(1);
  // The AM/PM value is 1 for AM and 2 for PM. Twelve is the special hour: 00:30 is shown as 12:30
  // AM and 12:30 as 12:30 PM. In the other direction 7:15 with PM is stored as 19:15, and 12:00
  // with AM as 00:00 of the same day.
  struct Case {
    const char* due;
    const char* shown;
    const char* ampm;
    const char* typed;     // nullptr: keep what is shown
    const char* set_ampm;  // nullptr: keep
    const char* stored;
  } cases[] = {
      {"2026-05-04 00:30", "12:30", "1", nullptr, nullptr, "2026-05-04 00:30"},
      {"2026-05-04 12:30", "12:30", "2", nullptr, nullptr, "2026-05-04 12:30"},
      {"2026-05-04 23:05", "11:05", "2", nullptr, nullptr, "2026-05-04 23:05"},
      {"2026-05-04 09:00", "09:00", "1", "7:15", "2", "2026-05-04 19:15"},
      {"2026-05-04 09:00", "09:00", "1", "12:00", "1", "2026-05-04 00:00"},
  };
  for (const Case& c : cases) {
    tTODO* todo = stored_todo("clock", local(c.due));
    on_run = [&c](tDETAILS_DLG* rec) {
      EXPECT_EQ(details_get(rec, "details_time"), c.shown) << c.due;
      EXPECT_EQ(details_get(rec, "details_time_ampm"), c.ampm) << c.due;
      // isHidden() tells about the control itself; isVisible() would also be false whenever the
      // dialog around it is not on the screen.
      EXPECT_FALSE(details_control(rec, "details_time_ampm")->isHidden());
      if (c.typed) details_set(rec, "details_time", c.typed);
      if (c.set_ampm) details_set(rec, "details_time_ampm", c.set_ampm);
      details_ok(rec);
    };
    show(todo);
    EXPECT_EQ(todo->due_ts, local(c.stored)) << c.due;
  }
  // The setting is not part of the item, so it is put back for the tests that follow. The last
  // showing also checks that the AM/PM choice disappears with the 24-hour clock.
  prefs_set_clock_12h_flag(0);
  on_run = [](tDETAILS_DLG* rec) {
    EXPECT_TRUE(details_control(rec, "details_time_ampm")->isHidden());
    details_cancel(rec);
  };
  show(stored_todo("24h", local("2026-05-04 09:00")));
}

TEST_F(DetailsTest, MissingAmPmKeepsTheDialogOpenAndTheItemUnchanged) {
  prefs_set_clock_12h_flag(1);
  tTODO* todo = stored_todo("no time yet", 0);
  on_run = [this, todo](tDETAILS_DLG* rec) {
    // An unscheduled item has no time to derive AM or PM from, so neither is preselected and the
    // user has to choose.
    EXPECT_EQ(details_get(rec, "details_time_ampm"), "0");  // nothing selected
    details_set(rec, "details_title", "renamed");
    details_set(rec, "details_scheduled", "ON");
    details_set(rec, "details_date", "2026/08/09");
    details_set(rec, "details_time", "3:45");
    details_ok(rec);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0], std::make_pair(std::string("Error"),
                                                  std::string("Please select AM or PM for scheduled time due.")));
    EXPECT_EQ(rec->shown, 1);
    // The title was changed before the refused OK and must not have reached the item: the fields
    // are checked before anything is stored, so a refusal leaves no half-changed to-do.
    EXPECT_EQ(todo->title, "no time yet");
    EXPECT_EQ(todo->due_ts, 0);
    details_set(rec, "details_time_ampm", "2");
    // The same dialog goes on with the text already entered; choosing PM is enough for this OK to
    // store everything, with 3:45 becoming 15:45.
    details_ok(rec);
    EXPECT_EQ(rec->shown, 0);
  };
  show(todo);
  prefs_set_clock_12h_flag(0);
  EXPECT_EQ(todo->title, "renamed");
  EXPECT_EQ(todo->due_ts, local("2026-08-09 15:45"));
}

TEST_F(DetailsTest, UnreadableDueOrEndDateIsReportedNotSaved) {
  tTODO* todo = stored_todo("dates", local("2026-01-02 10:00"));
  on_run = [this, todo](tDETAILS_DLG* rec) {
    details_set(rec, "details_date", "someday");
    details_ok(rec);
    EXPECT_EQ(rec->shown, 1);
    details_set(rec, "details_date", "2026/01/03");
    details_set(rec, "details_time", "");  // a date alone is due at midnight
    // An end before 2000 (the packed field's first year) or past the last whole year the file's
    // times hold is refused with the range it takes, not made "no end": 2038/1/10 is a time the
    // file still holds, a later one is not, one past 2063 does not fit the field at all.
    for (const char* until : {"2038/1/10", "2038/1/20", "2070/1/1", "1999/12/31"}) {
      details_set(rec, "details_repeat_until_date", until);
      details_ok(rec);
      EXPECT_EQ(rec->shown, 1) << until;
      ASSERT_FALSE(answers.messages.empty());
      EXPECT_EQ(answers.messages.back().second,
                "Please enter the repeat's end date as year/month/day, from 2000/1/1 to 2037/12/31.");
    }
    // One message for the unreadable due date and one for each of the four end dates. The item
    // still has no end, although its date and time had become valid in the meantime.
    EXPECT_EQ(answers.messages.size(), 5u);
    EXPECT_EQ(todo->repeat_until, 0);
    details_set(rec, "details_repeat_until_date", "2037/12/31");  // the last end it takes
    details_ok(rec);
    EXPECT_EQ(rec->shown, 0);
  };
  show(todo);
  // The packed value is 37 * 512 + 12 * 32 + 31 = 19359: years since 2000, then the month, then
  // the day in the lowest five bits.
  EXPECT_EQ(todo->repeat_until, repeat_until_pack(2037, 12, 31));
  on_run = [](tDETAILS_DLG* rec) {
    details_set(rec, "details_repeat_until_date", "2000/1/1");  // the first
    details_ok(rec);
    EXPECT_EQ(rec->shown, 0);
  };
  show(todo);
  EXPECT_EQ(todo->repeat_until, repeat_until_pack(2000, 1, 1));
  on_run = [this](tDETAILS_DLG* rec) {
    // An emptied field is the way to ask for no end and is stored as 0, unlike a date outside the
    // range, which is refused.
    details_set(rec, "details_repeat_until_date", "");
    details_ok(rec);
    EXPECT_EQ(rec->shown, 0);
  };
  show(todo);
  // The due time comes from the first accepted OK; the two later showings filled the date and time
  // fields from it and stored the same moment again.
  EXPECT_EQ(todo->due_ts, local("2026-01-03 00:00"));
  EXPECT_EQ(todo->repeat_until, 0);
}

// The date field takes typing for an anniversary as for a to-do; OK stores the typed date or says
// why it could not, keeping the dialog open: a date past the last the file holds gets the
// calendar's message.
TEST_F(DetailsTest, TypedDateIsTakenOrRefusedWithTheReason) {
  // A due date may go to 2038/01/19 while a repeat must end by 2037/12/31. A signed 32-bit time
  // runs out at 03:14:07 UTC on that January day, so its midnight still fits and the next day's
  // does not. A refused date leaves the item at the 2026-12-18 it was created with.
  struct Case {
    uint32_t type;
    const char* typed;
    const char* due;     // the due time after OK, "" for none
    const char* refusal;  // part of the message, nullptr when OK closes the dialog
  } cases[] = {
      {TYPE_ANNIVERSARY, "2026/12/20", "2026-12-20 00:00", nullptr},
      {TYPE_ANNIVERSARY, "2039/01/01", "2026-12-18 00:00", "The calendar shows the years 1970 to 2037."},
      {TYPE_ANNIVERSARY, "20.12.2026", "2026-12-18 00:00", "could not be read"},
      {TYPE_ANNIVERSARY, "", "", nullptr},
      {TYPE_TODO, "2038/01/19", "2038-01-19 00:00", nullptr},
      {TYPE_TODO, "2038/01/20", "2026-12-18 00:00", "The calendar shows the years 1970 to 2037."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Both kinds are handled through tTODO, which holds the title and the due time. The two
    // branches need one common type, so they meet at tBASE before the cast.
    tTODO* item = static_cast<tTODO*>(c.type == TYPE_TODO ? static_cast<tBASE*>(todo_create()) : anniversary_create());
    item->title = "Wedding";
    item->due_ts = local("2026-12-18 00:00");
    base_save(item->type, item);
    // The messages are counted per case, so those of the case before must not remain.
    answers.messages.clear();
    on_run = [&](tDETAILS_DLG* rec) {
      rec->dialog->show();
      auto* date = qobject_cast<QLineEdit*>(details_control(rec, "details_date"));
      ASSERT_NE(date, nullptr);
      EXPECT_TRUE(date->isVisible());
      date->setFocus();
      // The old text is selected and removed with real key presses, so the field has to accept
      // keys and not merely hold a text set by code. For the empty case nothing is typed
      // afterwards and the field stays blank.
      QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(date, Qt::Key_Delete);
      QTest::keyClicks(date, c.typed);
      EXPECT_EQ(date->text().toStdString(), c.typed);
      qobject_cast<QAbstractButton*>(details_control(rec, "details_ok"))->click();
      EXPECT_EQ(rec->shown, c.refusal ? 1 : 0);
      if (c.refusal) {
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_NE(answers.messages[0].second.find(c.refusal), std::string::npos) << answers.messages[0].second;
        // A refusal leaves the dialog open, so the case has to end it; Cancel keeps the item's old
        // due time for the check below.
        details_cancel(rec);
      } else {
        EXPECT_TRUE(answers.messages.empty());
      }
    };
    show(item);
    // An empty string in the table stands for no due time, which the item holds as 0.
    EXPECT_EQ(item->due_ts, *c.due ? local(c.due) : 0);
  }
}

TEST_F(DetailsTest, ChangedAlarmRingsAgainAndOversizedOffsetBecomesZero) {
  // The to-do starts with an alarm of 15 in unit 1 that has already been acknowledged. A different
  // offset or unit must drop the acknowledgement, so that the alarm can ring at its new time; an
  // OK without a change must keep it. The offset has 16 signed bits, up to 32767, so 40000 is
  // stored as 0.
  struct Case {
    const char* offset;
    const char* units;
    bool ack_kept;
    int16_t stored;
  } cases[] = {
      {"15", "1", true, 15},      // nothing changed
      {"30", "1", false, 30},     // offset changed
      {"15", "2", false, 15},     // unit changed
      {"40000", "1", false, 0},   // does not fit the 16-bit offset
  };
  for (const Case& c : cases) {
    tTODO* todo = stored_todo("alarm", local("2026-02-02 10:00"));
    todo->flags |= FLAG_ALARM1 | FLAG_ALARM1_ACK;
    todo->alarm1_offset = 15;
    todo_save(todo);
    on_run = [&c](tDETAILS_DLG* rec) {
      details_set(rec, "details_alarm1_duration", c.offset);
      details_set(rec, "details_alarm1_units", c.units);
      details_ok(rec);
    };
    show(todo);
    EXPECT_EQ(bool(todo->flags & FLAG_ALARM1_ACK), c.ack_kept) << c.offset << " " << c.units;
    EXPECT_EQ(todo->alarm1_offset, c.stored) << c.offset;
  }
}

TEST_F(DetailsTest, StaleScheduleOfThePreviousItemIsNotCarriedOver) {
  tTODO* first = stored_todo("scheduled", local("2026-04-04 08:00"));
  on_run = [](tDETAILS_DLG* rec) { details_ok(rec); };
  show(first);
  tTODO* second = stored_todo("unscheduled", 0);
  on_run = [](tDETAILS_DLG* rec) {
    // The showing before filled these controls with the first to-do's date. They must be emptied
    // for an item without one, or OK would give it the other item's schedule.
    EXPECT_FALSE(details_on(rec, "details_scheduled"));
    EXPECT_EQ(details_get(rec, "details_date"), "");
    details_ok(rec);
  };
  show(second);
  EXPECT_EQ(second->due_ts, 0);
  // The scheduled to-do is shown once more so that the controls hold a date again before the
  // folder comes. The folder's schedule box is hidden, and whatever its controls still contain
  // must not be stored into the folder.
  on_run = [](tDETAILS_DLG* rec) { details_ok(rec); };
  show(first);
  tFOLDER* folder = folder_create();
  folder_save(folder);
  on_run = [](tDETAILS_DLG* rec) {
    EXPECT_EQ(rec->dialog->windowTitle().toStdString(), "Folder Details");
    EXPECT_TRUE(details_control(rec, "details_schedule_box")->isHidden());
    details_ok(rec);
  };
  show(folder);
  EXPECT_EQ(folder->due_ts, 0);
}

// One occurrence of a daily to-do moved to the next day in the dialog shows there beside that
// day's own occurrence, and the day it left shows none, also after a reopen.
TEST_F(DetailsTest, OccurrenceMovedToTheNextDayJoinsThatDaysOwn) {
  tTODO* master = todo_create();
  master->title = "Stretch";
  master->due_ts = local("2025-10-01 09:00");
  master->flags |= FLAG_REPEAT;
  // With REPEAT_COUNT set, repeat_until is a number of occurrences and not a packed date: 5 gives
  // October 1 to 5, so both days looked at below lie inside the series.
  master->repeat_flags = REPEAT_DAILY | REPEAT_COUNT;
  master->repeat_until = 5;
  todo_save(master);
  const int32_t id = master->id;
  // The day view's to-dos of the series on that day.
  auto day_view = [this, id](const char* day) {
    win.tab = TAB_DAY;
    win.agenda_day = local(std::string(day) + " 00:00");
    win_refresh(&win);
    std::vector<tTODO*> out;
    for (tBASE* item : view_test::items_of(win.list_results)) {
      auto* t = dynamic_cast<tTODO*>(item);
      // An occurrence may appear under the master's own id or as a separate to-do that names the
      // master as its repeat_parent, so both forms count. Other items have neither, and those that
      // are not to-dos give a null cast.
      if (t && (t->id == id || t->repeat_parent == id)) out.push_back(t);
    }
    return out;
  };
  std::vector<tTODO*> shown = day_view("2025-10-03");
  ASSERT_EQ(shown.size(), 1u);
  on_run = [](tDETAILS_DLG* rec) {
    // The item comes from the day view, so the dialog shows that occurrence's day, not October 1,
    // the day on which the series starts.
    EXPECT_EQ(details_get(rec, "details_date"), "2025/10/03");
    details_set(rec, "details_date", "2025/10/04");
    details_ok(rec);
    EXPECT_EQ(rec->shown, 0);
  };
  show(shown[0]);
  // The same checks run twice: first on the items in memory, then on what the file gives back,
  // which shows that both the moved occurrence and the gap it left were saved.
  for (bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "after a reopen" : "before a reopen");
    if (reopened) {
      win_details_free(win.details_dlg);
      win.details_dlg = nullptr;
      ASSERT_TRUE(reopen_store());
    }
    EXPECT_TRUE(day_view("2025-10-03").empty());
    shown = day_view("2025-10-04");
    ASSERT_EQ(shown.size(), 2u);
    // Two entries with the same time could be one item listed twice, hence the comparison of the
    // pointers. The moved one keeps 09:00, as just its date was changed.
    EXPECT_NE(shown[0], shown[1]);
    for (const tTODO* t : shown) EXPECT_EQ(t->due_ts, local("2025-10-04 09:00"));
  }
}

TEST_F(DetailsTest, CategoryNoneClearsAndEditDetailsUsesTheOpenItem) {
  tCATEGORY* work = category_create("Work Stuff");
  tTODO* todo = stored_todo("filed", 0);
  todo->category1 = static_cast<int16_t>(work->id);
  todo_save(todo);
  ASSERT_TRUE(win_editobj(&win, todo));
  // A click on the graph leaves no list line to use, so the details command falls back to the item
  // open in the editor.
  win.clicked_view = 0;
  on_run = [](tDETAILS_DLG* rec) {
    auto* combo = qobject_cast<QComboBox*>(details_control(rec, "details_category1"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->itemText(0).toStdString(), "[None]");
    EXPECT_EQ(combo->currentText().toStdString(), "Work Stuff");
    // The value counts the entries from 1 while itemText counts from 0, so "1" chooses "[None]",
    // which is stored as category 0.
    details_set(rec, "details_category1", "1");
    details_ok(rec);
  };
  win_details(&win);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(todo->category1, 0);
}

TEST(RepeatPresets, MatchTableAndApplyRoundTrip) {
  // Frequency 1 is daily and 2 weekly. The mask has a bit for each weekday: 127 is all seven and
  // 31 the lowest five, so daily with 31 is preset 4, "Every Weekday". What fits no preset gives
  // 1, "Custom...": an interval of 3, a weekly rule with a weekday mask, or a daily one with no
  // day at all.
  struct Case {
    int frequency, interval, mask, value;
  } cases[] = {
      {1, 1, 127, 2}, {1, 1, 31, 4}, {1, 2, 127, 3}, {1, 2, 31, 5}, {2, 1, 0, 6}, {2, 2, 0, 7},
      {3, 1, 0, 8},   {3, 2, 0, 9},  {2, 3, 0, 1},   {2, 1, 1, 1},  {4, 1, 0, 1}, {1, 1, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(repeat_preset_value(c.frequency, c.interval, c.mask), c.value)
        << c.frequency << "/" << c.interval << "/" << c.mask;
  EXPECT_STREQ(repeat_preset_name(4), "Every Weekday");
  EXPECT_STREQ(repeat_preset_name(1), "Custom...");
  // 30 * 512 + 5 * 32 + 7 = 15527. A year before 2000 makes the year part negative, and with it
  // the whole value, which lets a caller recognise a date that the field cannot hold.
  EXPECT_EQ(repeat_until_pack(2030, 5, 7), 15527);
  EXPECT_LT(repeat_until_pack(1999, 12, 31), 0);
}

TEST_F(DetailsTest, PresetsFollowTheControls) {
  tTODO* todo = stored_todo("presets", local("2026-02-02 10:00"));
  on_run = [](tDETAILS_DLG* rec) {
    // Applying a preset sets the controls, and matching them must lead back to the same number.
    // The loop starts at 2 because 1 is "Custom...", which stands for no particular rule.
    for (int value = 2; value <= 9; value++) {
      details_set(rec, "details_repeat_preset", std::to_string(value));
      details_repeat_preset_apply(rec);
      EXPECT_EQ(details_get(rec, "details_repeat_preset"), std::to_string(value));
    }
    details_set(rec, "details_repeat_preset", "6");
    details_repeat_preset_apply(rec);
    auto* interval = qobject_cast<QLineEdit*>(details_control(rec, "IDC_REPEAT_INTERVAL"));
    ASSERT_NE(interval, nullptr);
    // The old interval is selected so that the typed digit replaces it. Every 3 weeks matches no
    // preset and turns the caption to "Custom..."; typing 1 makes the same controls match "Every
    // Week" again.
    interval->selectAll();
    view_test::ViewTest::type(interval, "3");  // the user's typing runs the match
    EXPECT_EQ(details_get(rec, "details_repeat_schedule", "TITLE"), "Custom...");
    interval->selectAll();
    view_test::ViewTest::type(interval, "1");
    EXPECT_EQ(details_get(rec, "details_repeat_schedule", "TITLE"), "Every Week");
    details_set(rec, "details_repeat", "ON");
    details_set(rec, "details_repeat_preset", "4");
    details_repeat_preset_apply(rec);
    details_ok(rec);
  };
  show(todo);
  EXPECT_TRUE(todo->repeat_flags & REPEAT_DAILY);
  // 0x1F is the mask 31 of the table above, five weekday bits. The rule is stored as daily with
  // that mask, and the next showing has to recognise the preset from these two fields, since the
  // caption itself is not part of them.
  EXPECT_EQ(todo->repeat_flags & REPEAT_WEEKDAYS, 0x1F);
  on_run = [](tDETAILS_DLG* rec) {
    EXPECT_EQ(details_get(rec, "details_repeat_schedule", "TITLE"), "Every Weekday");
    details_cancel(rec);
  };
  show(todo);
}

}  // namespace
