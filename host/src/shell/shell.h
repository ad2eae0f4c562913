// Our web-view shell on Qt WebEngine: window "main", the page origin, the script bridge, events,
// the worker pool and the single-instance guard.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/shell_api.h"
#include "app/shell_context.h"

class QApplication;
class QWebEngineProfile;
class QWebChannel;

namespace tesvo::shell {

class Bridge;
class QtWindowHandle;
class SingleInstance;

struct ShellHandlers {
  std::function<bool(Call)> command;                         // host commands; false: not a host command
  std::function<std::optional<std::string>()> setup;         // once, when the event loop is ready
  std::function<bool(WindowHandle&)> close_request;          // true: the close is prevented
  std::function<void(const std::vector<std::string>&, const std::string&)> second_instance;
};

class QtShell : public Shell {
 public:
  // Engine switches that must be in place before the application object exists.
  static void prepare_process();

  QtShell(const ShellContext& context, ShellHandlers handlers);
  ~QtShell() override;

  // The exit code once the event loop ends, or the reason the shell could not start.
  std::variant<int, std::string> run(int& argc, char** argv);

  WindowHandle* window(const std::string& label) override;
  void spawn(std::function<void()> task) override;
  void emit_event(const std::string& event, const Json& payload) override;
  void request_exit(int code) override;
  std::optional<std::string> pictures_folder() override;
  std::string temp_folder() override;
  WindowResult set_clipboard(const std::vector<ClipboardItem>& items) override;
  std::variant<MonitorShot, std::string> capture_monitor_under_pointer() override;

 private:
  struct Listener {
    long long id;
    std::string event;
    double channel;
  };

  std::optional<std::string> build_main_window();
  void on_call(double id, const std::string& text);
  void shell_command(const std::string& name, const Json& args, const Responder& responder);
  bool local_page() const;
  void post_to_channel(double channel, const Json& message);

  const ShellContext& context_;
  ShellHandlers handlers_;
  QWebEngineProfile* profile_ = nullptr;
  QWebChannel* channel_ = nullptr;
  QPointer<Bridge> bridge_;
  std::unique_ptr<QtWindowHandle> main_;
  std::unique_ptr<SingleInstance> guard_;
  std::vector<Listener> listeners_;  // main thread only
  long long next_listener_ = 1;
  std::string config_folder_;
};

}  // namespace tesvo::shell
