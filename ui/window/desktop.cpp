/*
 * Hands an address or file to the desktop's xdg-open without waiting, and reports a failure later
 * through the callback.
 */
#include "ui/window/desktop.h"

#include <QProcess>

#include "frame/log.h"

void win_desktop_open(const QUrl& url, const std::function<void()>& failed) {
  // A plain path cannot carry a fragment, so a local file with one, such as page.html#part, is
  // passed as a URL.
  const QString target = url.isLocalFile() && !url.hasFragment() ? url.toLocalFile() : url.toString();
  log_linef(" -- opening %s with the desktop", target.toStdString().c_str());
  // Not parented: a browser that the opener keeps waiting for must outlive the program's exit.
  auto* opener = new QProcess();
  opener->setProgram(QStringLiteral("xdg-open"));
  opener->setArguments({target});
  opener->setProcessChannelMode(QProcess::ForwardedChannels);
  QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, failed](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;  // the other errors end in finished
    log_line(" !! the desktop's opener xdg-open cannot be started");
    opener->deleteLater();
    if (failed) failed();
  });
  QObject::connect(opener, &QProcess::finished, opener, [opener, failed](int code, QProcess::ExitStatus status) {
    // Deleted later, because the process is still sending this signal.
    opener->deleteLater();
    if (status == QProcess::NormalExit && code == 0) return;
    log_linef(" !! the desktop's opener ended with %d", code);
    if (failed) failed();
  });
  // Started only after both handlers are connected, so no early failure is missed.
  opener->start();
}
