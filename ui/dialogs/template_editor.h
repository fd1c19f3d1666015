// The template editor window: lists a package's templates, opens one into a grid of field lines,
// and saves the grid as a template of the "user" package. Shown beside the main window without
// blocking it; each opening makes a new window.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "content/tmpl_grid.h"

class QWidget;
class QTableWidget;
class QComboBox;

struct tWIN_TEMPLATE {
  int id = 0;                  // 8001 for the first window, and so on
  QWidget* dlg = nullptr;      // "window_template"
  QTableWidget* grid = nullptr;
  QComboBox* package_list = nullptr;
  QComboBox* template_list = nullptr;
  int showing = 0;
  int filling = 0;             // above 0 while the program itself changes the grid or lists
  std::optional<std::string> new_title;  // named with New... and not saved yet: listed all the same
  tTEMPLATE_GRID data;         // package key, file, title, tree, modified, and the lines when written
};

// Opens a new editor window; `reload` rescans the packages after a save or delete (the main
// window's package reload). The record lives as long as the program.
tWIN_TEMPLATE* win_template_show(const std::function<void()>& reload, QWidget* parent);

// F5 and Ctrl+R: rebuilds the window from its layout file at its place (not while it is being built),
// with an empty grid and no template chosen; unsaved changes are asked about first.
void win_template_reload(tWIN_TEMPLATE* t);

// The window's operations (its buttons, lists and grid call them).
void win_template_fill_list(tWIN_TEMPLATE* t, const std::string* select_title);
void win_template_package_changed(tWIN_TEMPLATE* t);
void win_template_open(tWIN_TEMPLATE* t, const std::string& title);
int win_template_save(tWIN_TEMPLATE* t);
// from_button: the Save As button itself (a changed title or file name makes a copy, a retitle or
// a move); the Options button and closing pass both previous names.
int win_template_save_as(tWIN_TEMPLATE* t, bool from_button);
void win_template_delete(tWIN_TEMPLATE* t);
void win_template_new(tWIN_TEMPLATE* t);
void win_template_add_row(tWIN_TEMPLATE* t, int after_line);  // -1: after the last line
void win_template_delete_row(tWIN_TEMPLATE* t, int line);     // 1-based
void win_template_shade_rows(tWIN_TEMPLATE* t);
// Reads the grid into t->data.rows.
void win_template_read_grid(tWIN_TEMPLATE* t);
// Whether the window may close: unchanged, saved through Save As, or confirmed.
bool win_template_close(tWIN_TEMPLATE* t);
