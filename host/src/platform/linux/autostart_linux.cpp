/*
 * Turns start at login on and off by writing or deleting one desktop entry in the user's autostart
 * folder; the file's existence is the only state. Enabling first stores the icon, then builds the
 * entry text around its path and writes it. A program path is escaped twice, first as an Exec
 * argument and then as a string value, and a reader undoes the two in reverse.
 */
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "platform/linux/config_home.h"
#include "platform/linux/desktop_entry.h"
#include "platform/platform.h"

namespace tesvo::platform {

// "%" starts a field code in an Exec line, so it is doubled instead of escaped: 50% becomes 50%%.
std::string desktop_exec_argument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Only the first of several leading blanks needs the escape, since after "\s" the rest no longer
// stand next to the "=".
std::string desktop_string_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  // A leading blank would be taken for the blank after "=".
  if (!out.empty() && out[0] == ' ') out.replace(0, 1, "\\s");
  return out;
}

std::string autostart_desktop_entry(std::string_view program_path, std::string_view icon_path) {
  std::string entry = "[Desktop Entry]\nType=Application\nName=Tesvo\n";
  if (!icon_path.empty()) entry += "Icon=" + desktop_string_value(icon_path) + "\n";
  // The order matters: a$b becomes a\$b by the quoting and a\\$b by the string rule. "--tray"
  // stays outside the quotes so that it is a separate argument.
  entry += "Exec=" + desktop_string_value(desktop_exec_argument(program_path) + " --tray") + "\n";
  return entry;
}

namespace {

// $XDG_CONFIG_HOME/autostart/<identifier>.desktop, the program's icon beside its configuration.
class XdgAutostart : public Autostart {
 public:
  XdgAutostart(std::string identifier, std::function<std::string()> icon_png)
      : identifier_(std::move(identifier)), icon_png_(std::move(icon_png)) {}

  // With the error code passed in, a path that cannot be examined counts as not enabled instead of
  // throwing.
  bool enabled() override {
    auto path = entry_path();
    std::error_code e;
    return path && std::filesystem::exists(*path, e);
  }

  // Also rewrites an entry that is already there, so a changed program path takes effect by
  // enabling again.
  bool enable(const std::string& program_path) override {
    auto path = entry_path();
    if (!path) return false;
    std::error_code e;
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), e);
    if (e) return false;
    // icon_path() runs while the arguments are built, so the picture is on disk before an entry
    // names it.
    return write_file_atomically(*path, autostart_desktop_entry(program_path, icon_path())).ok();
  }

  // False also when there was no entry to delete, because unlink fails then.
  bool disable() override {
    auto path = entry_path();
    return path && ::unlink(path->c_str()) == 0;
  }

 private:
  std::optional<std::string> entry_path() const {
    auto folder = config_home();
    if (!folder) return std::nullopt;
    return *folder + "/autostart/" + identifier_ + ".desktop";
  }

  // The session shows the entry with this picture; without it the entry still works.
  std::string icon_path() const {
    auto folder = config_folder(identifier_);
    if (!folder || !icon_png_) return {};
    std::string bytes = icon_png_();
    std::error_code e;
    std::filesystem::create_directories(*folder, e);
    const std::string path = *folder + "/icon.png";
    // Any failure gives an empty path, which makes autostart_desktop_entry leave out the Icon
    // line.
    if (bytes.empty() || e || !write_file_atomically(path, bytes).ok()) return {};
    return path;
  }

  std::string identifier_;
  std::function<std::string()> icon_png_;
};

}  // namespace

std::unique_ptr<Autostart> make_autostart(const std::string& identifier, std::function<std::string()> icon_png) {
  return std::make_unique<XdgAutostart>(identifier, std::move(icon_png));
}

}  // namespace tesvo::platform
