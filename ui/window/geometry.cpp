#include "ui/window/geometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QObject>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <string>

#include "frame/config.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "ui/led/led_widgets.h"
#include "ui/window/sync.h"
#include "ui/window/win.h"

namespace {

const char* const GROUP = "global";

struct tSPLIT_KEY {
  QWidget* tWIN::*control;
  const char* key;
};

// The six split bars in the order of the log line.
const tSPLIT_KEY SPLITS[] = {
    {&tWIN::vsplit, "split"},
    {&tWIN::daily_agendaSplit, "split_agenda"},
    {&tWIN::tab_dailyAgenda, "split_agenda_h"},
    {&tWIN::daily_agendaHabitsSplit, "split_habits"},
    {&tWIN::tab_weeklyAgenda, "split_weekly_agenda"},
    {&tWIN::weekly_agendaHabitsSplit, "split_weekly_habits"},
};

LedSplitter* splitter(const tWIN* win, const tSPLIT_KEY& s) { return qobject_cast<LedSplitter*>(win->*s.control); }

// Stores "left", "top" and "size" while the dialog is neither maximized nor minimized.
void store_placement(tWIN* win, tCONFIG* cfg) {
  QWidget* dlg = win->dlg_main;
  if (dlg->isMaximized() || dlg->isMinimized()) return;
  config_set_str(cfg, GROUP, "left", std::to_string(dlg->x()));
  config_set_str(cfg, GROUP, "top", std::to_string(dlg->y()));
  config_set_str(cfg, GROUP, "size", std::to_string(dlg->width()) + "x" + std::to_string(dlg->height()));
}

// "WIDTHxHEIGHT" with both above 0.
bool parse_size(const char* text, int* w, int* h) {
  if (!text) return false;
  char tail = 0;
  return sscanf(text, "%dx%d%c", w, h, &tail) == 2 && *w > 0 && *h > 0;
}

// The screen's area for windows (without panels) where the point lies, else the primary screen's.
QRect available_area(const QPoint& at) {
  QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Sizes and places the dialog so that it, with its frame, lies within the screen's available area:
// a placement stored on a larger screen, or at another display scale, comes back whole. Positions
// and sizes are the toolkit's device-independent pixels, as they are stored.
void fit_to_screen(QWidget* dlg) {
  const QRect area = available_area(dlg->pos());
  if (area.isEmpty()) return;
  const QSize frame = dlg->frameGeometry().size() - dlg->size();  // empty before the window is mapped
  const int w = std::min(dlg->width(), area.width() - frame.width());
  const int h = std::min(dlg->height(), area.height() - frame.height());
  if (w != dlg->width() || h != dlg->height()) dlg->resize(std::max(w, 1), std::max(h, 1));
  const int outer_w = dlg->width() + frame.width(), outer_h = dlg->height() + frame.height();
  // A window that cannot shrink enough (its controls' least size) keeps its top-left corner on screen.
  const int x = std::max(area.left(), std::min(dlg->x(), area.left() + area.width() - outer_w));
  const int y = std::max(area.top(), std::min(dlg->y(), area.top() + area.height() - outer_h));
  if (x != dlg->x() || y != dlg->y()) dlg->move(x, y);
}

// Hands the main dialog's move, resize and close events to the geometry handlers.
class GeometryWatcher : public QObject {
 public:
  GeometryWatcher(tWIN* win, QObject* parent) : QObject(parent), win_(win) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == win_->dlg_main) {
      switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize: dlg_resize(win_); break;
        case QEvent::Close: dlg_close(win_); break;
        default: break;
      }
    }
    return false;
  }

 private:
  tWIN* win_;
};

}  // namespace

void win_geometry_restore(tWIN* win) {
  tCONFIG* cfg = prefs_get();
  if (!cfg) return;
  win->updating++;
  int left = config_get_int(cfg, GROUP, "left");
  int top = config_get_int(cfg, GROUP, "top");
  const char* size = config_get_str(cfg, GROUP, "size");
  int maximized = config_get_int(cfg, GROUP, "maximized");
  int minimized = config_get_int(cfg, GROUP, "minimized");
  if (QWidget* dlg = win->dlg_main) {
    dlg->move(left, top);
    int w = 0, h = 0;
    if (parse_size(size, &w, &h)) dlg->resize(w, h);
    fit_to_screen(dlg);
    // Once shown, the window manager's frame is known: fitted again with it.
    QTimer::singleShot(0, dlg, [win, dlg] {
      win->updating++;
      if (!dlg->isMaximized() && !dlg->isMinimized()) fit_to_screen(dlg);
      win->updating--;
    });
    // Minimized is applied after maximized and wins.
    Qt::WindowStates state = dlg->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
    if (maximized) state |= Qt::WindowMaximized;
    if (minimized) state = (state & ~Qt::WindowMaximized) | Qt::WindowMinimized;
    dlg->setWindowState(state);
  }
  log_linef(" -- restore pos %d,%d and size %s and state %d%d", left, top, size ? size : "", maximized, minimized);

  int split = config_get_int(cfg, GROUP, "split");
  if (split > 0) {
    log_linef(" -- restore main_split value = %d", split);
    if (auto* bar = qobject_cast<LedSplitter*>(win->vsplit)) bar->set_permille(split);
  }

  win->pan_x = win->saved_pan_x = config_get_int(cfg, GROUP, "offsetX");
  win->pan_y = win->saved_pan_y = config_get_int(cfg, GROUP, "offsetY");
  log_linef(" -- restore pan offset %d,%d", win->pan_x, win->pan_y);
  win->updating--;
}

void win_geometry_bind(tWIN* win) {
  for (const tSPLIT_KEY& s : SPLITS) {
    if (LedSplitter* bar = splitter(win, s))
      QObject::connect(bar, &QSplitter::splitterMoved, bar, [win](int, int) { dlg_split_changed(win); });
  }
  if (win->dlg_main) win->dlg_main->installEventFilter(new GeometryWatcher(win, win->dlg_main));
}

void dlg_split_changed(tWIN* win) {
  if (win->updating) return;
  int values[6];
  for (int i = 0; i < 6; i++) {
    LedSplitter* bar = splitter(win, SPLITS[i]);
    values[i] = bar ? bar->permille() : 0;
  }
  log_linef(" == dlg_split_changed = main_split=%d agenda_split=%d agenda_hsplit=%d habits_split=%d "
            "split_weekly_agenda=%d split_weekly_habits=%d",
            values[0], values[1], values[2], values[3], values[4], values[5]);
  tCONFIG* cfg = prefs_get();
  if (!cfg) return;
  for (int i = 0; i < 6; i++) {
    // A bar the layout lacks keeps its stored value.
    if (splitter(win, SPLITS[i])) config_set_int(cfg, GROUP, SPLITS[i].key, values[i]);
  }
}

void dlg_resize(tWIN* win) {
  tCONFIG* cfg = prefs_get();
  // The program's own placement (restoring it) is not a user's move.
  if (!cfg || !win->dlg_main || win->closing || win->updating) return;
  store_placement(win, cfg);
}

void dlg_close(tWIN* win) {
  win->closing = 1;
  win_sync_stop(win);
  tCONFIG* cfg = prefs_get();
  if (!cfg || !win->dlg_main) return;
  config_set_int(cfg, GROUP, "offsetX", win->saved_pan_x);
  config_set_int(cfg, GROUP, "offsetY", win->saved_pan_y);
  QWidget* dlg = win->dlg_main;
  config_set_int(cfg, GROUP, "maximized", dlg->isMaximized() ? 1 : 0);
  config_set_int(cfg, GROUP, "minimized", dlg->isMinimized() ? 1 : 0);
  store_placement(win, cfg);
}
