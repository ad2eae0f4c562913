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
  Result<Done> show() override;
  Result<Done> hide() override;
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

  WebWindow* widget() const { return window_; }

 private:
  Result<Done> run(const std::function<void(WebWindow&)>& op);
  Result<Done> set_flag(Qt::WindowType flag, bool on);
  std::string label_;
  QPointer<WebWindow> window_;
  // Main thread only: the editor's own area when it last left the editor form, and the frame's margins.
  std::optional<QRect> editor_place_;
  QMargins frame_margins_;
};

}  // namespace tesvo::shell
