// The preferences dialog: every text, toggle or list element of its layout file is a setting of
// group "prefs" named after the element, shown from and stored to the configuration.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "content/layout.h"
#include "ui/led/led.h"

class QWidget;

struct tPREFS_DLG {
  int id = 0;                        // number of the opening, counted over the process
  QWidget* parent = nullptr;         // the window the dialog is shown over
  QWidget* dialog = nullptr;         // "window_prefs", or the error dialog
  QWidget* ok_button = nullptr;      // "prefs_ok"
  QWidget* cancel_button = nullptr;  // "prefs_cancel"
  int showing = 0;                   // 1 while shown by this module
  std::unique_ptr<tLAYOUT_NODE> tree;
  std::vector<std::string> keys;     // setting element names, depth first
  tLED led;                          // the widgets of the current load by element name
  ~tPREFS_DLG();
};

// Start-up: logs and prepares the module.
void win_prefs_init();
// Shows the dialog modally (made on the first call when rec is NULL) and returns its record once
// it is closed; the caller keeps the record for the next opening.
tPREFS_DLG* win_prefs_show(tPREFS_DLG* rec, QWidget* parent);
// (Re)builds the dialog from its layout file.
void win_prefs_refresh(tPREFS_DLG* rec);
// Appends the names of the text, toggle and list elements below the node to rec->keys.
void prefs_collect_keys(tPREFS_DLG* rec, const tLAYOUT_NODE* node);
// OK and the close box: stores every setting, saves the configuration and hides the dialog.
void prefs_ok(tPREFS_DLG* rec);
// Cancel: hides the dialog and stores nothing.
void prefs_cancel(tPREFS_DLG* rec);
// F5 / Ctrl+R: rebuilds the dialog unless it is being shown.
void prefs_reload(tPREFS_DLG* rec);
// "Show API key": shows the web API key in the dialog, with a button that copies it.
void prefs_show_api_key(tPREFS_DLG* rec);
// Settings whose values are never written to the log and are typed masked.
bool prefs_is_secret(const std::string& key);

struct tWIN;
// Options > Edit Preferences...: shows the dialog over the main window (kept in win->prefs_dlg),
// then refreshes the view.
void win_prefs(tWIN* win);
