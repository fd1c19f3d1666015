// rtf_roundtrip FILE: reads the RTF file with the project's reader and writes the writer's RTF of
// that document to standard output. Exits 1 with a one-line message when the file cannot be read.
#include <QFile>
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/richtext/rtf.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rtf_roundtrip FILE\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});  // one line on failure
  QGuiApplication app(argc, argv);
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "rtf_roundtrip: %s: %s\n", argv[1], file.errorString().toLocal8Bit().constData());
    return 1;
  }
  QTextDocument doc;
  std::string error;
  if (!rtf_read(file.readAll(), &doc, &error)) {
    std::fprintf(stderr, "rtf_roundtrip: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const QByteArray out = rtf_write(doc);
  return std::fwrite(out.constData(), 1, out.size(), stdout) == static_cast<size_t>(out.size()) ? 0 : 1;
}
