// Window "main": a top-level Qt Quick window holding the web view, whose close request goes to the host.
#pragma once

#include <QMargins>
#include <QPointer>
#include <QQuickView>
#include <QRect>
#include <QUrl>

#include <functional>
#include <string>

#include "app/shell_api.h"

class QQmlWebChannel;
class QQuickItem;
class QQuickWebEngineProfile;
class QWebEngineContextMenuRequest;
class QWebEngineNavigationRequest;
class QWebEngineScript;

namespace tesvo::shell {

// The view draws straight into the window's own surface: hosted in a widget instead, every frame of the page
// is drawn once more into the widget's texture and once more into the window, which over a software OpenGL
// cost the tilt drags a sixth of their frames.
class WebWindow : public QQuickView {
  Q_OBJECT
 public:
  using CloseHandler = std::function<bool()>;  // true: the close is prevented
  // Fails when the web view cannot be made (the engine's Qt Quick module is missing).
  static Result<WebWindow*> make(QQuickWebEngineProfile* profile, CloseHandler on_close);

  QUrl url() const;
  void load(const QUrl& url);
  void add_script(const QWebEngineScript& script);
  void set_web_channel(QQmlWebChannel* channel);
  void set_setting(const char* name, bool on);
  // Keyboard input to the page.
  void focus_page();

  // Called by the view's handlers.
  Q_INVOKABLE void navigation(QWebEngineNavigationRequest* request);
  Q_INVOKABLE void new_window();
  Q_INVOKABLE void context_menu(QWebEngineContextMenuRequest* request);
  Q_INVOKABLE void choose_files(QObject* request);
  Q_INVOKABLE void tooltip(bool show, const QString& text, int x, int y);
  Q_INVOKABLE void loading(int status);
  Q_INVOKABLE void render_process_ended(int status, int exit_code);

 signals:
  void load_started();
  void load_finished(bool ok);
  void render_process_crashed(int exit_code);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  explicit WebWindow(CloseHandler on_close);
  CloseHandler on_close_;
  QQuickItem* view_ = nullptr;  // the web view, made with the window
};

// Window operations callable from any thread: off the main thread they are run there and waited for.
class QtWindowHandle : public WindowHandle {
 public:
  QtWindowHandle(std::string label, WebWindow* window) : label_(std::move(label)), window_(window) {}
  std::string label() const override { return label_; }
  Result<Done> show() override;
  Result<Done> hide() override;
  Result<Done> prepare_show() override;
  Result<Done> unminimize() override;
  Result<Done> set_focus() override;
  Result<Done> set_always_on_top(bool on) override;
  Result<Done> set_decorations(bool on) override;
  Result<Done> set_shadow(bool on) override;
  Result<Done> set_min_size(std::optional<LogicalSize> size) override;
  Result<Done> set_size(LogicalSize size) override;
  Result<Done> center() override;
  std::optional<bool> is_visible() override;
  std::optional<bool> is_minimized() override;
  Result<Done> unmaximize() override;
  Result<Done> set_physical_position(std::int32_t x, std::int32_t y) override;
  Result<Done> set_physical_size(std::uint32_t width, std::uint32_t height) override;
  Result<Done> return_to_editor_place() override;

  WebWindow* window() const { return window_; }

 private:
  Result<Done> run(const std::function<void(WebWindow&)>& op);
  Result<Done> set_flag(Qt::WindowType flag, bool on);
  // Places the window where it is to be from now on, a window readied beside the screens too.
  void settle(QWindow& w, const QRect& rect);
  std::string label_;
  QPointer<WebWindow> window_;
  // Main thread only: the editor's own area when it last left the editor form, and the frame's margins.
  std::optional<QRect> editor_place_;
  QMargins frame_margins_;
  // Where a window mapped off the screen ahead of its showing goes when shown.
  std::optional<QRect> premapped_;
  QRect intended(const QWindow& w) const { return premapped_ ? *premapped_ : w.geometry(); }
};

}  // namespace tesvo::shell
