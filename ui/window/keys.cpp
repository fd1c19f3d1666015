// Keyboard shortcuts of the main window: one key handler that sees every key pressed in the window
// before the focused control does, runs the shortcut's command and keeps the key from the control.
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTextEdit>
#include <QWidget>

#include "frame/log.h"
#include "ui/canvas/canvas.h"
#include "ui/dialogs/details.h"
#include "ui/dialogs/find.h"
#include "ui/views/tabs.h"
#include "ui/window/cmds.h"
#include "ui/window/editor.h"
#include "ui/window/menu_cmds.h"
#include "ui/window/new.h"
#include "ui/window/richcmds.h"
#include "ui/window/sync.h"
#include "ui/window/win.h"

namespace {

constexpr int KEY_ENTER = 0x0D;
constexpr int KEY_F1 = 0xFFBE;
constexpr int KEY_HOME = 0xFF50;
constexpr int KEY_LSHIFT = 0xFFE1;
constexpr int KEY_LCTRL = 0xFFE3;
constexpr int KEY_LALT = 0xFFE9;

void editor_undo(tWIN* win) {
  if (auto* edit = qobject_cast<QTextEdit*>(win->multitext)) edit->undo();
}

void editor_redo(tWIN* win) {
  if (auto* edit = qobject_cast<QTextEdit*>(win->multitext)) edit->redo();
}

void toggle_debug_overlay(tWIN* win) {
  win->debug_overlay = win->debug_overlay ? 0 : 1;
  if (win->graph_canvas && win->graph_canvas->on_action) win->graph_canvas->on_action();
}

template <int TAB>
void select_tab(tWIN* win) {
  win_select_tab(win, TAB);
}

template <int (*F)(tWIN*)>
void run(tWIN* win) {
  F(win);
}

struct tKEY {
  int code;
  void (*action)(tWIN*);  // nullptr: the command is not part of the program yet; the key goes on
};

// The shortcut table. Keys it leaves to the focused control: typing, Del, Ctrl+X, Ctrl+C, Ctrl+V,
// and the editor's formatting keys (Ctrl+B, Ctrl+U, Ctrl+L, Ctrl+E, Ctrl+R, Ctrl+J, Ctrl+Shift+L).
const tKEY KEYS[] = {
    {KEY_F1, win_help},
    {KEY_SHIFT | KEY_F1, win_forum},
    {KEY_CTRL | KEY_ENTER, win_details},
    {KEY_CTRL | '-', win_text_smaller},
    {KEY_CTRL | '.', win_delete_item},
    {KEY_CTRL | '1', select_tab<1>},
    {KEY_CTRL | '2', select_tab<2>},
    {KEY_CTRL | '3', select_tab<3>},
    {KEY_CTRL | '4', select_tab<4>},
    {KEY_CTRL | '5', select_tab<5>},
    {KEY_CTRL | '6', select_tab<6>},
    {KEY_CTRL | '7', select_tab<7>},
    {KEY_CTRL | '=', win_text_larger},
    {KEY_CTRL | 'F', win_find_key},
    {KEY_CTRL | 'I', win_insert_file},
    {KEY_CTRL | 'N', run<win_item_new_note>},
    {KEY_CTRL | 'S', win_save},
    {KEY_CTRL | 'W', win_exit},
    {KEY_CTRL | 'Y', editor_redo},
    {KEY_CTRL | 'Z', editor_undo},
    {KEY_CTRL | KEY_HOME, win_go_home},
    {KEY_CTRL | KEY_SHIFT | '+', win_text_larger},
    {KEY_CTRL | KEY_SHIFT | 'A', run<win_item_new_anniversary>},
    {KEY_CTRL | KEY_SHIFT | 'B', run<win_item_new_book>},
    {KEY_CTRL | KEY_SHIFT | 'D', run<win_item_new_day>},
    {KEY_CTRL | KEY_SHIFT | 'F', run<win_item_new_folder>},
    {KEY_CTRL | KEY_SHIFT | 'H', run<win_item_new_habit>},
    {KEY_CTRL | KEY_SHIFT | 'N', run<win_item_new_daily_note>},
    {KEY_CTRL | KEY_SHIFT | 'S', win_sync_now},
    {KEY_CTRL | KEY_SHIFT | 'T', run<win_item_new_todo>},
    {KEY_CTRL | KEY_SHIFT | 'Z', editor_redo},
    {KEY_CTRL | KEY_ALT | 'D', toggle_debug_overlay},
    {KEY_CTRL | KEY_ALT | 'N', run<win_item_new_book_page>},
    {KEY_CTRL | KEY_LCTRL, nullptr},            // the Ctrl key alone
    {KEY_CTRL | KEY_SHIFT | KEY_LSHIFT, nullptr},  // Shift while Ctrl is held
};

// Hands the keys pressed in the main window to win_k_any before the focused control sees them.
class KeyFilter : public QObject {
 public:
  KeyFilter(tWIN* win, QObject* parent) : QObject(parent), win_(win) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !win_->dlg_main) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != win_->dlg_main) return false;
    // A key the focused control ignores travels on to its parents; take it once, at its first
    // receiver: the focused control, or the dialog itself when nothing in it has the focus.
    QWidget* focus = QApplication::focusWidget();
    QWidget* first = focus && focus->window() == win_->dlg_main ? focus : win_->dlg_main;
    if (widget != first) return false;
    return win_k_any(win_, win_key_code(static_cast<QKeyEvent*>(event)));
  }

 private:
  tWIN* win_;
};

}  // namespace

int win_key_code(const QKeyEvent* event) {
  int key = event->key();
  int code;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: code = KEY_ENTER; break;
    case Qt::Key_Home: code = KEY_HOME; break;
    // A modifier key carries its own bit while it goes down.
    case Qt::Key_Shift: code = KEY_LSHIFT | KEY_SHIFT; break;
    case Qt::Key_Control: code = KEY_LCTRL | KEY_CTRL; break;
    case Qt::Key_Alt: code = KEY_LALT | KEY_ALT; break;
    default:
      if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        code = KEY_F1 + (key - Qt::Key_F1);
      else if (key < 0x01000000)
        code = key & 0xFFFF;  // characters; Qt gives letters in upper case
      else
        code = 0xFF00 | (key & 0xFF);  // other named keys
  }
  Qt::KeyboardModifiers mods = event->modifiers();
  if (mods & Qt::ShiftModifier) code |= KEY_SHIFT;
  if (mods & Qt::ControlModifier) code |= KEY_CTRL;
  if (mods & Qt::AltModifier) code |= KEY_ALT;
  return code;
}

bool win_k_any(tWIN* win, int key_code) {
  for (const tKEY& k : KEYS) {
    if (k.code != key_code) continue;
    if (!k.action) return false;
    k.action(win);
    return true;
  }
  if (key_code & KEY_CTRL) log_linef("Unknown key shortcut: %i", key_code);
  return false;
}

void win_keys_install(tWIN* win) {
  auto* filter = new KeyFilter(win, win->dlg_main);
  qApp->installEventFilter(filter);
  win->key_handler = filter;
}
