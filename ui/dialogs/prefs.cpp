/*
 * Shows the preferences dialog and moves values between its controls and the "prefs" section of
 * the configuration. The layout file is read twice: the parsed tree yields the names of the
 * setting controls, and the loaded layout yields the widgets. That list of names drives both
 * directions, filling the controls before the dialog runs and storing them on OK. The record
 * outlives a showing, so the dialog is built once and filled again each time, while a rebuild
 * drops the widgets and collects the names anew.
 */
#include "ui/dialogs/prefs.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QDialog>
#include <QEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include "frame/config.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "net/http.h"
#include "ui/dialogs/runner.h"
#include "ui/window/placement.h"
#include "ui/window/win.h"

namespace {

const char* const LANG_KEY = "lang";
const char* const CLOCK_KEY = "clock_time_format";
// Counts showings across all records and supplies each record's id.
int openings = 0;

// The close box saves like OK.
class CloseSaves : public QObject {
 public:
  CloseSaves(tPREFS_DLG* rec, QObject* parent) : QObject(parent), rec_(rec) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Saves before the dialog handles the close itself, which goes on because false is returned.
    // The visibility test keeps a close event for an already hidden dialog from saving again.
    if (event->type() == QEvent::Close && watched == rec_->dialog && rec_->dialog->isVisible()) prefs_ok(rec_);
    return false;
  }

 private:
  tPREFS_DLG* rec_;
};

// Keeps secrets out of the log. The result refers either to the static text or to the caller's own
// string, so that string must live as long as the result is used.
const std::string& shown_value(const std::string& key, const std::string& value) {
  static const std::string hidden = "(hidden)";
  return prefs_is_secret(key) ? hidden : value;
}

// The language is kept as the text of the list entry, other settings as the control's value.
const char* value_attr(const std::string& key) { return key == LANG_KEY ? "VALUESTRING" : "VALUE"; }

// done ends the exec call in win_prefs_show. The focus then goes back to the window that opened
// the dialog.
void hide_dialog(tPREFS_DLG* rec, int result) {
  if (auto* dialog = qobject_cast<QDialog*>(rec->dialog)) dialog->done(result);
  else if (rec->dialog) rec->dialog->hide();
  rec->showing = 0;
  if (rec->parent) rec->parent->activateWindow();
}

// Drops the dialog; `later` defers the deletion to the event loop (a rebuild may run inside one of
// the dialog's own signals).
void forget_dialog(tPREFS_DLG* rec, bool later) {
  if (rec->dialog) rec->dialog->hide();
  // When the layout's root is the dialog itself, the first entry becomes null, so the widget is
  // deleted only once.
  for (QWidget* w : {rec->led.root != rec->dialog ? rec->led.root : nullptr, rec->dialog}) {
    if (!w) continue;
    if (later) w->deleteLater();
    else delete w;
  }
  // These handles would point at deleted widgets. The keys must go too, because prefs_collect_keys
  // only appends and a rebuild would list each setting twice.
  rec->led = tLED();
  rec->dialog = rec->ok_button = rec->cancel_button = nullptr;
  rec->keys.clear();
}

// Must run after each successful build, since the handlers belong to the widgets and vanish with
// them. A control the layout lacks is skipped.
void bind(tPREFS_DLG* rec) {
  rec->dialog->installEventFilter(new CloseSaves(rec, rec->dialog));
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
    auto* shortcut = new QShortcut(keys, rec->dialog);
    QObject::connect(shortcut, &QShortcut::activated, rec->dialog, [rec] { prefs_reload(rec); });
  }
  if (auto* ok = qobject_cast<QAbstractButton*>(rec->ok_button))
    QObject::connect(ok, &QAbstractButton::clicked, ok, [rec] { prefs_ok(rec); });
  if (auto* cancel = qobject_cast<QAbstractButton*>(rec->cancel_button))
    QObject::connect(cancel, &QAbstractButton::clicked, cancel, [rec] { prefs_cancel(rec); });
  if (auto* show = qobject_cast<QAbstractButton*>(led_handle(rec->led, "prefs_show_key")))
    QObject::connect(show, &QAbstractButton::clicked, show, [rec] { prefs_show_api_key(rec); });
  // Enter confirms the dialog (OK, DEFAULTENTER); it never shows the secret key.
  for (const char* name : {"prefs_show_key", "prefs_copy_key"})
    if (auto* button = qobject_cast<QPushButton*>(led_handle(rec->led, name))) button->setAutoDefault(false);
  // The key's field and button keep their room while hidden, so showing them does not widen the dialog.
  for (const char* name : {"prefs_api_key", "prefs_copy_key"}) {
    if (QWidget* w = led_handle(rec->led, name)) {
      QSizePolicy policy = w->sizePolicy();
      policy.setRetainSizeWhenHidden(true);
      w->setSizePolicy(policy);
    }
  }
  if (auto* copy = qobject_cast<QAbstractButton*>(led_handle(rec->led, "prefs_copy_key")))
    QObject::connect(copy, &QAbstractButton::clicked, copy, [] {
      // Takes the key at the moment of the click and not from the field, so the notice shown in
      // place of a missing key can never be copied.
      QGuiApplication::clipboard()->setText(QString::fromStdString(http_api_key()));
    });
  // Secrets are typed masked whatever the layout says.
  for (const std::string& key : rec->keys)
    if (auto* line = qobject_cast<QLineEdit*>(led_handle(rec->led, key)); line && prefs_is_secret(key))
      line->setEchoMode(QLineEdit::Password);
}

// A read-only text only shows something (the API key); it is no setting.
bool read_only(const tLAYOUT_NODE* node) {
  // Names and values are parallel lists; the index check covers a name that has no value.
  for (size_t i = 0; i < node->attr_names.size(); i++)
    if (node->attr_names[i] == "READONLY" && i < node->attr_values.size() && node->attr_values[i] == "YES") return true;
  return false;
}

// The API key field and its copy button, shown with the key or hidden and emptied.
void show_key(tPREFS_DLG* rec, bool shown) {
  QWidget* field = led_handle(rec->led, "prefs_api_key");
  QWidget* copy = led_handle(rec->led, "prefs_copy_key");
  if (!field) return;
  // Without a key the field shows a notice, and the copy button stays hidden even when the field
  // is shown.
  std::string key = http_api_key();
  if (key.empty()) key = lang_text("prefs", "(the web server has not started)");
  led_set(field, "VALUE", shown ? key : "");
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->setCursorPosition(0);  // the key from its start
  field->setVisible(shown);
  if (copy) copy->setVisible(shown && !http_api_key().empty());
}

}  // namespace

void prefs_show_api_key(tPREFS_DLG* rec) { show_key(rec, true); }

// Deletes the widgets at once, so a record must not be destroyed from within one of its dialog's
// own signals.
tPREFS_DLG::~tPREFS_DLG() { forget_dialog(this, false); }

// Decides both what the log hides and which fields are typed masked. The substring tests cover
// keys not listed by name, such as "proxy_password".
bool prefs_is_secret(const std::string& key) {
  return key == "api_key_seed" || key == "sync_api_key" || key == "dlc_password" ||
         key.find("password") != std::string::npos || key.find("api_key") != std::string::npos;
}

void win_prefs_init() { log_line("win_prefs_init"); }

// Walks the tree depth first and appends names in layout order. Containers are searched but not
// listed, and read-only texts are left out so that prefs_ok does not store the displayed API key
// as a setting.
void prefs_collect_keys(tPREFS_DLG* rec, const tLAYOUT_NODE* node) {
  if (!node) return;
  int last = static_cast<int>(node->children.size()) - 1;
  for (int i = 0; i <= last; i++) {
    const tLAYOUT_NODE* child = node->children[static_cast<size_t>(i)].get();
    const bool setting = child->type == "toggle" || child->type == "list" || (child->type == "text" && !read_only(child));
    if (setting) {
      rec->keys.push_back(child->name);
      log_linef("found conf key %d/%d %s", i, last, child->name.c_str());
    }
    prefs_collect_keys(rec, child);
  }
}

void win_prefs_refresh(tPREFS_DLG* rec) {
  log_line(" == win_prefs_refresh");
  std::optional<QPoint> position;
  if (rec->dialog) {
    // Read before the old dialog is dropped, so the rebuilt one can appear in the same place.
    position = rec->dialog->pos();
    log_linef(" -- current position = %d,%d", position->x(), position->y());
    forget_dialog(rec, true);
  }
  std::string file = lang_text("prefs", "window_prefs.led");
  rec->tree = win_led_parse(file);
  if (rec->tree) layout_dump(rec->tree.get(), 0);
  std::optional<std::string> error = win_led_load(file, &rec->led);
  QWidget* dialog = error ? nullptr : led_handle(rec->led, "window_prefs");
  if (!error && !qobject_cast<QDialog*>(dialog)) error = "the layout has no dialog window_prefs";
  // The error dialog takes the place of the real one, with no keys and no OK button.
  // win_prefs_show recognises it by that and can still run it like any other dialog.
  if (error) {
    log_linef(" !! preferences dialog: %s", error->c_str());
    if (rec->led.root) delete rec->led.root;
    rec->led = tLED();
    rec->dialog = win_error_dialog("Quillhaven Preferences - ERROR", *error);
    return;
  }
  prefs_collect_keys(rec, rec->tree.get());
  rec->dialog = dialog;
  rec->ok_button = led_handle(rec->led, "prefs_ok");
  rec->cancel_button = led_handle(rec->led, "prefs_cancel");
  bind(rec);
  if (position) rec->dialog->move(*position);
}

tPREFS_DLG* win_prefs_show(tPREFS_DLG* rec, QWidget* parent) {
  log_line(" == win_prefs_show");
  bool fresh = !rec;
  if (fresh) rec = new tPREFS_DLG;
  rec->id = ++openings;
  // Only a new record is built here; an existing one keeps its widgets.
  if (fresh) win_prefs_refresh(rec);
  rec->parent = parent;
  // True only for a dialog built from the layout, so the error dialog keeps its own title.
  if (!rec->keys.empty() || rec->ok_button) {
    rec->dialog->setWindowTitle(QString::fromStdString(lang_text("prefs", "Quillhaven Preferences")));
    rec->dialog->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  }
  for (const std::string& key : rec->keys) {
    // Reading the configuration at each showing also discards edits left in the controls by an
    // earlier cancel. A setting that is not stored shows as empty.
    const char* stored = prefs_get() ? prefs_get_str("prefs", key) : nullptr;
    std::string value = stored ? stored : "";
    log_linef("get pref %s=%s", key.c_str(), shown_value(key, value).c_str());
    led_set(led_handle(rec->led, key), value_attr(key), value);
  }
  // A key revealed during an earlier showing is hidden and emptied again.
  show_key(rec, false);
  rec->showing = 1;
  rec->dialog->adjustSize();
  win_dialog_centre(rec->dialog);
  {
    // Lives exactly as long as the exec call; the block ends it before the code below runs.
    tSYS_MODAL modal;
    static_cast<QDialog*>(rec->dialog)->exec();
  }
  log_line("prefs show returned");
  // Needed for a dialog that ends without hide_dialog, as with Esc. Otherwise prefs_reload would
  // go on refusing.
  rec->showing = 0;
  return rec;
}

// Stores every listed control and closes the dialog in any case. Without a configuration nothing
// is stored, and a failed save is only logged while the new values stay in memory.
void prefs_ok(tPREFS_DLG* rec) {
  tCONFIG* cfg = prefs_get();
  if (!cfg) log_line(" !! preferences: no configuration to store into");
  for (const std::string& key : rec->keys) {
    QWidget* element = led_handle(rec->led, key);
    std::string value = led_get(element, "VALUE").value_or("");
    // "2..." is the 12-hour clock, anything else the 24-hour clock, as start-up reads it.
    if (key == CLOCK_KEY && cfg) prefs_set_clock_12h(!value.empty() && value[0] == '2');
    log_linef("save pref %s=%s", key.c_str(), shown_value(key, value).c_str());
    if (!cfg) continue;
    // The language is stored by its text, although the log line above shows the list's VALUE.
    std::string stored = key == LANG_KEY ? led_get(element, "VALUESTRING").value_or("") : value;
    config_set_str(cfg, "prefs", key, stored);
  }
  if (cfg && config_save(cfg) != 0) log_linef(" !! cannot save the configuration %s", cfg->app_filename.c_str());
  hide_dialog(rec, QDialog::Accepted);
}

void prefs_cancel(tPREFS_DLG* rec) { hide_dialog(rec, QDialog::Rejected); }

void prefs_reload(tPREFS_DLG* rec) {
  // A rebuild now would delete the dialog whose exec call is still running.
  if (rec->showing == 1) return;
  win_prefs_refresh(rec);
}

void win_prefs(tWIN* win) {
  // The first call makes the record and later calls reuse the one kept on the window. The refresh
  // follows after a cancel as well.
  win->prefs_dlg = win_prefs_show(win->prefs_dlg, win->dlg_main);
  win_refresh(win);
}
