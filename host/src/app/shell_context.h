// The built-in configuration with which the host starts its web-view shell. Every value is compiled in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue.h"

namespace tesvo {

struct Version {
  int major = 0, minor = 0, patch = 0;
  std::string text() const;
};

struct Identity {
  std::string product_name;
  Version version;
  std::string identifier;  // configuration folder name and single-instance key
  std::string package_name;
  std::string description;
  std::vector<std::string> authors;
};

struct LogicalSize {
  int width = 0, height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct MainWindowDefinition {
  std::string label;
  std::string page;
  std::string title;
  LogicalSize size;
  LogicalSize min_size;
  bool centred = false;
  bool visible_on_create = true;
  bool shell_file_drop = true;  // off: drops reach the page as ordinary drop events
  bool resizable = true, maximisable = true, minimisable = true, closable = true;
  bool decorations = true, shadow = true, focus = true;
  bool fullscreen = false, maximised = false, transparent = false, always_on_top = false;
  bool incognito = false;
  bool zoom_hotkeys = false;
  bool browser_accelerators = true, autofill = true;
};

struct Grant {
  std::string window;   // window pattern
  std::string command;  // "family:command"
};

struct RgbaImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

struct ShellContext {
  Identity identity;
  std::vector<MainWindowDefinition> windows;
  std::string page_source_folder;
  std::vector<std::string> package_icons;
  const Catalogue* catalogue = nullptr;
  std::optional<RgbaImage> default_window_icon;
  std::vector<Grant> grants;
  std::vector<InjectedScript> scripts;

  const MainWindowDefinition& main_window() const { return windows.front(); }
  // The policy for a document of the catalogue, with the shell's and the document's script hashes.
  std::string content_security_policy(std::string_view document_path) const;
  // A shell command is admitted only when granted for the calling window and called by the local page.
  bool admits(std::string_view window_label, bool local_page, std::string_view command) const;
};

inline constexpr std::string_view kMainWindow = "main";
inline constexpr LogicalSize kEditorSize{1320, 860};
inline constexpr LogicalSize kEditorMinSize{1040, 700};

// The 98 shell commands the page may call in window "main".
const std::vector<std::string>& granted_commands();

// The policy text without hashes, directives in their fixed order.
std::string policy_text(const std::vector<std::string>& script_hashes);

// The default window icon is read from the program's own icon resource by the caller; none is allowed.
ShellContext build_shell_context(const Catalogue& catalogue, std::optional<RgbaImage> default_icon = std::nullopt);

}  // namespace tesvo
