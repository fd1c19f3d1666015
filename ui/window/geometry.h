// The main window's placement, size, state, split positions and notes pan, kept in group "global"
// of the configuration: read back when the window is built, stored as the user changes them and
// when the window closes. The configuration file itself is written at exit.
#pragma once

struct tWIN;

// Applies the stored placement ("left", "top", "size", "maximized", "minimized"), the main split
// ("split") and the notes pan ("offsetX", "offsetY") to a window whose controls are fetched.
void win_geometry_restore(tWIN* win);
// Connects the split bars and the main dialog's move, resize and close to the handlers below.
void win_geometry_bind(tWIN* win);

// A split bar moved: all six split values are stored (nothing while `updating`).
void dlg_split_changed(tWIN* win);
// The main dialog was moved or resized: its placement is stored while it is in the normal state
// (nothing while `updating`).
void dlg_resize(tWIN* win);
// The main dialog closes: `closing` is set and the pan, state and placement are stored. The close
// is not vetoed.
void dlg_close(tWIN* win);
