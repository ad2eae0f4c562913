// What the host needs of its web-view shell, free of any toolkit, so the host's logic is testable alone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell_context.h"
#include "platform/platform.h"

namespace tesvo {

using Json = nlohmann::ordered_json;

class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  virtual std::string label() const = 0;
  virtual Result<Done> show() = 0;
  virtual Result<Done> hide() = 0;
  // Readies the hidden window for its next showing, out of the user's sight, so what it shows reaches the screen
  // sooner once it is shown; it still counts as hidden until then.
  virtual Result<Done> prepare_show() { return Done{}; }
  virtual Result<Done> unminimize() = 0;
  virtual Result<Done> set_focus() = 0;
  virtual Result<Done> set_always_on_top(bool on) = 0;
  virtual Result<Done> set_decorations(bool on) = 0;
  virtual Result<Done> set_shadow(bool on) = 0;
  virtual Result<Done> set_min_size(std::optional<LogicalSize> size) = 0;
  virtual Result<Done> set_size(LogicalSize size) = 0;
  virtual Result<Done> center() = 0;
  virtual std::optional<bool> is_visible() = 0;
  virtual std::optional<bool> is_minimized() = 0;
  // The capture overlay's operations: in physical pixels of the virtual screen.
  virtual Result<Done> unmaximize() { return Done{}; }
  virtual Result<Done> set_physical_position(std::int32_t x, std::int32_t y) {
    (void)x, (void)y;
    return Failure{"no physical placement"};
  }
  virtual Result<Done> set_physical_size(std::uint32_t width, std::uint32_t height) {
    (void)width, (void)height;
    return Failure{"no physical placement"};
  }
  // Puts the window back on the area it had when it last left the editor form; an error when it never did.
  virtual Result<Done> return_to_editor_place() { return Failure{"no earlier place of the editor"}; }
};

// One monitor copied by the screen capture: its place and size in physical pixels and its PNG data URL.
struct MonitorShot {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string data_url;
};

// Answers one page call exactly once: a result, or a rejection carrying the error text.
class Responder {
 public:
  using Sink = std::function<void(bool ok, Json value)>;
  explicit Responder(Sink sink) : sink_(std::make_shared<Sink>(std::move(sink))) {}
  void resolve(Json value) const { answer(true, std::move(value)); }
  void reject(const std::string& text) const { answer(false, Json(text)); }

 private:
  void answer(bool ok, Json value) const {
    if (!*sink_) return;
    Sink sink = std::move(*sink_);
    *sink_ = nullptr;
    sink(ok, std::move(value));
  }
  std::shared_ptr<Sink> sink_;
};

// The tray as the system draws it: its menu items in their order, and the events of its icon.
using platform::TrayDefinition;
using platform::TrayIconEvent;
using platform::TrayIconState;
using platform::TrayMenuItem;

struct Call {
  std::string name;
  Json args;  // the page's argument object
  Responder responder;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Nullptr when no window has that label. Window operations may be called from any thread.
  virtual WindowHandle* window(const std::string& label) = 0;
  // Runs a task on the shell's worker pool.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs a task on a thread of its own, which the shell lets finish before it ends.
  virtual void start_thread(std::function<void()> task) = 0;
  // Sends an event to every listener of the page.
  virtual void emit_event(const std::string& event, const Json& payload) = 0;
  virtual void request_exit(int code) = 0;
  // True once the program has begun to end: long work stops at its next step instead of delaying the end.
  virtual bool ending() const { return false; }

  // The tray icon with the program icon; its events reach the shell's tray handlers on the main thread.
  virtual Result<TrayIconState> build_tray(const TrayDefinition& definition) {
    (void)definition;
    return TrayIconState::WaitingForTrayHost;
  }

  // The system-wide shortcut service and the start-with-the-session setting; nullptr when there is none.
  virtual platform::ShortcutService* shortcut_service() { return nullptr; }
  virtual platform::Autostart* autostart() { return nullptr; }
  // The program's configuration folder (not created here), or none when the system gives none.
  virtual std::optional<std::string> config_folder() { return std::nullopt; }

  // The path resolver's Pictures folder, or none when the system has none.
  virtual std::optional<std::string> pictures_folder() { return std::nullopt; }
  // The user's private folder for drag-out files, created and checked.
  virtual Result<std::string> drag_out_folder() { return Failure{"no drag-out folder"}; }
  // Where drag-out files are written: a path that reaches the checked folder itself, which may differ from the
  // path that `drag_out_folder` shows to drop targets.
  virtual Result<std::string> drag_out_write_folder() { return drag_out_folder(); }
  // Drag-out files are numbered by the order their calls began (`drag_out_begin`); the shell is told each one
  // written, so it can keep only the newest. Any thread.
  virtual std::uint64_t drag_out_begin() { return 0; }
  virtual void drag_out_written(const std::string& name, std::uint64_t ticket) { (void)name, (void)ticket; }

  // The system's screen capture, one for the program's life (its pixel buffer is reused from capture to
  // capture); nullptr when there is none. Used from the capture thread.
  virtual platform::ScreenCapture* screen_capture() { return nullptr; }

  using ClipboardItem = platform::ClipboardFormat;
  // Replaces the system clipboard's content with these formats, in this order; may be called from any thread.
  // `keep` lives exactly as long as the clipboard holds this content (it carries the content's memory lease).
  virtual Result<Done> set_clipboard(const std::vector<ClipboardItem>& items, std::shared_ptr<void> keep = nullptr) {
    (void)items, (void)keep;
    return Failure{"no clipboard"};
  }
};

}  // namespace tesvo
