#include "ui/window/toolkit.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QMessageBox>
#include <QStyleFactory>
#include <memory>

#include "content/layout.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "ui/dialogs/console.h"
#include "ui/dialogs/wizard.h"
#include "ui/led/led.h"
#include "ui/window/placement.h"

static std::unique_ptr<QApplication> application;

// A box whose title names an error ("Error", "Error writing to database") shows the error icon.
static QMessageBox::Icon message_icon(const std::string& title) {
  return QString::fromStdString(title).contains(QStringLiteral("error"), Qt::CaseInsensitive) ? QMessageBox::Critical
                                                                                              : QMessageBox::Information;
}

static void message_box(const std::string& title, const std::string& text) {
  QMessageBox box(message_icon(title), QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok);
  win_dialog_centre(&box);
  box.exec();
}

static int confirm_box(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Ok | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Ok);
  win_dialog_centre(&box);
  return box.exec() == QMessageBox::Ok ? 1 : 0;
}

static std::optional<std::string> file_dialog(const std::string& title, const std::string& filter, bool save) {
  const QString caption = QString::fromStdString(title), filters = QString::fromStdString(filter);
  const QString path = save ? QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, QString(), filters)
                            : QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, QString(), filters);
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

void ui_open(int& argc, char** argv) {
  if (application) return;
  application = std::make_unique<QApplication>(argc, argv);
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
  QFont font = QApplication::font();
  if (font.pointSize() > 10) font.setPointSize(10);  // the layouts are sized for a 9 to 10 point font
  QApplication::setFont(font);

  tSYS_HOOKS& hooks = sys_hooks();
  // sys_message and sys_confirm raise the modal counter around these, so periodic work pauses
  // while a box is up.
  hooks.message = message_box;
  hooks.confirm = confirm_box;
  hooks.load_led = [](const std::string& path) { return led_load_registered(path); };
  hooks.parse_layout = [](const std::string& text) { return layout_parse(text).release(); };
  hooks.show_console = console_show;
  hooks.wizard = wizard_show;
  hooks.choose_file = file_dialog;
  log_line(" -- user interface opened");
}

int ui_main_loop() {
  if (!application) return 1;
  return QApplication::exec();
}

void ui_quit() {
  if (application) QApplication::quit();
}

void ui_close() {
  tSYS_HOOKS& hooks = sys_hooks();
  hooks.message = nullptr;
  hooks.confirm = nullptr;
  hooks.load_led = nullptr;
  hooks.parse_layout = nullptr;
  hooks.show_console = nullptr;
  hooks.wizard = nullptr;
  hooks.choose_file = nullptr;
  console_close();
  // Windows still open belong to nobody once the application goes. Deleting one window deletes the
  // popups and dialogs it owns, so only parentless windows are deleted, each only while it still lives.
  QList<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (!window->parentWidget()) windows.append(window);
  for (const QPointer<QWidget>& window : windows) delete window.data();
  application.reset();
}
