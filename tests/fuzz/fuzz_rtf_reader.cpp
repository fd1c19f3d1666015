// Fuzz target: the RTF reader on any bytes. What it reads must write as RTF that reads back to
// the same text, and that RTF must be the writer's fixed point from the first write on.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>

#include "ui/richtext/rich_object.h"
#include "ui/richtext/rtf.h"

namespace {

void open_toolkit() {
  static int argc = 1;
  static char name[] = "fuzz_rtf_reader";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  open_toolkit();
  const QByteArray in = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QTextDocument doc;
  if (!rtf_read(in, &doc)) return 0;
  rich_set_width(&doc, 200);
  doc.size();  // lays out pictures and kept objects too
  const QByteArray once = rtf_write(doc);
  QTextDocument again;
  if (!rtf_read(once, &again) || again.toRawText() != doc.toRawText()) std::abort();
  if (rtf_write(again) != once) std::abort();
  return 0;
}
