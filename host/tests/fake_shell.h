// A shell stand-in that records window operations and runs tasks at once, threads' tasks too: nothing it
// was given outlives the test that owns it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell_api.h"

namespace tesvo::testing {

// Operations that change the window go through op(), which records a text for each and may fail
// it. They do not touch the state: visible and minimized change only when a test sets them.
class FakeWindow : public WindowHandle {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  Result<Done> show() override { return op("show"); }
  Result<Done> hide() override { return op("hide"); }
  Result<Done> prepare_show() override { return op("prepare_show"); }
  Result<Done> unminimize() override { return op("unminimize"); }
  Result<Done> set_focus() override { return op("set_focus"); }
  // On and off get different texts, so a test can tell them apart in ops and make just one of them
  // fail.
  Result<Done> set_always_on_top(bool on) override { return op(on ? "always_on_top" : "not_always_on_top"); }
  Result<Done> set_decorations(bool on) override { return op(on ? "decorations" : "no_decorations"); }
  Result<Done> set_shadow(bool on) override { return op(on ? "shadow" : "no_shadow"); }
  Result<Done> set_min_size(std::optional<LogicalSize> s) override {
    return op(s ? "min_size " + std::to_string(s->width) + "x" + std::to_string(s->height) : "no_min_size");
  }
  Result<Done> set_size(LogicalSize s) override {
    return op("size " + std::to_string(s.width) + "x" + std::to_string(s.height));
  }
  Result<Done> center() override { return op("center"); }
  std::optional<bool> is_visible() override { return visible; }
  std::optional<bool> is_minimized() override { return minimized; }
  Result<Done> unmaximize() override { return op("unmaximize"); }
  // The numbers are part of the text: -1920 and 0 give "position -1920,0", and a planned failure
  // must use this full text as its key.
  Result<Done> set_physical_position(std::int32_t x, std::int32_t y) override {
    return op("position " + std::to_string(x) + "," + std::to_string(y));
  }
  Result<Done> set_physical_size(std::uint32_t w, std::uint32_t h) override {
    return op("physical_size " + std::to_string(w) + "x" + std::to_string(h));
  }

  Result<Done> return_to_editor_place() override {
    // This refusal comes before op(), so it leaves no trace in ops.
    if (!editor_place) return Failure{"no earlier place of the editor"};
    return op("editor_place");
  }

  // An empty value stands for a state that cannot be told, which callers have to handle as well as
  // true and false.
  std::optional<bool> visible = true;
  bool editor_place = false;  // the window has left the editor form before
  std::optional<bool> minimized = false;

  std::vector<std::string> ops;
  std::map<std::string, std::string> failures;  // op -> error text

 private:
  Result<Done> op(const std::string& name) {
    // Recorded before the failure is looked up, so ops also shows the attempts that failed.
    ops.push_back(name);
    auto it = failures.find(name);
    if (it != failures.end()) return Failure{it->second};
    return Done{};
  }
  std::string label_;
};

// Settings and records are plain public fields: a test sets some before a call and reads others
// after it. The shortcut service and autostart pointers are not owned, so their objects must live
// as long as the shell uses them.
class FakeShell : public Shell {
 public:
  // Null for any label but "main", and for "main" too once has_main is false.
  WindowHandle* window(const std::string& label) override { return has_main && label == "main" ? &main : nullptr; }
  // A task normally runs on the caller's thread before spawn returns. With defer_tasks it is only
  // stored; the test must run it and clear the list, as running does not remove it.
  void spawn(std::function<void()> task) override {
    ++spawned;
    if (defer_tasks)
      deferred.push_back(std::move(task));
    else
      task();
  }
  // Runs at once even when defer_tasks is set. A task that waits for something the caller does
  // later would hang here.
  void start_thread(std::function<void()> task) override {
    ++threads_started;
    task();
  }
  // Only the event's name is kept, so these records cannot prove what a payload held.
  void emit_event(const std::string& event, const Json& /*payload*/) override { events.push_back(event); }
  void request_exit(int code) override { exit_code = code; }
  std::optional<std::string> pictures_folder() override { return pictures; }
  Result<std::string> drag_out_folder() override {
    if (temp.empty()) return Failure{"the folder is not private"};
    return temp;
  }
  // Asking is counted even though the method is const, hence the mutable counter. With
  // end_at_question at 3, the first two questions get false and the third and later ones true.
  bool ending() const override {
    ++ending_asked;
    return is_ending || (end_at_question > 0 && ending_asked >= end_at_question);
  }
  Result<Done> set_clipboard(const std::vector<ClipboardItem>& items, std::shared_ptr<void> keep) override {
    // Refusing before the clear leaves both the earlier content and its kept object in place.
    if (clipboard_error) return Failure{*clipboard_error};
    clipboard.clear();
    for (const auto& item : items) {
      // The buffer has exactly item.size bytes before write is called, so the writer must fill
      // that many and no more.
      clipboard.push_back({item.mime, std::vector<unsigned char>(item.size)});
      item.write(clipboard.back().bytes.data());
    }
    // Taking the new object lets go of the former one, and with it whatever memory was held for
    // the earlier content.
    clipboard_keep = std::move(keep);
    return Done{};
  }

  platform::ScreenCapture* screen_capture() override { return &capture; }

  Result<TrayIconState> build_tray(const TrayDefinition& definition) override {
    // The definition is kept and the build counted even when tray_outcome is a failure.
    tray = definition;
    ++trays_built;
    return tray_outcome;
  }
  platform::ShortcutService* shortcut_service() override { return shortcuts; }
  platform::Autostart* autostart() override { return autostart_setting; }
  std::optional<std::string> config_folder() override { return config; }

  std::optional<TrayDefinition> tray;
  Result<TrayIconState> tray_outcome = TrayIconState::Shown;
  int trays_built = 0;
  platform::ShortcutService* shortcuts = nullptr;
  platform::Autostart* autostart_setting = nullptr;
  std::optional<std::string> config;

  // One monitor, which the pointer is always over: the copy gives `capture_result`.
  struct OneMonitorCapture : platform::ScreenCapture {
    // Refers back to the shell that owns it, so a copied FakeShell would still capture through the
    // first one; pass the shell by reference.
    explicit OneMonitorCapture(FakeShell& shell) : shell(shell) {}
    Result<platform::PointerPosition> pointer_position() override {
      // Goes into the same list as the emitted events, so a test can check whether a capture came
      // before or after them.
      shell.events.push_back("capture");
      return platform::PointerPosition{};
    }
    Result<platform::MonitorArea> monitor_at(std::int32_t, std::int32_t) override {
      // A planned capture failure shows up here, not in pointer_position. capture_monitor relies
      // on this call having succeeded, since it reads the value without asking again.
      if (!shell.capture_result) return Failure{shell.capture_result.error()};
      const MonitorShot& s = shell.capture_result.value();
      return platform::MonitorArea{s.x, s.y, s.width, s.height};
    }
    Result<platform::Screenshot> capture_monitor(const platform::MonitorArea& area,
                                                 platform::CaptureTimings*) override {
      return platform::Screenshot{area, shell.capture_result.value().data_url};
    }
    FakeShell& shell;
  };
  // The negative x puts the monitor to the left of the origin, so code that loses the sign is
  // noticed.
  Result<MonitorShot> capture_result = MonitorShot{-1920, 0, 1920, 1080, "data:image/png;base64,AAAA"};
  OneMonitorCapture capture{*this};
  std::optional<std::string> pictures;
  std::string temp = "/tmp";
  struct ClipboardFormat {
    std::string mime;
    std::vector<unsigned char> bytes;
  };
  std::vector<ClipboardFormat> clipboard;
  std::shared_ptr<void> clipboard_keep;  // as the real clipboard keeps it, until the next content
  std::optional<std::string> clipboard_error;
  bool is_ending = false;
  int end_at_question = 0;  // > 0: the program begins to end when ending() is asked that many times
  mutable int ending_asked = 0;

  FakeWindow main{"main"};
  bool has_main = true;
  int spawned = 0;
  int threads_started = 0;
  bool defer_tasks = false;  // tasks wait in `deferred`, as on a busy pool
  std::vector<std::function<void()>> deferred;
  // -1 means that no exit was asked for.
  int exit_code = -1;
  std::vector<std::string> events;
};

// Collects the one answer of a call.
struct Answer {
  bool answered = false;
  bool ok = false;
  Json value;
  // Tells one answer from several, which answered alone cannot show.
  int count = 0;
  Responder responder() {
    // The closure holds this object's address, so the Answer must neither move nor be destroyed
    // before the call has answered.
    return Responder([this](bool o, Json v) {
      answered = true;
      ok = o;
      value = std::move(v);
      ++count;
    });
  }
};

// A result as the page would see it: none for success, else the rejection text.
template <class T>
std::optional<std::string> failure_text(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

}  // namespace tesvo::testing
