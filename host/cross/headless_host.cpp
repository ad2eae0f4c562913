// The Windows host without its web view: the host logic and the Windows platform layer behind a stand-in
// shell whose main window is a plain, empty Win32 window (no page is shown and no page calls arrive). It
// proves that the host links and starts on Windows: the start-up, the tray, the capture shortcut, the window
// lifecycle and the end are the real ones.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/catalogue.h"
#include "app/commands.h"
#include "app/lifecycle.h"
#include "app/shell_context.h"
#include "app/tray.h"
#include "platform/platform.h"
#include "platform/win32/icon_win32.h"
#include "platform/win32/system_text.h"
#include "platform/win32/wide_text.h"

namespace tesvo::headless {
namespace {

constexpr wchar_t kMainWindowClass[] = L"TesvoMain";
constexpr UINT kExitMessage = WM_APP + 10;  // a thread message: wparam carries the exit code

// The code is read before any string is built, because later system calls may overwrite the
// thread's last error. Call it straight after the call that failed.
std::string last_error() {
  const DWORD code = GetLastError();
  return platform::win32::system_description(code) + " (os error " + std::to_string(code) + ")";
}

// Takes the BOOL of a Win32 call made in the argument itself, so nothing runs between that call
// and the reading of its error.
Result<Done> unless(BOOL done) {
  if (done) return Done{};
  return Failure{last_error()};
}

// The main window: a top-level window of the program's size and frame, empty where the page would be.
class PlainWindow : public WindowHandle {
 public:
  explicit PlainWindow(HWND window) : window_(window) {}
  std::string label() const override { return std::string(kMainWindow); }
  Result<Done> show() override {
    // ShowWindow returns whether the window was visible before, not whether it worked, so there is
    // no failure to pass on.
    ShowWindow(window_, SW_SHOW);
    return Done{};
  }
  Result<Done> hide() override {
    ShowWindow(window_, SW_HIDE);
    return Done{};
  }
  Result<Done> unminimize() override {
    // SW_RESTORE also brings a maximized window back to its normal size, so it is sent only to a
    // minimized one.
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    return Done{};
  }
  Result<Done> set_focus() override {
    SetForegroundWindow(window_);
    return Done{};
  }
  Result<Done> set_always_on_top(bool on) override {
    // With SWP_NOMOVE and SWP_NOSIZE the four zeros are ignored and only the topmost state
    // changes.
    return unless(SetWindowPos(window_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  }
  Result<Done> set_decorations(bool on) override {
    LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    // Swaps the framed style bits for WS_POPUP or back. The other bits, such as WS_VISIBLE, are
    // kept, so a shown window stays shown.
    style = on ? (style & ~WS_POPUP) | WS_OVERLAPPEDWINDOW : (style & ~WS_OVERLAPPEDWINDOW) | WS_POPUP;
    SetWindowLongPtrW(window_, GWL_STYLE, style);
    // Windows caches the frame, so a style written with SetWindowLongPtrW shows only after a
    // SetWindowPos with SWP_FRAMECHANGED.
    return unless(SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE));
  }
  // Shadow and minimum size are accepted and ignored; answering Done lets the caller's sequence go
  // on.
  Result<Done> set_shadow(bool) override { return Done{}; }
  Result<Done> set_min_size(std::optional<LogicalSize>) override { return Done{}; }
  Result<Done> set_size(LogicalSize size) override {
    return unless(
        SetWindowPos(window_, nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  }
  Result<Done> center() override {
    RECT area{}, window{};
    // The work area is the primary monitor's screen without the task bar, and its left and top
    // need not be 0.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    GetWindowRect(window_, &window);
    // Half the spare width, added to the area's left edge: an area from 0 to 1920 and a window 800
    // wide give 0 + (1920 - 800) / 2 = 560. A window wider than the area starts left of it.
    const int x = area.left + ((area.right - area.left) - (window.right - window.left)) / 2;
    const int y = area.top + ((area.bottom - area.top) - (window.bottom - window.top)) / 2;
    return unless(SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  }
  std::optional<bool> is_visible() override { return IsWindowVisible(window_) != FALSE; }
  std::optional<bool> is_minimized() override { return IsIconic(window_) != FALSE; }
  Result<Done> unmaximize() override {
    if (IsZoomed(window_)) ShowWindow(window_, SW_RESTORE);
    return Done{};
  }
  Result<Done> set_physical_position(std::int32_t x, std::int32_t y) override {
    return unless(SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  }
  Result<Done> set_physical_size(std::uint32_t width, std::uint32_t height) override {
    return unless(
        SetWindowPos(window_, nullptr, 0, 0, int(width), int(height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  }

 private:
  HWND window_;
};

class StandInShell : public Shell {
 public:
  StandInShell(const ShellContext& context, AppState& state) : context_(context), state_(state) {}

  // Call once, on the thread that will call run(): Windows delivers a window's messages to the
  // thread that created it, and a second registration of the same class name fails.
  Result<Done> open_window() {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = window_procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Win32 expects a system colour index plus one here, so that index 0 is not taken for a null
    // brush.
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = kMainWindowClass;
    if (!RegisterClassExW(&type)) return Failure{last_error()};
    const auto& definition = context_.main_window();
    // The style has no WS_VISIBLE, so the window stays hidden until show() is called.
    HWND window = CreateWindowExW(0, kMainWindowClass, platform::win32::to_wide(definition.title).c_str(),
                                  WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, definition.size.width,
                                  definition.size.height, nullptr, nullptr, type.hInstance, nullptr);
    if (!window) return Failure{last_error()};
    // Messages sent during CreateWindowExW arrive before this pointer is set; window_procedure
    // then finds null and leaves them to the default handling.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    main_ = std::make_unique<PlainWindow>(window);
    // A missing shortcut service does not stop the start: the reason is printed and
    // shortcut_service() returns null from then on.
    if (auto service = platform::make_shortcut_service(""))
      shortcuts_ = std::move(service).value();
    else
      std::fprintf(stderr, "Tesvo: no capture shortcut: %s\n", service.error().c_str());
    autostart_ = platform::make_autostart(context_.identity.identifier, nullptr);
    return Done{};
  }

  // The message loop of the main thread, until the program is asked to end.
  int run() {
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // A thread message has no window, so DispatchMessageW would deliver it nowhere and it must
      // be caught here. request_exit(3) arrives with wParam 3, PostQuitMessage(3) turns it into
      // WM_QUIT, and run() returns 3.
      if (!message.hwnd && message.message == kExitMessage) {
        ending_ = true;
        PostQuitMessage(static_cast<int>(message.wParam));
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Set here too, for a WM_QUIT that did not come through kExitMessage.
    ending_ = true;
    return static_cast<int>(message.wParam);
  }

  // Waits for every task and thread; nothing of the host outlives the shell.
  void finish() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(threads_mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
    // The tray's handlers hold this shell's pointer, so the icon is removed while the shell is
    // still whole.
    tray_.reset();
  }

  // The pointer stays owned by the shell. It is null for any other label, and also before
  // open_window() has succeeded.
  WindowHandle* window(const std::string& label) override { return label == kMainWindow ? main_.get() : nullptr; }
  // Tasks get a thread each, like start_thread; a finished one stays in threads_ until finish()
  // joins it.
  void spawn(std::function<void()> task) override { start_thread(std::move(task)); }
  void start_thread(std::function<void()> task) override {
    std::lock_guard lock(threads_mutex_);
    threads_.emplace_back(std::move(task));
  }
  // No page listens.
  void emit_event(const std::string&, const Json&) override {}
  // PostQuitMessage would act on the calling thread, so the code is posted to the main thread
  // instead, which lets a worker ask for the end.
  void request_exit(int code) override { PostThreadMessageW(main_thread_, kExitMessage, static_cast<WPARAM>(code), 0); }
  bool ending() const override { return ending_; }

  // On failure tray_ is left as it was. The handlers run with this shell's address, so the icon
  // must not outlive it.
  Result<TrayIconState> build_tray(const TrayDefinition& definition) override {
    platform::TrayHandlers handlers;
    handlers.icon = [this](const TrayIconEvent& event) { handle_tray_icon_event(host(), event); };
    handlers.menu = [this](const std::string& id) { handle_tray_menu_event(host(), id); };
    auto tray = platform::make_tray_icon(definition, std::move(handlers));
    if (!tray) return Failure{tray.error()};
    tray_ = std::move(tray).value();
    // Refused by the task bar: the icon comes when the task bar does.
    return tray_->state();
  }

  platform::ShortcutService* shortcut_service() override { return shortcuts_.get(); }
  platform::Autostart* autostart() override { return autostart_.get(); }
  std::optional<std::string> config_folder() override { return platform::config_folder(context_.identity.identifier); }
  std::optional<std::string> pictures_folder() override { return platform::pictures_folder(); }
  Result<std::string> drag_out_folder() override {
    auto folder = platform::open_private_runtime_folder();
    if (!folder) return Failure{folder.error()};
    return folder.value()->path();
  }

  platform::ScreenCapture* screen_capture() override {
    // Made at the first request. Threads that ask at the same time wait for the one making it, and
    // all get the same object.
    std::call_once(capture_made_, [this] { capture_ = platform::make_screen_capture(); });
    return capture_.get();
  }

  Result<Done> set_clipboard(const std::vector<ClipboardItem>& items, std::shared_ptr<void> keep) override {
    return platform::set_clipboard(items, std::move(keep));
  }

  Host host() { return Host{*this, state_}; }

 private:
  // Win32 takes a plain function pointer, so the procedure is static and finds its shell through
  // the window's user data.
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<StandInShell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Closing hides the window, as the host decides; the program ends from the tray.
    if (self && message == WM_CLOSE && handle_close_request(*self, self->state_, *self->main_)) return 0;
    return DefWindowProcW(window, message, wparam, lparam);
  }

  // Both are references: the context and the state must outlive the shell, which host_main ensures
  // by declaring them first.
  const ShellContext& context_;
  AppState& state_;
  // Read during construction, so the shell must be built on the thread that later calls run(), or
  // exit requests go to the wrong queue.
  DWORD main_thread_ = GetCurrentThreadId();
  std::atomic<bool> ending_ = false;  // read by the tasks
  std::unique_ptr<PlainWindow> main_;
  std::unique_ptr<platform::ShortcutService> shortcuts_;
  std::unique_ptr<platform::Autostart> autostart_;
  std::unique_ptr<platform::TrayIcon> tray_;
  std::once_flag capture_made_;
  std::unique_ptr<platform::ScreenCapture> capture_;
  std::mutex threads_mutex_;
  std::vector<std::thread> threads_;
};

std::optional<RgbaImage> program_icon() {
  auto icon = platform::win32::default_window_icon();
  if (!icon) return std::nullopt;
  return RgbaImage{icon->width, icon->height, std::move(icon->rgba)};
}

// Returns 101 when the start fails before the message loop, otherwise the code the loop ended
// with.
int host_main(const std::vector<std::string>& args) {
  // Comes before any window is made, since Windows fixes a window's DPI awareness at its creation.
  platform::use_physical_pixels();
  std::optional<ShellContext> context;
  const bool built =
      platform::run_with_stack(8u << 20, [&] { context = build_shell_context(Catalogue::embedded(), program_icon()); });
  // The lambda fills context from outside, so both the run itself and its result are checked. The
  // stack it asks for is 8u << 20 = 8388608 bytes, or 8 MiB.
  if (!built || !context) {
    std::fprintf(stderr, "Tesvo: the built-in configuration could not be built\n");
    return 101;
  }
  AppState state;
  StandInShell shell(*context, state);
  Result<Done> started = shell.open_window();
  // Runs only once the window exists; a failure of either step ends in the same branch below.
  if (started) started = setup_host(shell.host(), args);
  if (!started) {
    std::fprintf(stderr, "Tesvo nie wystartowała: %s\n", started.error().c_str());
    // Set-up may have started threads before it failed, and destroying a std::thread not yet
    // joined ends the process.
    shell.finish();
    return 101;
  }
  const int code = shell.run();
  shell.finish();
  return code;
}

}  // namespace
}  // namespace tesvo::headless

int wmain(int argc, wchar_t** argv) {
  // Holds argv[0] as well, so the user's own arguments begin at index 1.
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(tesvo::platform::win32::from_wide(argv[i]));
  return tesvo::headless::host_main(args);
}
