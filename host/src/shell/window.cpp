#include "shell/window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMimeDatabase>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlWebChannel>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QScreen>
#include <QSurfaceFormat>
#include <QThread>
#include <QToolTip>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEngineScript>

#include <cstdio>
#include <memory>

#include "shell/page.h"

namespace tesvo::shell {

namespace {

// The view and its handlers; what they need of the program goes to the window's own methods.
constexpr char kViewSource[] = R"(
import QtQuick
import QtWebEngine

WebEngineView {
  profile: shellProfile
  focus: true
  // The page is hidden with its window (document.visibilityState, no frames drawn), as in a browser.
  visible: shellWindow.visible
  onNavigationRequested: request => shellWindow.navigation(request)
  onNewWindowRequested: request => shellWindow.new_window()
  onContextMenuRequested: request => shellWindow.context_menu(request)
  onFileDialogRequested: request => { request.accepted = true; shellWindow.choose_files(request) }
  onTooltipRequested: request => {
    request.accepted = true
    shellWindow.tooltip(request.type === TooltipRequest.Show, request.text, request.x, request.y)
  }
  onLoadingChanged: info => shellWindow.loading(info.status)
  onRenderProcessTerminated: (status, code) => shellWindow.render_process_ended(status, code)
  function act(name) { triggerWebAction(WebEngineView[name]) }
}
)";

// The engine's own names of its editing actions, in the order its menu gives them.
struct MenuAction {
  const char* action;  // the view's WebAction
  const char* text;    // the engine's text, translated in its context
  QWebEngineContextMenuRequest::EditFlag enabled_by;
  QWebEngineContextMenuRequest::EditFlags shown_by = {};  // none: always shown
  bool separated = false;                                 // a separator above it
};
constexpr MenuAction kEditingActions[] = {
    {"Undo", "Undo", QWebEngineContextMenuRequest::CanUndo},
    {"Redo", "Redo", QWebEngineContextMenuRequest::CanRedo},
    {"Cut", "Cut", QWebEngineContextMenuRequest::CanCut, {}, true},
    {"Copy", "Copy", QWebEngineContextMenuRequest::CanCopy},
    {"Paste", "Paste", QWebEngineContextMenuRequest::CanPaste},
    {"PasteAndMatchStyle", "Paste and match style", QWebEngineContextMenuRequest::CanEditRichly,
     QWebEngineContextMenuRequest::CanEditRichly},
    {"SelectAll", "Select all", QWebEngineContextMenuRequest::CanSelectAll},
};

// The file patterns of the accepted types ("image/*", "image/png", ".png"), as the engine's own chooser lists them.
QString accepted_types_filter(const QStringList& accepted) {
  QStringList patterns;
  const QMimeDatabase types;
  for (const QString& a : accepted) {
    if (a.startsWith(QLatin1Char('.'))) {
      patterns << QLatin1Char('*') + a;
    } else if (a.endsWith(QLatin1String("/*"))) {
      const QString group = a.chopped(1);
      for (const QMimeType& t : types.allMimeTypes())
        if (t.name().startsWith(group)) patterns << t.globPatterns();
    } else if (QMimeType t = types.mimeTypeForName(a); t.isValid()) {
      patterns << t.globPatterns();
    }
  }
  patterns.removeDuplicates();
  if (patterns.isEmpty()) return {};
  return QCoreApplication::translate("FilePickerController", "Accepted types (%1)")
      .arg(patterns.join(QLatin1Char(' ')));
}

}  // namespace

WebWindow::WebWindow(CloseHandler on_close) : on_close_(std::move(on_close)) {
  setResizeMode(QQuickView::SizeRootObjectToView);
  // The window holds one flat item, the engine's frame, which needs no depth test and no stencil clip; over a
  // software OpenGL the window-sized depth and stencil buffer would be 4 MiB and more of the program's memory.
  QSurfaceFormat flat = format();
  flat.setDepthBufferSize(0);
  flat.setStencilBufferSize(0);
  setFormat(flat);
}

Result<WebWindow*> WebWindow::make(QQuickWebEngineProfile* profile, CloseHandler on_close) {
  auto window = std::unique_ptr<WebWindow>(new WebWindow(std::move(on_close)));
  window->rootContext()->setContextProperty(QStringLiteral("shellProfile"), profile);
  window->rootContext()->setContextProperty(QStringLiteral("shellWindow"), window.get());
  QQmlComponent component(window->engine());
  component.setData(kViewSource, QUrl(QStringLiteral("qrc:/shell/view.qml")));
  std::unique_ptr<QObject> made(component.create(window->rootContext()));
  auto* item = qobject_cast<QQuickItem*>(made.get());
  if (!item)
    return Failure{"the web view could not be made (is Qt WebEngine's Qt Quick module installed?): " +
                   component.errorString().toStdString()};
  made.release();
  window->setContent(QUrl(), nullptr, item);
  window->view_ = item;
  // The engine does not pass on a size the view was given while hidden, nor the window's place, and the view
  // may not have followed a window placed while hidden: once the window is shown, the view is given the
  // window's size again, so the page lays itself out for the window it is in (the overlay's, then the
  // editor's) and knows where that is.
  WebWindow* w = window.get();
  QObject::connect(w, &QWindow::visibleChanged, item, [item, w](bool shown) {
    if (!shown) return;
    const QSizeF size(w->size());
    item->setSize(size - QSizeF(1, 0));
    item->setSize(size);
  });
  return window.release();
}

QUrl WebWindow::url() const { return view_->property("url").toUrl(); }

void WebWindow::load(const QUrl& url) { view_->setProperty("url", url); }

void WebWindow::add_script(const QWebEngineScript& script) {
  auto* scripts = view_->property("userScripts").value<QObject*>();
  if (!scripts || !QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, script)))
    std::fprintf(stderr, "Tesvo: the page script %s could not be added\n", qPrintable(script.name()));
}

void WebWindow::set_web_channel(QQmlWebChannel* channel) {
  view_->setProperty("webChannel", QVariant::fromValue(channel));
}

void WebWindow::set_setting(const char* name, bool on) {
  if (auto* settings = view_->property("settings").value<QObject*>()) settings->setProperty(name, on);
}

void WebWindow::focus_page() { view_->forceActiveFocus(Qt::ActiveWindowFocusReason); }

void WebWindow::navigation(QWebEngineNavigationRequest* request) {
  if (!admit_navigation(request->url(), request->isMainFrame())) request->reject();
}

void WebWindow::new_window() { refuse_new_window(); }

void WebWindow::context_menu(QWebEngineContextMenuRequest* request) {
  // The page is the program, not a web page: its menu keeps text editing and copying, and has no browser
  // navigation, reloading (which would throw the user's work away), page saving or source viewing.
  request->setAccepted(true);
  auto* menu = new QMenu;
  menu->setAttribute(Qt::WA_DeleteOnClose, true);
  auto add = [&](const char* action, const char* text, bool enabled) {
    QAction* a = menu->addAction(QCoreApplication::translate("RenderViewContextMenuQt", text));
    a->setEnabled(enabled);
    // The view is the connection's context: an action chosen after it is gone does nothing.
    QObject::connect(a, &QAction::triggered, view_, [view = view_, action] {
      QMetaObject::invokeMethod(view, "act", Q_ARG(QVariant, QString::fromLatin1(action)));
    });
  };
  const auto flags = request->editFlags();
  if (request->isContentEditable()) {
    for (const MenuAction& m : kEditingActions) {
      if (m.shown_by && !(flags & m.shown_by)) continue;
      if (m.separated) menu->addSeparator();
      add(m.action, m.text, flags.testFlag(m.enabled_by));
    }
  } else if (!request->selectedText().isEmpty()) {
    add("Copy", "Copy", true);
    add("Unselect", "Unselect", true);
  }
  if (menu->isEmpty()) {
    delete menu;
    return;
  }
  // The menu belongs to this window, so a window manager keeps it above it.
  menu->winId();
  if (QWindow* own = menu->windowHandle()) own->setTransientParent(this);
  menu->popup(mapToGlobal(request->position()));
}

void WebWindow::choose_files(QObject* request) {
  enum Mode { Open, OpenMultiple, UploadFolder, Save };
  const int mode = request->property("mode").toInt();
  QFileDialog dialog;
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  if (mode == Save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(request->property("defaultFileName").toString());
  } else {
    dialog.setFileMode(mode == OpenMultiple   ? QFileDialog::ExistingFiles
                       : mode == UploadFolder ? QFileDialog::Directory
                                              : QFileDialog::ExistingFile);
  }
  if (const QString filter = accepted_types_filter(request->property("acceptedMimeTypes").toStringList());
      !filter.isEmpty())
    dialog.setNameFilter(filter);
  dialog.winId();
  if (QWindow* own = dialog.windowHandle()) own->setTransientParent(this);
  // Modal, as the engine's own chooser: the page waits for the answer.
  QPointer<QObject> alive = request;
  const bool chosen = dialog.exec() == QDialog::Accepted;
  if (!alive) return;
  if (chosen)
    QMetaObject::invokeMethod(request, "dialogAccept", Q_ARG(QStringList, dialog.selectedFiles()));
  else
    QMetaObject::invokeMethod(request, "dialogReject");
}

void WebWindow::tooltip(bool show, const QString& text, int x, int y) {
  if (show && !text.isEmpty())
    QToolTip::showText(mapToGlobal(QPoint(x, y)), text);
  else
    QToolTip::hideText();
}

void WebWindow::loading(int status) {
  enum { Started, Stopped, Succeeded, Failed };
  if (status == Started)
    emit load_started();
  else
    emit load_finished(status == Succeeded);
}

void WebWindow::render_process_ended(int status, int exit_code) {
  constexpr int kNormalTermination = 0;
  if (status != kNormalTermination) emit render_process_crashed(exit_code);
}

void WebWindow::closeEvent(QCloseEvent* event) {
  // Never accepted: an accepted close would destroy the native window, and with it the page's surface.
  event->ignore();
  if (!on_close_ || !on_close_()) hide();
}

namespace {

template <class F>
void on_main_thread(F&& f) {
  QCoreApplication* app = QCoreApplication::instance();
  // A blocking queued call to the current thread would deadlock, hence the direct call.
  if (!app || QThread::currentThread() == app->thread()) {
    f();
    return;
  }
  // The main thread must not be waiting for the calling thread here, or neither can continue.
  QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

// QWindow::setGeometry does nothing for the geometry it last heard of from the window system, even while another
// one asked for is still on its way there (the overlay's, when the capture ends at once); resize() always asks.
void place(QWindow& w, const QRect& rect) {
  if (rect == w.geometry())
    w.resize(rect.size());
  else
    w.setGeometry(rect);
}

bool overlay_form(const QWindow& w) {
  return w.flags().testFlag(Qt::FramelessWindowHint) && w.flags().testFlag(Qt::WindowStaysOnTopHint);
}

}  // namespace

void QtWindowHandle::settle(QWindow& w, const QRect& rect) {
  place(w, rect);
  premapped_.reset();
}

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
  return run([this](WebWindow& w) {
    if (premapped_) settle(w, *premapped_);
    w.show();
  });
}
Result<Done> QtWindowHandle::hide() {
  return run([this](WebWindow& w) {
    premapped_.reset();
    w.hide();
  });
}
// A newly mapped window's first frames (Qt's, then the engine's, which draws nothing for an unmapped window)
// take tens of milliseconds over a software OpenGL. So the window is mapped beside the screens and only moved
// onto them when shown. A window manager would pull a window it manages onto a screen at once: the overlay
// bypasses it, as it covers its monitor above everything anyway.
Result<Done> QtWindowHandle::prepare_show() {
  return run([this](WebWindow& w) {
    if (w.isVisible()) return;
    if (overlay_form(w)) w.setFlag(Qt::X11BypassWindowManagerHint, true);
    const QRect target = w.geometry();
    const QRect desktop = w.screen() ? w.screen()->virtualGeometry() : QRect();
    place(w, QRect(QPoint(desktop.left() - target.width() - 64, desktop.top()), target.size()));
    w.show();
    premapped_ = target;
  });
}

Result<Done> QtWindowHandle::unminimize() {
  return run([](WebWindow& w) { w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized); });
}

Result<Done> QtWindowHandle::set_focus() {
  return run([](WebWindow& w) {
    w.raise();
    w.requestActivate();
    w.focus_page();
  });
}

// The flag is set on the window; for the overlay's flags Qt's X11 layer makes a new native window at the next
// show, which a window manager manages afresh (so the overlay is placed again once shown).
Result<Done> QtWindowHandle::set_flag(Qt::WindowType flag, bool on) {
  return run([&](WebWindow& w) {
    if (w.flags().testFlag(flag) == on) return;
    if (flag == Qt::FramelessWindowHint && on) {
      // Leaving the editor form: its place is kept for the way back.
      editor_place_ = w.geometry();
    }
    w.setFlag(flag, on);
    if (!overlay_form(w) && w.flags().testFlag(Qt::X11BypassWindowManagerHint)) {
      // Only a window mapped afresh is managed again; leaving the overlay form, it is on its way to the
      // editor, which is shown next.
      w.hide();
      premapped_.reset();
      w.setFlag(Qt::X11BypassWindowManagerHint, false);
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
  return run([](WebWindow& w) { w.setWindowStates(w.windowStates() & ~Qt::WindowMaximized); });
}

// Qt places windows in device-independent pixels; the overlay is given in the screen's physical ones.
// setGeometry places the window's own area: move() would place the frame, with the frame margins Qt last knew
// (a frameless overlay would land beside its monitor by the editor's title bar).
Result<Done> QtWindowHandle::set_physical_position(std::int32_t x, std::int32_t y) {
  return run([&](WebWindow& w) {
    const qreal ratio = w.devicePixelRatio();
    settle(w, QRect(QPoint(qRound(x / ratio), qRound(y / ratio)), w.size()));
  });
}

Result<Done> QtWindowHandle::set_physical_size(std::uint32_t width, std::uint32_t height) {
  return run([&](WebWindow& w) {
    const qreal ratio = w.devicePixelRatio();
    settle(w, QRect(intended(w).topLeft(), QSize(qRound(width / ratio), qRound(height / ratio))));
  });
}

Result<Done> QtWindowHandle::set_size(LogicalSize size) {
  return run([&](WebWindow& w) { settle(w, QRect(intended(w).topLeft(), QSize(size.width, size.height))); });
}

Result<Done> QtWindowHandle::return_to_editor_place() {
  Result<Done> result = Done{};
  Result<Done> gone = run([&](WebWindow& w) {
    if (!editor_place_)
      result = Failure{"no earlier place of the editor"};
    else
      settle(w, *editor_place_);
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
    const bool framed = !w.flags().testFlag(Qt::FramelessWindowHint);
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
    settle(w, QRect(corner + QPoint(margins.left(), margins.top()), w.size()));
  });
  return gone ? result : gone;
}

std::optional<bool> QtWindowHandle::is_visible() {
  std::optional<bool> v;
  run([&](WebWindow& w) { v = w.isVisible() && !premapped_; });
  return v;
}

std::optional<bool> QtWindowHandle::is_minimized() {
  std::optional<bool> v;
  run([&](WebWindow& w) { v = w.windowStates().testFlag(Qt::WindowMinimized); });
  return v;
}

}  // namespace tesvo::shell
