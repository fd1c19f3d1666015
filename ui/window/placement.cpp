#include "ui/window/placement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

QPointer<QWidget>& anchor() {
  static QPointer<QWidget> main;
  return main;
}

bool on_show(const QWidget* w) { return w && w->isVisible() && !w->isMinimized(); }

// The widths of the frame the window manager put around a window: none before its first showing.
QMargins frame_of(const QWidget* w) {
  const QRect outer = w->frameGeometry(), inner = w->geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

void place(QWidget* dialog) {
  const QWidget* main = anchor();
  const bool over_main = on_show(main);
  QScreen* screen = over_main ? main->screen() : dialog->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect desk = screen->availableGeometry();
  const QRect over = over_main ? main->frameGeometry() : desk;
  // A window shown for the first time gets its frame only now: the same frame as the main window's.
  QMargins frame = frame_of(dialog);
  const bool guessed = frame.isNull() && main;
  if (guessed) frame = frame_of(main);
  const QSize size = dialog->size().grownBy(frame);
  QPoint at(over.x() + (over.width() - size.width()) / 2, over.y() + (over.height() - size.height()) / 2);
  // On the screen; a dialog larger than the screen keeps its top-left corner, title bar and all, on it.
  at.setX(std::max(std::min(at.x(), desk.x() + desk.width() - size.width()), desk.x()));
  at.setY(std::max(std::min(at.y(), desk.y() + desk.height() - size.height()), desk.y()));
  // A window's position is that of its frame, but only once the frame is known: before, the
  // contents would go where the frame should.
  if (guessed && dialog->testAttribute(Qt::WA_WState_Created)) at += QPoint(frame.left(), frame.top());
  dialog->move(at);
}

// Places its dialog at the next showing, after the dialog's own handling of the showing has given
// it its size and before the window appears.
class CentreOnShow : public QObject {
 public:
  explicit CentreOnShow(QWidget* dialog) : QObject(dialog) { setObjectName(QString::fromLatin1(NAME)); }
  static constexpr const char* NAME = "win_dialog_centre";
  bool armed = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !armed || passing_) return false;
    armed = false;
    passing_ = true;
    QCoreApplication::sendEvent(watched, event);
    passing_ = false;
    place(static_cast<QWidget*>(watched));
    return true;  // delivered once, above
  }

 private:
  bool passing_ = false;
};

}  // namespace

void win_dialog_anchor(QWidget* main) { anchor() = main; }

void win_dialog_centre(QWidget* dialog) {
  if (!dialog || dialog->isVisible()) return;
  auto* centre = static_cast<CentreOnShow*>(
      dialog->findChild<QObject*>(QString::fromLatin1(CentreOnShow::NAME), Qt::FindDirectChildrenOnly));
  if (!centre) {
    centre = new CentreOnShow(dialog);
    dialog->installEventFilter(centre);
  }
  centre->armed = true;
}
