#include "shell/window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEnginePage>
#include <QCoreApplication>
#include <QScreen>
#include <QThread>
#include <QWindow>

namespace tesvo::shell {

void WebWindow::closeEvent(QCloseEvent* event) {
  if (on_close_ && on_close_())
    event->ignore();
  else
    event->accept();
}

void WebWindow::contextMenuEvent(QContextMenuEvent* event) {
  // The page is the program, not a web page: its menu keeps text editing and copying, and drops the browser's
  // navigation, reloading (which would throw the user's work away), page saving and source viewing.
  static const QWebEnginePage::WebAction kept[] = {QWebEnginePage::Undo,      QWebEnginePage::Redo,
                                                   QWebEnginePage::Cut,       QWebEnginePage::Copy,
                                                   QWebEnginePage::Paste,     QWebEnginePage::PasteAndMatchStyle,
                                                   QWebEnginePage::SelectAll, QWebEnginePage::Unselect};
  QMenu* standard = createStandardContextMenu();
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose, true);
  for (QAction* action : standard->actions()) {
    for (auto web_action : kept) {
      if (action != page()->action(web_action)) continue;
      if (web_action == QWebEnginePage::Cut && !menu->isEmpty()) menu->addSeparator();
      menu->addAction(action);
    }
  }
  delete standard;
  if (menu->isEmpty())
    delete menu;
  else
    menu->popup(event->globalPos());
}

namespace {

template <class F>
void on_main_thread(F&& f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    f();
    return;
  }
  QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

}  // namespace

Result<Done> QtWindowHandle::run(const std::function<void(WebWindow&)>& op) {
  Result<Done> result = Done{};
  on_main_thread([&] {
    if (!window_)
      result = Failure{"the window " + label_ + " no longer exists"};
    else
      op(*window_);
  });
  return result;
}

Result<Done> QtWindowHandle::show() {
  return run([](WebWindow& w) { w.show(); });
}
Result<Done> QtWindowHandle::hide() {
  return run([](WebWindow& w) { w.hide(); });
}

Result<Done> QtWindowHandle::unminimize() {
  return run([](WebWindow& w) { w.setWindowState(w.windowState() & ~Qt::WindowMinimized); });
}

Result<Done> QtWindowHandle::set_focus() {
  return run([](WebWindow& w) {
    w.raise();
    w.activateWindow();
    w.setFocus(Qt::ActiveWindowFocusReason);
  });
}

// A flag is changed on the native window in place. QWidget::setWindowFlags destroys and re-creates it, which
// makes a window manager drop the mapped window and manage a new one, racing with the placement that follows.
Result<Done> QtWindowHandle::set_flag(Qt::WindowType flag, bool on) {
  return run([&](WebWindow& w) {
    if (w.windowFlags().testFlag(flag) == on) return;
    Qt::WindowFlags flags = w.windowFlags();
    flags.setFlag(flag, on);
    if (flag == Qt::FramelessWindowHint && on) {
      // Leaving the editor form: its place is kept for the way back.
      editor_place_ = w.geometry();
    }
    if (QWindow* native = w.windowHandle()) {
      w.overrideWindowFlags(flags);
      native->setFlags(flags);
    } else {
      w.setWindowFlags(flags);
    }
  });
}

Result<Done> QtWindowHandle::set_always_on_top(bool on) { return set_flag(Qt::WindowStaysOnTopHint, on); }
Result<Done> QtWindowHandle::set_decorations(bool on) { return set_flag(Qt::FramelessWindowHint, !on); }
Result<Done> QtWindowHandle::set_shadow(bool on) { return set_flag(Qt::NoDropShadowWindowHint, !on); }

Result<Done> QtWindowHandle::set_min_size(std::optional<LogicalSize> size) {
  return run([&](WebWindow& w) { w.setMinimumSize(size ? QSize(size->width, size->height) : QSize(0, 0)); });
}

Result<Done> QtWindowHandle::unmaximize() {
  return run([](WebWindow& w) { w.setWindowState(w.windowState() & ~Qt::WindowMaximized); });
}

// Qt places windows in device-independent pixels; the overlay is given in the screen's physical ones.
// setGeometry places the window's own area: move() would place the frame, with the frame margins Qt last knew
// (a frameless overlay would land beside its monitor by the editor's title bar).
Result<Done> QtWindowHandle::set_physical_position(std::int32_t x, std::int32_t y) {
  return run([&](WebWindow& w) {
    const qreal ratio = w.devicePixelRatioF();
    w.setGeometry(QRect(QPoint(qRound(x / ratio), qRound(y / ratio)), w.size()));
  });
}

Result<Done> QtWindowHandle::set_physical_size(std::uint32_t width, std::uint32_t height) {
  return run([&](WebWindow& w) {
    const qreal ratio = w.devicePixelRatioF();
    w.setGeometry(QRect(w.geometry().topLeft(), QSize(qRound(width / ratio), qRound(height / ratio))));
  });
}

Result<Done> QtWindowHandle::set_size(LogicalSize size) {
  return run([&](WebWindow& w) { w.setGeometry(QRect(w.geometry().topLeft(), QSize(size.width, size.height))); });
}

Result<Done> QtWindowHandle::return_to_editor_place() {
  Result<Done> result = Done{};
  Result<Done> gone = run([&](WebWindow& w) {
    if (!editor_place_)
      result = Failure{"no earlier place of the editor"};
    else
      w.setGeometry(*editor_place_);
  });
  return gone ? result : gone;
}

// The frame is centred in the screen's free area; its margins are the window manager's, known only while the
// window is mapped with its frame, so the last ones seen stand in while it is not.
Result<Done> QtWindowHandle::center() {
  Result<Done> result = Done{};
  Result<Done> gone = run([&](WebWindow& w) {
    QScreen* screen = w.screen();
    if (!screen) {
      result = Failure{"no screen to centre the window on"};
      return;
    }
    const bool framed = !w.windowFlags().testFlag(Qt::FramelessWindowHint);
    QMargins margins;
    if (framed) {
      const QRect frame = w.frameGeometry(), inner = w.geometry();
      const QMargins seen(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                          frame.bottom() - inner.bottom());
      if (w.isVisible() && !seen.isNull()) frame_margins_ = seen;
      margins = frame_margins_;
    }
    const QRect area = screen->availableGeometry();
    const QSize outer = w.size().grownBy(margins);
    const QPoint corner(area.left() + (area.width() - outer.width()) / 2,
                        area.top() + (area.height() - outer.height()) / 2);
    w.setGeometry(QRect(corner + QPoint(margins.left(), margins.top()), w.size()));
  });
  return gone ? result : gone;
}

std::optional<bool> QtWindowHandle::is_visible() {
  std::optional<bool> v;
  run([&](WebWindow& w) { v = w.isVisible(); });
  return v;
}

std::optional<bool> QtWindowHandle::is_minimized() {
  std::optional<bool> v;
  run([&](WebWindow& w) { v = w.isMinimized(); });
  return v;
}

}  // namespace tesvo::shell
