// The preferences dialog and the layout-file dialog runner, driven the way a user would: the modal
// dialog is operated from a timer while its event loop runs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "content/layout.h"
#include "frame/config.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "net/http.h"
#include "support/test_env.h"
#include "ui/dialogs/prefs.h"
#include "ui/dialogs/runner.h"
#include "ui/led/led.h"
#include "ui_helpers.h"

namespace {

using ui_test::child;
using ui_test::click;
using ui_test::when_shown;

// Each test gets a fresh config in a temporary data folder and drives a real dialog through it.
// Control runs inside out: a callback is registered with when_shown first, then win_prefs_show
// blocks in the modal loop until that callback closes the dialog, and only then do the checks run.
// The record it returns stays in rec, so a test can open it again and TearDown frees it once. app
// is declared before layouts because the initializer of layouts calls app.path.
class PrefsDialog : public ::testing::Test {
 protected:
  qh_test::TempAppData app;
  qh_test::ScriptedAnswers answers;
  ui_test::SourceLayouts layouts{app.path("layouts")};
  tCONFIG* cfg = nullptr;
  tPREFS_DLG* rec = nullptr;

  void SetUp() override {
    cfg = config_new();
    cfg->app_filename = app.path("main.cfg");
    // Defaults go in before the explicit values below, so 07:00 and the two secrets are what the
    // tests find whatever the defaults hold.
    prefs_fill_defaults(cfg);
    config_set_str(cfg, "prefs", "wake_time", "07:00");
    // Both secrets contain "s3cret", so one search of the captured log covers the two of them.
    config_set_str(cfg, "prefs", "sync_api_key", "s3cret-sync");
    config_set_str(cfg, "prefs", "api_key_seed", "s3cret-seed");
    prefs_set(cfg);
  }
  void TearDown() override {
    delete rec;
    // The current config is cleared before it is freed, so the preference functions that take no
    // config argument are not left with a dangling pointer.
    prefs_set(nullptr);
    config_free(cfg);
  }
  // "(absent)" keeps a missing key apart from one stored as an empty string; api_port goes from
  // the first state to the second when OK is pressed.
  std::string stored(const char* key) const {
    const char* v = config_get_str(cfg, "prefs", key);
    return v ? v : "(absent)";
  }
};

TEST_F(PrefsDialog, ShowsStoredValuesAndOkStoresAndSavesThem) {
  // Precondition for the later api_port check: the defaults leave this key out, so finding ""
  // afterwards proves that OK wrote it.
  ASSERT_EQ(stored("api_port"), "(absent)");
  // Starts as "?" because the expected text is empty; a callback that never ran would otherwise
  // pass.
  std::string api_port_shown = "?", seed_shown;
  bool secret_masked = false;
  when_shown([&](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "Quillhaven Preferences");
    EXPECT_EQ(child<QLineEdit>(d, "wake_time")->text(), "07:00");
    EXPECT_EQ(child<QComboBox>(d, "lang")->currentText(), "English");
    EXPECT_EQ(child<QComboBox>(d, "clock_time_format")->currentIndex(), 0);
    EXPECT_TRUE(child<QCheckBox>(d, "auto_schedule")->isChecked());
    api_port_shown = child<QLineEdit>(d, "api_port")->text().toStdString();
    seed_shown = child<QLineEdit>(d, "api_key_seed")->text().toStdString();
    secret_masked = child<QLineEdit>(d, "sync_api_key")->echoMode() == QLineEdit::Password;
    child<QLineEdit>(d, "wake_time")->setText("05:30");
    child<QComboBox>(d, "clock_time_format")->setCurrentIndex(1);
    child<QCheckBox>(d, "auto_schedule")->setChecked(false);
    click(d, "prefs_ok");
  });
  // Capture starts before the dialog opens because the log lines for reading the settings are
  // checked as well as those for saving.
  testing::internal::CaptureStdout();
  rec = win_prefs_show(nullptr, nullptr);
  std::string log = testing::internal::GetCapturedStdout();

  // Fatal on purpose: the checks below dereference rec.
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(api_port_shown, "");  // absent setting: empty element
  EXPECT_EQ(seed_shown, "s3cret-seed");
  EXPECT_TRUE(secret_masked);
  EXPECT_EQ(rec->showing, 0);
  EXPECT_EQ(stored("wake_time"), "05:30");
  // This combo box is stored by position counted from one: index 1 becomes "2", and index 0 in the
  // second opening becomes "1".
  EXPECT_EQ(stored("clock_time_format"), "2");
  EXPECT_EQ(prefs_clock_12h(), 1);
  EXPECT_EQ(stored("auto_schedule"), "OFF");
  EXPECT_EQ(stored("lang"), "English");  // the displayed name, not its position
  EXPECT_EQ(stored("api_port"), "");     // now present
  EXPECT_EQ(stored("sync_api_key"), "s3cret-sync");
  // Reading the file back shows that OK also wrote to disk and did not just change the config in
  // memory.
  std::string file = qh_test::read_all(app.path("main.cfg"));
  EXPECT_NE(file.find("wake_time=05:30"), std::string::npos);
  EXPECT_NE(file.find("clock_time_format=2"), std::string::npos);
  // secrets never reach the log, the other values do
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  // The line for the secret must be there with its value hidden; without this check, a log that
  // skipped the key altogether would pass too.
  EXPECT_NE(log.find("get pref sync_api_key=(hidden)"), std::string::npos);
  EXPECT_NE(log.find("save pref wake_time=05:30"), std::string::npos);

  // back to the 24-hour clock
  when_shown([&](QWidget* d) {
    EXPECT_EQ(child<QLineEdit>(d, "wake_time")->text(), "05:30");
    child<QComboBox>(d, "clock_time_format")->setCurrentIndex(0);
    click(d, "prefs_ok");
  });
  int first_id = rec->id;
  // Passing the existing record reuses it and returns the same pointer, so there is still just one
  // record for TearDown to delete.
  EXPECT_EQ(win_prefs_show(rec, nullptr), rec);
  EXPECT_EQ(rec->id, first_id + 1);  // openings are counted
  EXPECT_EQ(stored("clock_time_format"), "1");
  EXPECT_EQ(prefs_clock_12h(), 0);
}

TEST_F(PrefsDialog, EnterInAFieldPressesOkAndShowingTheKeyKeepsTheDialogsWidth) {
  int width_hidden = 0, width_shown = 0;
  // Starts true, the failing value, so the test cannot pass if the callback never runs.
  bool key_shown_by_enter = true;
  when_shown([&](QWidget* d) {
    // Pending layout work has to be finished before a size hint is read, here and again after the
    // click.
    QApplication::processEvents();
    width_hidden = d->sizeHint().width();
    QTest::mouseClick(child<QPushButton>(d, "prefs_show_key"), Qt::LeftButton);
    QApplication::processEvents();
    width_shown = d->sizeHint().width();
    QTest::mouseClick(child<QPushButton>(d, "prefs_show_key"), Qt::LeftButton);
    // Hidden again by the next opening; here: type into a field and press Enter.
    auto* wake = child<QLineEdit>(d, "wake_time");
    wake->setFocus();
    // With the old text selected, typing replaces 07:00 instead of adding to it.
    wake->selectAll();
    QTest::keyClicks(wake, "06:15");
    QTest::keyClick(wake, Qt::Key_Return);
    // True only if Enter left the dialog open with a key in the field, which is what happens when
    // Enter presses the Show button instead of OK.
    key_shown_by_enter = !child<QLineEdit>(d, "prefs_api_key")->text().isEmpty() && d->isVisible();
    // Without this way out the modal loop would keep running and the test would hang.
    if (d->isVisible()) click(d, "prefs_cancel");  // Enter did not close it
  });
  rec = win_prefs_show(nullptr, nullptr);
  EXPECT_EQ(width_shown, width_hidden);
  EXPECT_FALSE(key_shown_by_enter);
  EXPECT_EQ(stored("wake_time"), "06:15");  // Enter was OK
  EXPECT_FALSE(rec->dialog->isVisible());
}

// Opened over the window with the web server's key set: pressing Show API key shows the key and
// its Copy button in the room they kept, and the dialog stays as wide as it opened.
TEST_F(PrefsDialog, ShowingARealKeyKeepsTheOpenDialogsWidth) {
  tHTTP_OPTIONS options;
  // Port 0 lets the system choose a free port, so the test does not collide with a server already
  // running.
  options.url = "http://127.0.0.1:0";
  options.api_key = std::string(64, 'f');
  ASSERT_EQ(http_start(options), 1);
  QWidget window;
  window.resize(900, 700);
  window.show();
  int opened = 0, shown = 0;
  bool key_in_view = false, copy_in_view = false;
  when_shown([&](QWidget* d) {
    QApplication::processEvents();
    opened = d->width();
    QTest::mouseClick(child<QPushButton>(d, "prefs_show_key"), Qt::LeftButton);
    QApplication::processEvents();
    // This is the real width of the open dialog, where the test before compares size hints.
    shown = d->width();
    auto* key = child<QLineEdit>(d, "prefs_api_key");
    key_in_view = key->isVisible() && key->text().toStdString() == options.api_key;
    copy_in_view = child<QPushButton>(d, "prefs_copy_key")->isVisible();
    click(d, "prefs_cancel");
  });
  rec = win_prefs_show(nullptr, &window);
  http_stop();
  EXPECT_TRUE(key_in_view);
  EXPECT_TRUE(copy_in_view);
  // Rules out a false pass in which both widths are still 0 because the callback never ran.
  EXPECT_GT(opened, 0);
  EXPECT_EQ(shown, opened);
}

TEST_F(PrefsDialog, CancelStoresNothingAndTheCloseBoxSaves) {
  when_shown([&](QWidget* d) {
    child<QLineEdit>(d, "wake_time")->setText("04:00");
    child<QComboBox>(d, "clock_time_format")->setCurrentIndex(1);
    click(d, "prefs_cancel");
  });
  rec = win_prefs_show(nullptr, nullptr);
  EXPECT_EQ(stored("wake_time"), "07:00");
  EXPECT_EQ(stored("clock_time_format"), "1");
  EXPECT_EQ(prefs_clock_12h(), 0);
  // SetUp only names the file and never writes it, so its absence shows that Cancel saved nothing.
  EXPECT_FALSE(sys_is_file(app.path("main.cfg")));

  // the next opening shows the stored values again; closing the window stores like OK
  int first_id = rec->id;
  when_shown([&](QWidget* d) {
    EXPECT_EQ(child<QLineEdit>(d, "wake_time")->text(), "07:00");
    child<QLineEdit>(d, "sleep_time")->setText("22:30");
    // Closes the dialog without pressing any of its buttons, as the window's close box does.
    d->close();
  });
  win_prefs_show(rec, nullptr);
  EXPECT_EQ(rec->id, first_id + 1);
  EXPECT_EQ(stored("sleep_time"), "22:30");
  EXPECT_NE(qh_test::read_all(app.path("main.cfg")).find("sleep_time=22:30"), std::string::npos);

  // F5 while hidden rebuilds from the file without doubling the keys
  size_t keys = rec->keys.size();
  // Kept for comparing addresses only; it must not be dereferenced once prefs_reload has replaced
  // the dialog.
  QWidget* old = rec->dialog;
  prefs_reload(rec);
  EXPECT_NE(rec->dialog, old);
  EXPECT_EQ(rec->keys.size(), keys);
  EXPECT_EQ(rec->keys.front(), "lang");
}

TEST_F(PrefsDialog, ABrokenLayoutShowsTheErrorAndStoresNothing) {
  tSYS_HOOKS saved = sys_hooks();
  // A returned string means that loading failed and carries the error text. The hook is global, so
  // it is put back as soon as the dialog has closed.
  sys_hooks().load_led = [](const std::string&) { return std::optional<std::string>("bad layout at line 3"); };
  std::string title;
  when_shown([&](QWidget* d) {
    title = d->windowTitle().toStdString();
    d->close();
  });
  rec = win_prefs_show(nullptr, nullptr);
  sys_hooks().load_led = saved.load_led;
  EXPECT_EQ(title, "Quillhaven Preferences - ERROR");
  // No layout means no keys, so closing the window, which normally saves, has nothing to store.
  EXPECT_TRUE(rec->keys.empty());
  EXPECT_FALSE(sys_is_file(app.path("main.cfg")));
}

// The walk takes a, goes down into inner for b and c, then comes back for f. The button and the
// label are passed over, and so is d, because "Text" with a capital is not the class "text".
TEST(PrefsKeys, SettingElementsAreCollectedDepthFirst) {
  auto tree = layout_parse(
      "dlg=dialog[](box=vbox[](a=text[](null), inner=hbox[](b=toggle[](null), btn=button[](\"x\"), "
      "c=list[](null)), d=Text[](null), e=label[](\"l\"), f=list[](null)))");
  ASSERT_TRUE(tree);
  tPREFS_DLG rec;
  prefs_collect_keys(&rec, tree.get());
  EXPECT_EQ(rec.keys, (std::vector<std::string>{"a", "b", "c", "f"}));
}

TEST(PrefsKeys, SecretsAreKnown) {
  for (const char* key : {"api_key_seed", "sync_api_key", "dlc_password"}) EXPECT_TRUE(prefs_is_secret(key)) << key;
  // api_port and sync_server_name begin like two of the secrets, so a test on the prefix alone
  // would fail here.
  for (const char* key : {"wake_time", "lang", "api_port", "sync_server_name"}) EXPECT_FALSE(prefs_is_secret(key)) << key;
}

// ---- the layout-file dialog runner ----

const char* const RUNNER_LAYOUT =
    "IDD_DEMO=dialog[TITLE=\"Demo\"](box=vbox[](entries=list[](null), name=text[](null),"
    " add_btn=button[](\"Add\"), NULL=button[](\"Nothing\"),"
    " IDC_DEMO_OK=button[](\"OK\"), IDC_DEMO_CANCEL=button[](\"Cancel\")))";

// two comes before four because the nested box is walked when it is reached; three is left out for
// its capital B.
TEST(DialogRunner, FindsButtonsByExactClassDepthFirst) {
  auto tree = layout_parse(
      "d=dialog[](v=vbox[](one=button[](\"1\"), h=hbox[](two=button[](\"2\"), three=Button[](\"3\")), four=button[](\"4\")))");
  std::vector<std::string> buttons;
  win_dialog_find_buttons(&buttons, tree.get());
  EXPECT_EQ(buttons, (std::vector<std::string>{"one", "two", "four"}));
}

TEST(DialogRunner, OkCancelCloseAndCallerButtons) {
  qh_test::TempAppData app;
  ui_test::SourceLayouts layouts{app.path("layouts")};
  layouts.place("test_runner_demo.led", RUNNER_LAYOUT);
  struct Case {
    const char* finish;  // button to press, or "" to close the window
    int result;
  };
  for (const Case& c : {Case{"IDC_DEMO_OK", 1}, Case{"IDC_DEMO_CANCEL", 0}, Case{"", 0}}) {
    std::vector<std::string> pressed;
    // The address of seven travels through win_dialog_show as the untyped user pointer; filled
    // becoming 7 proves that the fill callback received it.
    int filled = 0, seven = 7;
    when_shown([&](QWidget* d) {
      click(d, "add_btn");
      // A button named NULL is collected in the buttons list, but pressing it does not reach the
      // caller's callback.
      click(d, "NULL");
      EXPECT_EQ(child<QWidget>(d, "add_btn")->property("BUTTON_ID").toString(), "add_btn");
      if (*c.finish) click(d, c.finish);
      else d->close();
    });
    auto dlg = win_dialog_show(
        "DEMO", "test_runner_demo.led",
        [&](tLED_DIALOG* rec, const std::string& id) {
          pressed.push_back(id);
          led_set(win_dialog_element(rec, "entries"), "APPENDITEM", "added");
        },
        [&](tLED_DIALOG* rec, void* user) {
          filled = *static_cast<int*>(user);
          led_set(win_dialog_element(rec, "name"), "VALUE", "filled");
        },
        &seven);
    EXPECT_EQ(dlg->result, c.result) << c.finish;
    EXPECT_EQ(filled, 7);
    EXPECT_EQ(pressed, std::vector<std::string>{"add_btn"});
    // One press of add_btn gives one entry; if NULL, OK or Cancel also reached the callback, the
    // count would be higher.
    EXPECT_EQ(led_get(win_dialog_element(dlg.get(), "entries"), "COUNT"), "1");
    EXPECT_EQ(led_get(win_dialog_element(dlg.get(), "name"), "VALUE"), "filled");
    EXPECT_EQ(dlg->buttons, (std::vector<std::string>{"add_btn", "NULL", "IDC_DEMO_OK", "IDC_DEMO_CANCEL"}));
  }
}

TEST(DialogRunner, WithoutItsButtonsOrLayoutOnlyClosingEndsIt) {
  qh_test::TempAppData app;
  ui_test::SourceLayouts layouts{app.path("layouts")};
  // The button is named plain OK, not IDC_BARE_OK after the dialog's name, so the runner does not
  // take it as its OK button.
  layouts.place("test_runner_bare.led", "IDD_BARE=dialog[](box=vbox[](OK=button[](\"OK\")))");
  struct Case {
    const char* file;
    const char* title;
  };
  for (const Case& c : {Case{"test_runner_bare.led", ""}, Case{"test_runner_missing.led", "Quillhaven Dialog Load - ERROR"}}) {
    std::string title;
    int fills = 0;
    when_shown([&](QWidget* d) {
      title = d->windowTitle().toStdString();
      d->close();
    });
    auto dlg = win_dialog_show("BARE", c.file, nullptr, [&](tLED_DIALOG*, void*) { fills++; }, nullptr);
    EXPECT_EQ(dlg->result, 0) << c.file;
    // The fill callback runs once even when the layout is missing, so a callback must expect that
    // its elements may not exist.
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(dlg->ok_button, nullptr);
    // Only the error window has a title to compare; the bare layout sets none.
    if (*c.title) {
      EXPECT_EQ(title, c.title);
    }
  }
}

}  // namespace
