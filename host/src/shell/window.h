// Window "main": a top-level web view whose close request goes to the host.
#pragma once

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QWebEngineView>

#include <functional>
#include <string>

#include "app/shell_api.h"

namespace tesvo::shell {

class WebWindow : public QWebEngineView {
  Q_OBJECT
 public:
  using CloseHandler = std::function<bool()>;  // true: the close is prevented
  explicit WebWindow(CloseHandler on_close) : on_close_(std::move(on_close)) {}

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  CloseHandler on_close_;
};

// Window operations callable from any thread: off the main thread they are run there and waited for.
class QtWindowHandle : public WindowHandle {
 public:
  QtWindowHandle(std::string label, WebWindow* window) : label_(std::move(label)), window_(window) {}
  std::string label() const override { return label_; }
  WindowResult show() override;
  WindowResult hide() override;
  WindowResult unminimize() override;
  WindowResult set_focus() override;
  WindowResult set_always_on_top(bool on) override;
  WindowResult set_decorations(bool on) override;
  WindowResult set_shadow(bool on) override;
  WindowResult set_min_size(std::optional<LogicalSize> size) override;
  WindowResult set_size(LogicalSize size) override;
  WindowResult center() override;
  std::optional<bool> is_visible() override;
  std::optional<bool> is_minimized() override;
  WindowResult unmaximize() override;
  WindowResult set_physical_position(std::int32_t x, std::int32_t y) override;
  WindowResult set_physical_size(std::uint32_t width, std::uint32_t height) override;
  WindowResult return_to_editor_place() override;

  WebWindow* widget() const { return window_; }

 private:
  WindowResult run(const std::function<void(WebWindow&)>& op);
  WindowResult set_flag(Qt::WindowType flag, bool on);
  std::string label_;
  QPointer<WebWindow> window_;
  // Main thread only: the editor's own area when it last left the editor form, and the frame's margins.
  std::optional<QRect> editor_place_;
  QMargins frame_margins_;
};

}  // namespace tesvo::shell
