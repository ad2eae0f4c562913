// A shell stand-in that records window operations and runs tasks at once, threads' tasks too: nothing it
// was given outlives the test that owns it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/shell_api.h"

namespace tesvo::testing {

class FakeWindow : public WindowHandle {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  WindowResult show() override { return op("show"); }
  WindowResult hide() override { return op("hide"); }
  WindowResult unminimize() override { return op("unminimize"); }
  WindowResult set_focus() override { return op("set_focus"); }
  WindowResult set_always_on_top(bool on) override { return op(on ? "always_on_top" : "not_always_on_top"); }
  WindowResult set_decorations(bool on) override { return op(on ? "decorations" : "no_decorations"); }
  WindowResult set_shadow(bool on) override { return op(on ? "shadow" : "no_shadow"); }
  WindowResult set_min_size(std::optional<LogicalSize> s) override {
    return op(s ? "min_size " + std::to_string(s->width) + "x" + std::to_string(s->height) : "no_min_size");
  }
  WindowResult set_size(LogicalSize s) override {
    return op("size " + std::to_string(s.width) + "x" + std::to_string(s.height));
  }
  WindowResult center() override { return op("center"); }
  std::optional<bool> is_visible() override { return visible; }
  std::optional<bool> is_minimized() override { return minimized; }
  WindowResult unmaximize() override { return op("unmaximize"); }
  WindowResult set_physical_position(std::int32_t x, std::int32_t y) override {
    return op("position " + std::to_string(x) + "," + std::to_string(y));
  }
  WindowResult set_physical_size(std::uint32_t w, std::uint32_t h) override {
    return op("physical_size " + std::to_string(w) + "x" + std::to_string(h));
  }

  WindowResult return_to_editor_place() override {
    if (!editor_place) return "no earlier place of the editor";
    return op("editor_place");
  }

  std::optional<bool> visible = true;
  bool editor_place = false;  // the window has left the editor form before
  std::optional<bool> minimized = false;

  std::vector<std::string> ops;
  std::map<std::string, std::string> failures;  // op -> error text

 private:
  WindowResult op(const std::string& name) {
    ops.push_back(name);
    auto it = failures.find(name);
    if (it != failures.end()) return it->second;
    return std::nullopt;
  }
  std::string label_;
};

class FakeShell : public Shell {
 public:
  WindowHandle* window(const std::string& label) override { return has_main && label == "main" ? &main : nullptr; }
  void spawn(std::function<void()> task) override {
    ++spawned;
    if (defer_tasks)
      deferred.push_back(std::move(task));
    else
      task();
  }
  void start_thread(std::function<void()> task) override {
    ++threads_started;
    task();
  }
  void emit_event(const std::string& event, const Json& /*payload*/) override { events.push_back(event); }
  void request_exit(int code) override { exit_code = code; }
  std::optional<std::string> pictures_folder() override { return pictures; }
  std::variant<std::string, std::string> drag_out_folder() override {
    if (temp.empty())
      return std::variant<std::string, std::string>(std::in_place_index<1>, "the folder is not private");
    return std::variant<std::string, std::string>(std::in_place_index<0>, temp);
  }
  bool ending() const override { return is_ending; }
  WindowResult set_clipboard(const std::vector<ClipboardItem>& items, std::shared_ptr<void> keep) override {
    if (clipboard_error) return clipboard_error;
    clipboard.clear();
    for (const auto& item : items) {
      clipboard.push_back({item.mime, std::vector<unsigned char>(item.size)});
      item.write(clipboard.back().bytes.data());
    }
    clipboard_keep = std::move(keep);
    return std::nullopt;
  }

  std::variant<MonitorShot, std::string> capture_monitor_under_pointer() override {
    events.push_back("capture");
    return capture_result;
  }

  TrayOutcome build_tray(const TrayDefinition& definition) override {
    tray = definition;
    ++trays_built;
    return tray_outcome;
  }
  platform::ShortcutService* shortcut_service() override { return shortcuts; }
  platform::Autostart* autostart() override { return autostart_setting; }
  std::optional<std::string> config_folder() override { return config; }

  std::optional<TrayDefinition> tray;
  TrayOutcome tray_outcome;
  int trays_built = 0;
  platform::ShortcutService* shortcuts = nullptr;
  platform::Autostart* autostart_setting = nullptr;
  std::optional<std::string> config;

  std::variant<MonitorShot, std::string> capture_result =
      MonitorShot{-1920, 0, 1920, 1080, "data:image/png;base64,AAAA"};
  std::optional<std::string> pictures;
  std::string temp = "/tmp";
  struct ClipboardFormat {
    std::string mime;
    std::vector<unsigned char> bytes;
  };
  std::vector<ClipboardFormat> clipboard;
  std::shared_ptr<void> clipboard_keep;  // as the real clipboard keeps it, until the next content
  WindowResult clipboard_error;
  bool is_ending = false;

  FakeWindow main{"main"};
  bool has_main = true;
  int spawned = 0;
  int threads_started = 0;
  bool defer_tasks = false;  // tasks wait in `deferred`, as on a busy pool
  std::vector<std::function<void()>> deferred;
  int exit_code = -1;
  std::vector<std::string> events;
};

// Collects the one answer of a call.
struct Answer {
  bool answered = false;
  bool ok = false;
  Json value;
  int count = 0;
  Responder responder() {
    return Responder([this](bool o, Json v) {
      answered = true;
      ok = o;
      value = std::move(v);
      ++count;
    });
  }
};

}  // namespace tesvo::testing
