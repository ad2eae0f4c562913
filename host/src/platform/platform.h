// The narrow seam to the operating system: everything the host asks of the system, declared once here and
// implemented in full by each system's folder (linux/, win32/). Nothing above it knows which system runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace tesvo::platform {

// The user's per-program configuration folder (not created here), or none when it cannot be found.
std::optional<std::string> config_folder(const std::string& identifier);

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it; false when the thread cannot start.
bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

bool running_as_root();

// Hands the heap's free pages back to the system. The allocator keeps what the program freed for its next
// allocations, and after the start's work (the engine's programs compiled, its first pictures) that is tens of
// MiB the idle program no longer uses.
void return_free_memory();

// This system's name as the page knows it: "linux" here, "windows" in win32/.
const char* system_name();

// The user's Pictures folder (the desktop's user-dirs setting, else ~/Pictures), or none without a home.
std::optional<std::string> pictures_folder();

// The folder for temporary files: TMPDIR when set, else /tmp.
std::string temp_folder();

// Files, paths UTF-8. The system's description of an error number (errno; on Windows a Windows error code)
// followed by " (os error N)".
std::string system_error_text(int error_number);

// The folder and the name joined with the system's separator.
std::string join_path(const std::string& folder, const std::string& name);

// Creates the folder and every missing folder above it; an existing folder is no fault.
Result<Done> create_folders(const std::string& folder);

// `Owner`: only the user may read or write the file (0600), for files in a private folder; on Windows the
// user's temporary folder is private already.
enum class FileAccess { Shared, Owner };
enum class NewFile { Written, NameTaken };

// Creates the file exclusively (an existing file of that name is never touched: NameTaken) and writes all
// bytes; a failed write removes the file it created.
Result<NewFile> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes, FileAccess access);

// The system's text for a file name that is taken.
std::string name_taken_text();

// A private folder held open for the session. Later work goes through the descriptor, never through the path
// again, so a link swapped in for the path or for a folder above it afterwards changes nothing.
class OpenFolder {
 public:
  OpenFolder(int descriptor, std::string path);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int descriptor() const { return descriptor_; }
  // The path it was opened by: for messages, and for other programs (a drop target) to open its files.
  const std::string& path() const { return path_; }
  // A short path that reaches this very folder through the descriptor ("/proc/self/fd/N"), for calls that
  // only take a path; the plain path where /proc is missing.
  const std::string& reach() const { return reach_; }

 private:
  int descriptor_;
  std::string path_;
  std::string reach_;
};

// Creates `path` (0700) when missing; then it must be a real folder (no symbolic link) owned by this user
// that no group or other user may enter, or the error text says which of these fails.
Result<std::shared_ptr<OpenFolder>> open_private_folder(const std::string& path);

// The user's private folder for the program's run-time files (drag-out files, the single-instance socket):
// "Tesvo" under XDG_RUNTIME_DIR when that is set, which must be this user's and closed to others, else
// "Tesvo-<user id>" in the temporary folder, which other users can write to.
Result<std::shared_ptr<OpenFolder>> open_private_runtime_folder();

// True when the process at the other end of the connected local socket `descriptor` runs as this user.
bool peer_is_this_user(std::intptr_t descriptor);

// Removes the program's files ("tesvo-...") directly in `folder` that were last changed more than `age` ago;
// only regular files of this user, never following links. Gives how many were removed.
int remove_old_files(const OpenFolder& folder, std::chrono::seconds age);

// Removes the entry `name` (a file or a socket, not a folder) directly in `folder`; false when none was removed.
bool remove_in_folder(const OpenFolder& folder, const std::string& name);

// A local stream socket named `name` in `folder`: listening (its descriptor) or connected (its descriptor,
// -1 when nobody listens there). The address goes through the folder's descriptor, so a long folder path
// is no obstacle. A failure to listen gives the system's text.
Result<int> listen_in_folder(const OpenFolder& folder, const std::string& name);
int connect_in_folder(const OpenFolder& folder, const std::string& name);

// The lock that makes one running instance per configuration folder, whatever the environment says
// otherwise (another XDG_RUNTIME_DIR after su, over ssh, from cron). It also records where the holder listens.
class InstanceLock {
 public:
  // Opens (creating) the lock file, or says why it cannot.
  static Result<std::unique_ptr<InstanceLock>> open(const std::string& path);
  ~InstanceLock();
  // True when this process holds the lock now (kept until the process ends); false while another holds it.
  bool try_take();
  // What the holder recorded (the path of its socket), or "" before it has.
  std::string record() const;
  void set_record(const std::string& text);

 private:
  explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

// A descriptor that becomes readable when the process is asked to terminate (SIGTERM, SIGINT, SIGHUP),
// so the event loop can end cleanly and the page's storage is written out. -1 when it cannot be set up.
int termination_descriptor();

// The user-session services: the system-wide capture shortcut and starting the program with the session.

// A shortcut as keys: the modifiers held and one key. The host logic makes it from the shortcut's text, so
// every system reads the same notation; a system only maps it onto its own key codes.
struct KeyChord {
  enum class Key { Letter, Digit, Function, PrintScreen };
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool super = false;  // the Windows key
  Key key = Key::PrintScreen;
  // The letter ('A'..'Z') or digit ('0'..'9') itself; the number of a function key (1..24).
  int code = 0;
  bool operator==(const KeyChord&) const = default;
};

class ShortcutService {
 public:
  virtual ~ShortcutService() = default;

  // Removes every shortcut registered through this service.
  virtual Result<Done> unregister_all() = 0;
  // Registers one shortcut, in effect before it returns. A refused one leaves nothing registered of it.
  // `on_press` is called on the thread that calls `dispatch`, once per press: a held key is one press.
  virtual Result<Done> register_shortcut(const KeyChord& chord, std::function<void()> on_press) = 0;

  // True when another program keeps the Print Screen key for itself, so that it never reaches this one.
  virtual bool print_key_kept_elsewhere() = 0;

  // A descriptor that becomes readable when `dispatch` has work, or -1 when the service needs none.
  virtual int event_descriptor() const = 0;
  // Handles the events that have arrived; false once the service has lost its connection for good.
  virtual bool dispatch() = 0;
};

// This system's shortcut service; `display` names the X display (empty: $DISPLAY) where that applies.
// The reason instead when the service cannot be reached.
Result<std::unique_ptr<ShortcutService>> make_shortcut_service(const std::string& display);

// Starting the program with the user's session, hidden in the tray. Its presence is the setting.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual bool enabled() = 0;
  // Starts `program_path` with "--tray" from the next session on; true on success.
  virtual bool enable(const std::string& program_path) = 0;
  // True on success; false also when there was nothing to remove.
  virtual bool disable() = 0;
};

// `identifier` names the entry; `icon_png` gives the program's icon as PNG bytes for the session to show.
std::unique_ptr<Autostart> make_autostart(const std::string& identifier, std::function<std::string()> icon_png);

// The running program's absolute path, or the system's error text.
Result<std::string> program_path();

// Writes `bytes` as the whole content of `path` through a temporary file in the same folder and a rename, so
// the file holds either its former content or all of the new one; a failure gives the system's text.
Result<Done> write_file_atomically(const std::string& path, const std::string& bytes);

// Once at start, before any window: the pointer, the screen copy and window placement share one grid of
// physical pixels (per-monitor DPI awareness on Windows; X11 reports physical pixels already).
void use_physical_pixels();

// The clipboard. One format of a content: its MIME type ("image/png", "image/bmp" for a version-5 bitmap
// file), its size and the writer of its bytes, so that a large picture is written once, where the system
// keeps it.
struct ClipboardFormat {
  std::string mime;
  std::size_t size = 0;
  std::function<void(unsigned char*)> write;
};

// Replaces the clipboard's content with these formats, in this order; may be called from any thread.
// `keep` lives as long as the clipboard may still need the content's memory (it carries its memory lease).
Result<Done> set_clipboard(const std::vector<ClipboardFormat>& formats, std::shared_ptr<void> keep = nullptr);

// The notification-area icon: the program's own icon, a tooltip and a menu.
struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TrayDefinition {
  std::vector<TrayMenuItem> menu;
  std::string tooltip;
  bool menu_on_left_release = false;
  bool menu_on_right_release = true;
};

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Down, Up };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

// A built tray icon is shown, or waits for a tray host (a task bar) to appear and then shows itself.
enum class TrayIconState { Shown, WaitingForTrayHost };

struct TrayHandlers {
  std::function<void(const TrayIconEvent&)> icon;   // the icon's mouse events
  std::function<void(const std::string& id)> menu;  // an item chosen from the menu
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;  // the icon goes with the object
  virtual TrayIconState state() const = 0;
};

inline constexpr char kMissingIconText[] = "brak ikony";

// Made and used on the thread of the event loop, where the handlers run too. Fails with kMissingIconText when
// the program has no icon to show.
Result<std::unique_ptr<TrayIcon>> make_tray_icon(const TrayDefinition& definition, TrayHandlers handlers);

// Screen capture: the monitor under a point and a PNG copy of it.
// A monitor's rectangle on the virtual screen, in physical pixels.
struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool contains(std::int32_t px, std::int32_t py) const {
    return px >= x && py >= y && std::int64_t{px} < std::int64_t{x} + width &&
           std::int64_t{py} < std::int64_t{y} + height;
  }
};

struct PointerPosition {
  double x = 0;
  double y = 0;
};

// One capture: where the monitor lies and its picture as "data:image/png;base64,...".
struct Screenshot {
  MonitorArea area;
  std::string data_url;
};

// Figures of the last capture's steps, for measuring.
struct CaptureTimings {
  double copy_ms = 0;    // screen to memory
  double encode_ms = 0;  // pixel conversion fused with the PNG encoder
  double base64_ms = 0;  // data URL
  std::size_t png_bytes = 0;
};

// A pointer coordinate as a screen point: clamped to 32 bits, fraction dropped, NaN as 0.
std::int32_t to_screen_coordinate(double value);

// The capture of `area` with its PNG as the data URL; the Base64 step and the PNG size go into `timings`.
Screenshot make_screenshot(const MonitorArea& area, std::span<const std::uint8_t> png, CaptureTimings* timings);

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  virtual Result<PointerPosition> pointer_position() = 0;
  // The monitor containing the point, or "Not found monitor".
  virtual Result<MonitorArea> monitor_at(std::int32_t x, std::int32_t y) = 0;
  // Copies the monitor, converts it to RGBA in place and encodes it. Safe to call from any thread;
  // concurrent captures run one after another and share one pixel buffer.
  virtual Result<Screenshot> capture_monitor(const MonitorArea& area, CaptureTimings* timings = nullptr) = 0;

  Result<Screenshot> capture_monitor_at(double x, double y, CaptureTimings* timings = nullptr);
};

inline constexpr char kNotFoundMonitorText[] = "Not found monitor";

// This system's capture; `display` names the X display (null: $DISPLAY) where that applies.
std::unique_ptr<ScreenCapture> make_screen_capture(const char* display = nullptr);

}  // namespace tesvo::platform
