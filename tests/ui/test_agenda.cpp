// The day, week and month agendas: where entries and to-dos are laid out, daylight saving in the
// week view, clicks, double-clicks, scrolling and month navigation.
#include <QApplication>
#include <QTest>

#include "frame/date.h"
#include "store/query.h"
#include "ui/canvas/canvas.h"
#include "ui/dialogs/details.h"
#include "ui/views/agenda.h"
#include "ui/views/agenda_mouse.h"
#include "ui/window/new.h"
#include "view_fixture.h"

namespace {

using namespace view_test;

// Unix time of a local date-time in the test's zone.
int64_t local(int y, int m, int d, int h = 0, int i = 0) {
  tTIME t;
  t.y = y;
  t.m = m;
  t.d = d;
  t.h = h;
  t.i = i;
  EXPECT_EQ(date_update_ts(&t), 0);
  return t.sse;
}

time_t fixed_now = 0;
time_t fixed_clock() { return fixed_now; }

class AgendaTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    agenda_bind(&win);
    std::copy(std::begin(kPalette), std::end(kPalette), win.agenda_palette);
    for (Canvas* c : {win.daily_agenda, win.weekly_agenda, win.monthly_agenda}) c->resize(600, 500);
    fixed_now = static_cast<time_t>(local(2024, 3, 27, 9, 30));
    date_set_clock(fixed_clock);
    // The "user" confirms every details dialog at once.
    details_run_hook() = [this](tDETAILS_DLG* rec) {
      details_items.push_back(rec->item);
      details_ok(rec);
    };
  }
  void TearDown() override {
    details_run_hook() = nullptr;
    date_set_clock(nullptr);
    ViewTest::TearDown();
  }

  std::vector<tBASE*> details_items;  // items the details dialog was opened for
  static constexpr uint32_t kPalette[9] = {0xEBEBEB, 0x414141, 0x414141, 0x878787, 0x0A0A0A,
                                           0x3C3C3C, 0xFFFFFF, 0x414180, 0x1414F0};

  tDAY* entry(const std::string& title, int64_t due, int duration_minutes = 0) {
    tDAY* day = day_create();
    day->title = title;
    day->due_ts = static_cast<int32_t>(due);
    day->duration = duration_minutes;
    day_save(day);
    return day;
  }
  tTODO* todo(const std::string& title, int64_t due) {
    tTODO* t = todo_create();
    t->title = title;
    t->due_ts = static_cast<int32_t>(due);
    todo_save(t);
    return t;
  }

  void show(int tab, int64_t date) {
    win.tab = tab;
    if (tab == TAB_DAY) win.agenda_day = date;
    if (tab == TAB_WEEK) win.agenda_week = date;
    if (tab == TAB_MONTH) win.agenda_month = date;
    win_refresh(&win);
  }

  QRgb pixel(Canvas* c, int x, int y) { return c->buffer().pixel(x, y) & 0xFFFFFF; }
};

TEST_F(AgendaTest, DayViewPlacesEntriesAndTodosInTheirHourRows) {
  tDAY* a = entry("standup", local(2024, 3, 27, 10, 0), 60);
  tDAY* b = entry("review", local(2024, 3, 27, 10, 30), 60);
  tDAY* noon = entry("lunch", local(2024, 3, 27, 12, 15), 180);
  tTODO* t = todo("call", local(2024, 3, 27, 15, 0));
  tTODO* at_start = todo("at start", local(2024, 3, 27, 0, 0));
  show(TAB_DAY, local(2024, 3, 27, 14, 0));
  ASSERT_EQ(win.view_mode, VIEW_DAY);
  ASSERT_EQ(win.agenda_day, local(2024, 3, 27));

  // Two entries of the same hour cascade: the first at x = 60 with the full width, the second at
  // x = 75 and 20 pixels narrower.
  EXPECT_EQ(a->agenda_x, 60);
  EXPECT_EQ(a->agenda_y, 10 * 17 + 17);
  EXPECT_EQ(a->agenda_w, 600 - 60);
  EXPECT_EQ(b->agenda_x, 75);
  EXPECT_EQ(b->agenda_w, 600 - 60 - 20);
  EXPECT_EQ(b->agenda_y, a->agenda_y);
  // Three hours high, in the 12p row.
  EXPECT_EQ(noon->agenda_y, 12 * 17 + 17);
  EXPECT_EQ(noon->agenda_h, 3 * 17);
  // The to-do's click area ends 4 pixels below its drawn row.
  EXPECT_EQ(t->agenda_y, 16 * 17 + 21);
  EXPECT_EQ(t->agenda_h, 17);
  EXPECT_EQ(t->agenda_x, 65);

  // The entry box is drawn: its frame in the heading colour, its inside in the background.
  Canvas* c = win.daily_agenda;
  EXPECT_EQ(pixel(c, 60 + 1, a->agenda_y + 1), kPalette[4]);
  EXPECT_EQ(pixel(c, 300, a->agenda_y + 3 * 17 - 3), kPalette[0]);
  // The current-time line (09:30) in the highlight colour.
  EXPECT_EQ(pixel(c, 30, static_cast<int>((9.5 + 1) * 17)), kPalette[8]);

  // A to-do due at the midnight that starts the day is not drawn.
  EXPECT_EQ(at_start->agenda_w, 0);
}

// Entries whose hours overlap cascade: each further entry of an hour 10 pixels more to the right and
// 15 narrower, another 5 and 5 when it follows an entry of the same hour; a long entry counts in
// every hour it covers. Boxes never leave the day's column, nor get narrower than 20 pixels.
TEST_F(AgendaTest, OverlappingEntriesCascade) {
  struct Entry {
    const char* title;
    int hour, minute, minutes;
    QRect box;  // x, y, width, height in the day view (600 wide) and in the week view's Wednesday
    QRect week_box;
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;
  } cases[] = {
      {"two in one hour",
       {{"standup", 10, 0, 60, {60, 187, 540, 17}, {300, 187, 120, 17}},
        {"review", 10, 30, 60, {75, 187, 520, 17}, {315, 187, 100, 17}}}},
      {"three in one hour",
       {{"a", 10, 0, 60, {60, 187, 540, 17}, {300, 187, 120, 17}},
        {"b", 10, 20, 60, {75, 187, 520, 17}, {315, 187, 100, 17}},
        {"c", 10, 40, 60, {95, 187, 490, 17}, {335, 187, 70, 17}}}},
      {"inside a long one",
       {{"trip", 13, 0, 240, {60, 238, 540, 68}, {300, 238, 120, 68}},
        {"lunch", 14, 30, 60, {70, 255, 525, 17}, {310, 255, 105, 17}}}},
      {"many in one hour",
       {{"1", 9, 0, 0, {60, 170, 540, 17}, {300, 170, 120, 17}},
        {"2", 9, 5, 0, {75, 170, 520, 17}, {315, 170, 100, 17}},
        {"3", 9, 10, 0, {95, 170, 490, 17}, {335, 170, 70, 17}},
        {"4", 9, 15, 0, {115, 170, 460, 17}, {355, 170, 40, 17}},
        {"5", 9, 20, 0, {135, 170, 430, 17}, {375, 170, 20, 17}},
        {"6", 9, 25, 0, {155, 170, 400, 17}, {395, 170, 20, 17}},
        {"7", 9, 30, 0, {175, 170, 370, 17}, {415, 170, 20, 17}},
        {"8", 9, 35, 0, {195, 170, 340, 17}, {400, 170, 20, 17}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<tDAY*> made;
    for (const Entry& e : c.entries) made.push_back(entry(e.title, local(2024, 3, 27, e.hour, e.minute), e.minutes));
    show(TAB_DAY, local(2024, 3, 27));
    for (size_t i = 0; i < made.size(); i++)
      EXPECT_EQ(QRect(made[i]->agenda_x, made[i]->agenda_y, made[i]->agenda_w, made[i]->agenda_h), c.entries[i].box)
          << made[i]->title;
    // Each is hit where it shows: the later ones lie on top, the first is hit left of them.
    const tDAY* first = made.front();
    agenda_button(&win, 1, 1, first->agenda_x + 3, first->agenda_y + 5, false);
    EXPECT_EQ(win.agenda_item, first);
    agenda_button(&win, 1, 0, first->agenda_x + 3, first->agenda_y + 5, false);
    const tDAY* last = made.back();
    agenda_button(&win, 1, 1, last->agenda_x + last->agenda_w - 3, last->agenda_y + 5, false);
    EXPECT_EQ(win.agenda_item, last);
    agenda_button(&win, 1, 0, last->agenda_x + last->agenda_w - 3, last->agenda_y + 5, false);

    show(TAB_WEEK, local(2024, 3, 25));  // Wednesday is the third column
    for (size_t i = 0; i < made.size(); i++)
      EXPECT_EQ(QRect(made[i]->agenda_x, made[i]->agenda_y, made[i]->agenda_w, made[i]->agenda_h),
                c.entries[i].week_box)
          << made[i]->title;
    for (tDAY* d : made) db_purge(d->id, d);
  }
}

// To-dos of an hour share its row side by side from x = 65; a lone to-do keeps the whole row.
TEST_F(AgendaTest, TodosOfAnHourShareItsRow) {
  tTODO* call = todo("call", local(2024, 3, 27, 10, 15));
  tTODO* mail = todo("mail", local(2024, 3, 27, 10, 45));
  tTODO* alone = todo("alone", local(2024, 3, 27, 18, 0));
  show(TAB_DAY, local(2024, 3, 27));
  auto box = [](const tTODO* t) { return QRect(t->agenda_x, t->agenda_y, t->agenda_w, t->agenda_h); };
  EXPECT_EQ(box(call), QRect(65, 11 * 17 + 21, 270, 17));
  EXPECT_EQ(box(mail), QRect(335, 11 * 17 + 21, 270, 17));
  EXPECT_EQ(box(alone), QRect(65, 19 * 17 + 21, 540, 17));
}

// A to-do in an hour that holds entries takes its share of the row beside them: the entries still
// cascade, narrowed to the rest of it, no box the drawing records overlaps another's, and a real
// double-click on the to-do opens the to-do.
TEST_F(AgendaTest, TodoInAnHourWithEntriesLiesBesideThemAndOpensOnDoubleClick) {
  tDAY* a = entry("standup", local(2024, 3, 27, 10, 0));
  tDAY* b = entry("review", local(2024, 3, 27, 10, 30));
  tTODO* t = todo("call", local(2024, 3, 27, 10, 15));
  show(TAB_DAY, local(2024, 3, 27));
  // The hit tests' boxes: an entry's from its top, a to-do's the agenda_h pixels above agenda_y.
  const QRect boxes[] = {{a->agenda_x, a->agenda_y, a->agenda_w, a->agenda_h},
                         {b->agenda_x, b->agenda_y, b->agenda_w, b->agenda_h},
                         {t->agenda_x, t->agenda_y - t->agenda_h, t->agenda_w, t->agenda_h}};
  // Two entries and a to-do share the 540 pixels of the row: 360 for the entries' cascade.
  EXPECT_EQ(boxes[0], QRect(60, 187, 360, 17));
  EXPECT_EQ(boxes[1], QRect(75, 187, 345, 17));
  EXPECT_EQ(boxes[2], QRect(425, 191, 180, 17));
  EXPECT_FALSE(boxes[0].intersects(boxes[2]));
  EXPECT_FALSE(boxes[1].intersects(boxes[2]));

  const int entries = list_count(win.agenda_results);
  QTest::mouseDClick(win.daily_agenda, Qt::LeftButton, {}, boxes[2].center());
  ASSERT_EQ(details_items.size(), 1u);
  EXPECT_EQ(details_items[0], t);
  EXPECT_EQ(list_count(win.agenda_results), entries);  // no day entry made
}

TEST_F(AgendaTest, ClicksSelectEntriesAndTodosAndDoubleClickMakesADayEntry) {
  tDAY* a = entry("standup", local(2024, 3, 27, 10, 0));
  tTODO* t = todo("call", local(2024, 3, 27, 15, 0));
  show(TAB_DAY, local(2024, 3, 27));

  agenda_button(&win, 1, 1, 200, 10 * 17 + 20, false);
  EXPECT_EQ(win.agenda_item, a);
  agenda_button(&win, 1, 0, 200, 10 * 17 + 20, false);
  agenda_button(&win, 1, 1, 100, 16 * 17 + 10, false);
  EXPECT_EQ(win.agenda_item, t);
  // The selected to-do is drawn on the selection colour.
  EXPECT_EQ(pixel(win.daily_agenda, 66, 16 * 17 + 2), kPalette[7]);
  agenda_button(&win, 1, 0, 100, 16 * 17 + 10, false);

  // Empty space: nothing selected, a drag-scroll starts and the release ends it.
  agenda_button(&win, 1, 1, 200, 3 * 17 + 5, false);
  EXPECT_EQ(win.agenda_item, nullptr);
  EXPECT_EQ(win.mouse_mode, MOUSE_PAN);
  agenda_button(&win, 1, 0, 200, 3 * 17 + 5, false);
  EXPECT_EQ(win.mouse_mode, MOUSE_NONE);

  // A double-click on the empty 9a row makes a day entry at 09:00 of the shown day.
  const int before = list_count(win.agenda_results);
  agenda_button(&win, 1, 1, 300, 17 * 10 + 5, true);
  ASSERT_EQ(list_count(win.agenda_results), before + 1);
  bool found = false;
  for (tBASE* item : items_of(win.agenda_results))
    if (item != a) {
      // Hour 9 of the shown day, at the clock's minute.
      EXPECT_EQ(item->due_ts, local(2024, 3, 27, 9, 30));
      found = true;
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(win.agenda_hour_row, 0);
  ASSERT_EQ(details_items.size(), 1u);  // the new entry's details

  // Double-clicking the to-do opens its details and creates nothing.
  agenda_button(&win, 1, 1, 100, 16 * 17 + 10, true);
  EXPECT_EQ(list_count(win.agenda_results), before + 1);
  ASSERT_EQ(details_items.size(), 2u);
  EXPECT_EQ(details_items[1], t);
}

TEST_F(AgendaTest, ScrollStopsAtTheGridsEnds) {
  show(TAB_DAY, local(2024, 3, 27));
  for (int i = 0; i < 5; i++) agenda_wheel(&win, -1, 10, 10);
  EXPECT_EQ(win.agenda.scroll_y, AGENDA_SCROLL_MIN);
  for (int i = 0; i < 20; i++) agenda_wheel(&win, 1, 10, 10);
  EXPECT_EQ(win.agenda.scroll_y, 0);
  agenda_keypress(&win, Qt::Key_Down, 1);
  EXPECT_EQ(win.agenda.scroll_y, -50);
  agenda_keypress(&win, Qt::Key_Home, 1);
  EXPECT_EQ(win.agenda.scroll_y, 0);
  // Panning with the middle button moves the grid; a click then hits in item coordinates.
  tDAY* a = entry("late", local(2024, 3, 27, 20, 0));
  show(TAB_DAY, local(2024, 3, 27));
  agenda_button(&win, 2, 1, 300, 300, false);
  agenda_motion(&win, 300, 200);
  agenda_button(&win, 2, 0, 300, 200, false);
  EXPECT_EQ(win.agenda.scroll_y, -100);
  agenda_button(&win, 1, 1, 300, 20 * 17 + 20 - 100, false);
  EXPECT_EQ(win.agenda_item, a);
}

TEST_F(AgendaTest, WeekAcrossDaylightSavingKeepsEntriesOnTheirDays) {
  // Berlin moves to summer time on Sunday 2024-03-31 at 02:00.
  const int64_t monday = local(2024, 3, 25);
  tDAY* sat = entry("saturday", local(2024, 3, 30, 8, 0));
  tDAY* sun = entry("sunday", local(2024, 3, 31, 8, 0));
  tDAY* sun_late = entry("sunday late", local(2024, 3, 31, 23, 30));
  tDAY* midnight = entry("tuesday midnight", local(2024, 3, 26, 0, 0));
  tANNIVERSARY* anniv = anniversary_create();
  anniv->title = "born";
  anniv->due_ts = static_cast<int32_t>(local(1990, 3, 29, 0, 0));
  anniversary_save(anniv);
  show(TAB_WEEK, local(2024, 3, 28, 12, 0));
  ASSERT_EQ(win.agenda_week, monday);

  auto column_of = [](const tTODO* item) { return (item->agenda_x - 60) / 120 + 1; };
  EXPECT_EQ(column_of(sat), 6);
  EXPECT_EQ(column_of(sun), 7);
  EXPECT_EQ(sun->agenda_y, 8 * 17 + 17);
  EXPECT_EQ(column_of(sun_late), 7);
  EXPECT_EQ(sun_late->agenda_y, 23 * 17 + 17);
  EXPECT_EQ(column_of(midnight), 2);  // drawn once, on its own day
  EXPECT_EQ(column_of(anniv), 5);  // Friday the 29th in 2024
  EXPECT_EQ(win.agenda.cells[39].x, 60 + 6 * 120);

  // Clicking a column picks its day at local midnight, even after the change to summer time.
  agenda_motion(&win, 60 + 6 * 120 + 30, 5);
  EXPECT_EQ(win.agenda.hover_column, 7);
  agenda_button(&win, 1, 1, 60 + 6 * 120 + 30, 5, false);
  EXPECT_EQ(win.picked_column, 7);
  EXPECT_EQ(win.agenda_week_pick, local(2024, 3, 31));
  agenda_button(&win, 1, 0, 60 + 6 * 120 + 30, 5, false);
  agenda_button(&win, 1, 1, sun->agenda_x + 5, sun->agenda_y + 5, false);
  EXPECT_EQ(win.agenda_item, sun);

  // Back to winter time on Sunday 2024-10-27: that day has 25 hours, and its late entry stays on it.
  tDAY* autumn = entry("autumn late", local(2024, 10, 27, 23, 30));
  show(TAB_WEEK, local(2024, 10, 23));
  EXPECT_EQ(column_of(autumn), 7);
  EXPECT_EQ(autumn->agenda_y, 23 * 17 + 17);
}

TEST_F(AgendaTest, MonthGridCellsEntriesAndNavigation) {
  // September 2024 begins on a Sunday and needs six rows.
  tDAY* noon = entry("noon", local(2024, 9, 12, 12, 5));
  tDAY* night = entry("night", local(2024, 9, 12, 0, 20));
  show(TAB_MONTH, local(2024, 9, 12));
  ASSERT_EQ(win.agenda_month, local(2024, 9, 1));
  const int W = win.monthly_agenda->width(), H = win.monthly_agenda->height();
  const int cw = std::max(80, (W - 1) / 7), ch = std::max(80, (H - 80) / 6);
  EXPECT_EQ(win.agenda.cells[0].x, 6 * cw);
  EXPECT_EQ(win.agenda.cells[0].y, 80);
  EXPECT_EQ(win.agenda.cells[29].y, 80 + 5 * ch);  // the 30th, on the sixth row
  ASSERT_EQ(win.agenda.cells[11].items.size(), 2u);
  const tAGENDA_CELL& cell = win.agenda.cells[11];
  // Sorted by due time: 00:20 first, stacked 20 pixels apart.
  EXPECT_EQ(night->agenda_y, cell.y + 20);
  EXPECT_EQ(noon->agenda_y, cell.y + 40);

  agenda_motion(&win, cell.x + 20, noon->agenda_y + 5);
  EXPECT_EQ(win.agenda.hover_cell, 11);
  agenda_button(&win, 1, 1, cell.x + 20, noon->agenda_y + 5, false);
  EXPECT_EQ(win.agenda_item, noon);
  agenda_button(&win, 1, 0, cell.x + 20, noon->agenda_y + 5, false);
  // Empty space of the cell picks its day.
  agenda_button(&win, 1, 1, cell.x + 20, cell.y + 5, false);
  EXPECT_EQ(win.picked_cell, 11);
  EXPECT_EQ(win.agenda_month_pick, local(2024, 9, 12));

  // The wheel scrolls the hovered cell's list: the click then hits the entry that moved there.
  agenda_wheel(&win, -1, cell.x + 20, cell.y + 30);
  EXPECT_EQ(win.agenda.cells[11].scroll, -ch / 10);

  // The next month shows no pick, and new items take the shown month, not the day picked before.
  agenda_month_next(&win);
  EXPECT_EQ(win.agenda_month, local(2024, 10, 1));
  EXPECT_EQ(win.picked_cell, -1);
  EXPECT_EQ(win.agenda_month_pick, 0);
  EXPECT_EQ(date_format_ymd(win_agenda_date(&win)).substr(0, 7), "2024-10");

  // December -> January of the next year, and back.
  show(TAB_MONTH, local(2024, 12, 5));
  agenda_month_next(&win);
  EXPECT_EQ(win.agenda_month, local(2025, 1, 1));
  agenda_keypress(&win, Qt::Key_Left, 1);
  EXPECT_EQ(win.agenda_month, local(2024, 12, 1));
  show(TAB_MONTH, local(2025, 1, 20));
  agenda_month_prev(&win);
  EXPECT_EQ(win.agenda_month, local(2024, 12, 1));
}

// The month heading names the year; an entry's "9a: Team standup" is drawn whole on its one line
// when the cell is wide enough for it (it used to wrap after "Team" wherever the title and twice the
// font's widest glyph did not fit, leaving the rest hidden below the box).
TEST_F(AgendaTest, MonthHeadingHasTheYearAndWideCellsShowWholeTitles) {
  Canvas* c = win.monthly_agenda;
  tDAY* standup = entry("Team standup", local(2024, 9, 12, 9, 0));
  show(TAB_MONTH, local(2024, 9, 12));
  canvas_font(c, "Arial", FONT_PLAIN, 10);
  int cut_w = 0, full_w = 0, th = 0;
  canvas_text_size(c, "9a: Team ", &cut_w, &th);
  canvas_text_size(c, "9a: Team standup", &full_w, &th);
  const int widest = canvas_metrics(c).maxWidth();
  // Cells whose entry box has room for the text and one widest glyph to spare.
  const int cw = std::max(AGENDA_MONTH_MIN, full_w + 20 + widest);
  c->resize(7 * cw + 1, 700);
  agenda_draw(&win);
  ASSERT_EQ(win.agenda.cells[11].width, cw);

  // The arrows sit either side of the heading, so they show its drawn width.
  canvas_font(c, "Arial", FONT_BOLD, 25);
  int tw = 0, month_w = 0;
  canvas_text_size(c, "September 2024", &tw, &th);
  canvas_text_size(c, "September", &month_w, &th);
  ASSERT_LT(month_w, tw);
  const int W = canvas_view(c).width();
  EXPECT_EQ(win.agenda.month_arrows[0], W / 2 - tw / 2 - 30);
  EXPECT_EQ(win.agenda.month_arrows[2], W / 2 + tw / 2 + 16);

  // Ink of "standup": between the ends of "9a: Team " and of the whole text, on the first line.
  const int x0 = standup->agenda_x + 5;
  int ink = 0;
  for (int x = x0 + cut_w + 1; x < x0 + full_w; x++)
    for (int y = standup->agenda_y + 2; y < standup->agenda_y + AGENDA_HOUR_H - 2; y++)
      if (pixel(c, x, y) != kPalette[0]) ink++;
  EXPECT_GT(ink, 0);
}

// The line at the current time (09:30 on Wednesday 27 March 2024) is drawn across the week and the
// day that contain it, and in no other.
TEST_F(AgendaTest, NowLineOnlyInTheWeekAndDayOfNow) {
  const int y = static_cast<int>((9.5 + 1) * AGENDA_HOUR_H);
  struct Case {
    int tab;
    int64_t date;
    bool line;
  } cases[] = {
      {TAB_WEEK, local(2024, 3, 25), true},  {TAB_WEEK, local(2024, 3, 18), false},
      {TAB_WEEK, local(2024, 4, 1), false},  {TAB_DAY, local(2024, 3, 27), true},
      {TAB_DAY, local(2024, 3, 28), false},
  };
  for (const Case& k : cases) {
    show(k.tab, k.date);
    Canvas* c = k.tab == TAB_WEEK ? win.weekly_agenda : win.daily_agenda;
    // Left of the hour labels nothing else is drawn on that row.
    EXPECT_EQ(pixel(c, 2, y) == kPalette[8], k.line) << k.date << " tab " << k.tab;
  }
}

}  // namespace
