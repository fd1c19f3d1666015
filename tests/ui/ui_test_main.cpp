// Test main of the user interface tests: opens the toolkit on the offscreen platform (unless the
// environment names another) so widgets can be made and drawn without a display. The message and
// question boxes that ui_open installs are kept aside in ui_installed_hooks and replaced by the
// log-only fallback, so no test can hang on a modal box it did not expect.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/sys.h"
#include "ui/window/toolkit.h"

tSYS_HOOKS ui_installed_hooks;

namespace {

// The DejaVu fonts of fonts-dejavu-core, which scripts/setup installs.
constexpr const char* FONT_DIR = "/usr/share/fonts/truetype/dejavu/";
const QString SANS = QStringLiteral("DejaVu Sans"), MONO = QStringLiteral("DejaVu Sans Mono"),
              SERIF = QStringLiteral("DejaVu Serif");

// Text is measured and drawn with the same fonts on every machine, whatever else is installed: the
// files are loaded directly, the default font is DejaVu Sans, and every family the program or the
// tests name is mapped onto a DejaVu family before the machine's font configuration is asked.
bool pin_fonts() {
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf",
                           "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"}) {
    const QString path = QString::fromUtf8(FONT_DIR) + QString::fromUtf8(file);
    if (QFontDatabase::addApplicationFont(path) < 0) {
      std::fprintf(stderr, "ui tests: cannot load the font %s (run scripts/setup to install fonts-dejavu-core)\n",
                   qPrintable(path));
      return false;
    }
  }
  for (const char* family : {"Arial", "Helvetica", "Sans", "Sans Serif", "SansSerif"})
    QFont::insertSubstitution(QString::fromUtf8(family), SANS);
  for (const char* family : {"Courier", "Courier New", "Monospace"})
    QFont::insertSubstitution(QString::fromUtf8(family), MONO);
  for (const char* family : {"Times", "Times New Roman", "Serif"})
    QFont::insertSubstitution(QString::fromUtf8(family), SERIF);
  QApplication::setFont(QFont(SANS, 9));
  if (QFontInfo(QApplication::font()).family() != SANS) {
    std::fprintf(stderr, "ui tests: the default font is %s, not %s\n",
                 qPrintable(QFontInfo(QApplication::font()).family()), qPrintable(SANS));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform's screen is that of a desktop (1920 x 1200), so the main window keeps
  // its default size; another platform named in the environment is left as it is.
  const char* platform = getenv("QT_QPA_PLATFORM");
  if (!platform || std::string(platform) == "offscreen")
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" QH_SOURCE_DIR "/tests/ui/screen_1920x1200.json", 1);
  testing::InitGoogleTest(&argc, argv);
  ui_open(argc, argv);
  if (!pin_fonts()) return 1;
  ui_installed_hooks = sys_hooks();
  sys_hooks().message = nullptr;
  sys_hooks().confirm = nullptr;
  int result = RUN_ALL_TESTS();
  ui_close();
  return result;
}
