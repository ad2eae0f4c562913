// Our web-view shell on Qt WebEngine: window "main", the page origin, the script bridge, events,
// the worker pool and the single-instance guard.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/drag_out_files.h"
#include "app/render_crashes.h"
#include "app/shell_api.h"
#include "app/shell_context.h"

class QApplication;
class QUrl;
class QQuickWebEngineProfile;
class QQmlWebChannel;

namespace tesvo::platform {
class OpenFolder;
}

namespace tesvo::shell {

class Bridge;
class IdleMemory;
class QtWindowHandle;
class SingleInstance;

struct ShellHandlers {
  std::function<bool(Call)> command;                 // host commands; false: not a host command
  std::function<Result<Done>()> setup;               // once, when the event loop is ready; a failure ends the program
  std::function<bool(WindowHandle&)> close_request;  // true: the close is prevented
  std::function<void(const std::vector<std::string>&, const std::string&)> second_instance;
  std::function<void(const TrayIconEvent&)> tray_icon;  // main thread
  std::function<void(const std::string&)> tray_menu;    // the chosen item's id; main thread
  std::function<void()> page_crashed;                   // the page's process crashed, the page loads again
};

class QtShell : public Shell {
 public:
  // The exit code when the page's render process keeps crashing.
  static constexpr int kCrashLoopExitCode = 102;
  // How long running work may take to finish once the program is asked to end.
  static constexpr int kShutdownGrace = 5000;  // ms
  // Engine switches that must be in place before the application object exists.
  static void prepare_process();

  QtShell(const ShellContext& context, ShellHandlers handlers);
  ~QtShell() override;

  // The exit code once the event loop ends, or the reason the shell could not start.
  Result<int> run(int& argc, char** argv);

  WindowHandle* window(const std::string& label) override;
  void spawn(std::function<void()> task) override;
  void start_thread(std::function<void()> task) override;
  void emit_event(const std::string& event, const Json& payload) override;
  void request_exit(int code) override;
  bool ending() const override { return closing_; }
  std::optional<std::string> pictures_folder() override;
  Result<std::string> drag_out_folder() override;
  Result<std::string> drag_out_write_folder() override;
  std::uint64_t drag_out_begin() override { return drag_out_files_.begin(); }
  void drag_out_written(const std::string& name, std::uint64_t ticket) override;
  Result<Done> set_clipboard(const std::vector<ClipboardItem>& items, std::shared_ptr<void> keep) override;
  platform::ScreenCapture* screen_capture() override;
  Result<TrayIconState> build_tray(const TrayDefinition& definition) override;
  platform::ShortcutService* shortcut_service() override { return shortcuts_.get(); }
  platform::Autostart* autostart() override { return autostart_.get(); }
  std::optional<std::string> config_folder() override;

 private:
  struct Listener {
    long long id;
    std::string event;
    double channel;
  };

  Result<Done> build_main_window();
  void on_call(double id, const std::string& text);
  void shell_command(const std::string& name, const Json& args, const Responder& responder);
  bool local_page() const;
  // False when work was still running after the grace period.
  bool wait_for_workers();
  QUrl page_url() const;
  // A page whose render process died is loaded again; a crash loop ends the program instead of spinning.
  void on_render_process_crash(int exit_code);
  void post_to_channel(double channel, const Json& message);
  void start_session_services();

  const ShellContext& context_;
  ShellHandlers handlers_;
  QQuickWebEngineProfile* profile_ = nullptr;
  QQmlWebChannel* channel_ = nullptr;
  QPointer<Bridge> bridge_;
  IdleMemory* idle_memory_ = nullptr;
  std::unique_ptr<QtWindowHandle> main_;
  std::unique_ptr<SingleInstance> guard_;
  std::shared_ptr<platform::OpenFolder> runtime_folder_;  // the session's private folder: socket, drag-out files
  DragOutFiles drag_out_files_;
  std::unique_ptr<platform::ShortcutService> shortcuts_;
  std::unique_ptr<platform::Autostart> autostart_;
  std::unique_ptr<platform::TrayIcon> tray_;
  std::once_flag capture_made_;
  std::unique_ptr<platform::ScreenCapture> capture_;
  std::vector<Listener> listeners_;  // main thread only
  long long next_listener_ = 1;
  std::string config_folder_;
  RenderCrashes crashes_;                 // of the page's render process
  std::atomic<int> threads_running_ = 0;  // of start_thread
  std::atomic<bool> closing_ = false;     // set on the main thread once the event loop has ended
};

}  // namespace tesvo::shell
