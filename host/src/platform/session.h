// The user-session services behind the platform seam: the system-wide capture shortcut and starting the
// program with the session. Each system gives one implementation (linux/: X11 key grabs, XDG autostart).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tesvo::platform {

// None on success, otherwise the failure's text.
using Outcome = std::optional<std::string>;

class ShortcutService {
 public:
  virtual ~ShortcutService() = default;

  // Removes every shortcut registered through this service.
  virtual Outcome unregister_all() = 0;
  // Registers one shortcut in the notation "Alt+Shift+S" (modifiers first, then the key, joined by "+"),
  // in effect before it returns. A refused or unknown shortcut leaves nothing registered of it.
  // `on_press` is called on the thread that calls `dispatch`, once per press: a held key is one press.
  virtual Outcome register_shortcut(const std::string& text, std::function<void()> on_press) = 0;

  // True when another program keeps the Print Screen key for itself, so that it never reaches this one.
  virtual bool print_key_kept_elsewhere() = 0;

  // A descriptor that becomes readable when `dispatch` has work, or -1 when the service needs none.
  virtual int event_descriptor() const = 0;
  // Handles the events that have arrived; false once the service has lost its connection for good.
  virtual bool dispatch() = 0;
};

// This system's shortcut service; `display` names the X display (empty: $DISPLAY) where that applies.
// Nullptr with the reason when the service cannot be reached.
std::unique_ptr<ShortcutService> make_shortcut_service(const std::string& display, std::string& why_not);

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
std::optional<std::string> program_path(std::string& error);

// Writes `bytes` as the whole content of `path` through a temporary file in the same folder and a rename, so
// the file holds either its former content or all of the new one. None on success, else the system's text.
Outcome write_file_atomically(const std::string& path, const std::string& bytes);

}  // namespace tesvo::platform
