/*
 * Builds the fixed configuration the shell starts with and answers two questions from it: which
 * policy a document gets and whether a command may run. The builder fills in the identity, the one
 * window, the grants and the injected scripts. Afterwards the policy is put together on each
 * request from the catalogue's hashes for that document, while commands are checked against the
 * stored grants.
 */
#include "app/shell_context.h"

#include <algorithm>

namespace tesvo {

std::string Version::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// The lambda runs once, on the first call; later calls return the same list, and the reference
// stays valid until the program ends.
const std::vector<std::string>& granted_commands() {
  // The shell's default grant for its core families plus the drag-out service's start command.
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    // Family and command are joined by a colon, so "new" of the tray becomes "tray:new" and stays
    // apart from "menu:new" and "image:new".
    auto family = [&](const std::string& name, std::initializer_list<const char*> commands) {
      for (const char* c : commands) out.push_back(name + ":" + c);
    };
    family("app", {"name", "version", "identifier", "shell_version", "installer_kind", "supports_multiple_windows",
                   "register_listener", "remove_listener"});
    family("event", {"listen", "unlisten", "emit", "emit_to"});
    family("image", {"new", "from_bytes", "from_path", "rgba", "size"});
    family("menu", {"new",
                    "create_default",
                    "append",
                    "prepend",
                    "insert",
                    "remove",
                    "remove_at",
                    "items",
                    "get",
                    "popup",
                    "set_as_app_menu",
                    "set_as_window_menu",
                    "set_as_help_menu_for_nsapp",
                    "set_as_windows_menu_for_nsapp",
                    "text",
                    "set_text",
                    "is_enabled",
                    "set_enabled",
                    "is_checked",
                    "set_checked",
                    "set_accelerator",
                    "set_icon"});
    family("path", {"resolve_directory", "resolve_sidecar", "resolve", "normalize", "join", "dirname", "extname",
                    "basename", "is_absolute"});
    family("resources", {"close"});
    family("tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                    "set_template_icon", "set_native_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
                    "set_temp_dir_path", "set_show_menu_on_left_click", "set_show_menu_on_right_click", "popup_menu"});
    family("webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
    family("window", {"get_all_windows",
                      "scale_factor",
                      "inner_position",
                      "outer_position",
                      "inner_size",
                      "outer_size",
                      "is_fullscreen",
                      "is_minimized",
                      "is_maximized",
                      "is_focused",
                      "is_decorated",
                      "is_resizable",
                      "is_maximizable",
                      "is_minimizable",
                      "is_closable",
                      "is_visible",
                      "is_enabled",
                      "is_always_on_top",
                      "title",
                      "theme",
                      "current_monitor",
                      "primary_monitor",
                      "monitor_from_point",
                      "available_monitors",
                      "cursor_position",
                      "activity_name",
                      "scene_identifier",
                      "internal_toggle_maximize"});
    family("drag", {"start"});
    return out;
  }();
  return list;
}

// Each hash is inserted as given, so it must already have the form of a CSP source, with single
// quotes and the algorithm prefix.
std::string policy_text(const std::vector<std::string>& script_hashes) {
  // 'wasm-unsafe-eval' lets the page compile WebAssembly without allowing eval of script text.
  // Inline scripts are not allowed in general, so one runs only when its hash is in the list.
  std::string script_src = "'self' 'wasm-unsafe-eval'";
  for (const auto& h : script_hashes) script_src += " " + h;
  // Fonts are served from the page origin, so no outside origin is admitted. The bridge travels over the
  // engine's web channel, which needs no network origin of its own. No form may send the page's data anywhere
  // and no frame may load in it (frame-ancestors has no effect in a meta policy; the shell refuses frames).
  return "default-src 'self'; script-src " + script_src +
         "; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data: blob:; connect-src 'self' ipc:"
         "; form-action 'none'; frame-src 'none'";
}

// Without a catalogue the policy simply carries no hashes.
std::string ShellContext::content_security_policy(std::string_view document_path) const {
  return policy_text(catalogue ? catalogue->policy_hashes(document_path) : std::vector<std::string>{});
}

// Window label and command must both equal those of one and the same grant; the label is compared
// as plain text, without wildcards. A page that is not local is refused whatever the grants say.
bool ShellContext::admits(std::string_view window_label, bool local_page, std::string_view command) const {
  if (!local_page) return false;
  return std::any_of(grants.begin(), grants.end(),
                     [&](const Grant& g) { return g.window == window_label && g.command == command; });
}

ShellContext build_shell_context(const Catalogue& catalogue, std::optional<RgbaImage> default_icon) {
  ShellContext c;
  c.identity.product_name = "Tesvo";
  c.identity.version = {0, 3, 0};
  c.identity.identifier = "pl.tesvo.app";
  c.identity.package_name = "tesvo";
  c.identity.description = "Tesvo: oprawiamy Twoje screeny.";

  MainWindowDefinition w;
  w.label = std::string(kMainWindow);
  w.page = "index.html";
  w.title = "Tesvo";
  w.size = kEditorSize;
  w.min_size = kEditorMinSize;
  w.centred = true;
  // The window is created hidden because setup_host decides whether to show it: a start with
  // "--tray" leaves it hidden unless the tray host is missing.
  w.visible_on_create = false;
  w.shell_file_drop = false;
  // main_window() returns the first entry, so the list must not be empty and the main window must
  // stay in front.
  c.windows.push_back(w);

  c.page_source_folder = "../src";
  c.package_icons = {"icons/icon.png", "icons/icon.ico"};
  // Only the address is kept, so the catalogue must outlive the context.
  c.catalogue = &catalogue;
  c.default_window_icon = std::move(default_icon);
  // The grants name only the main window, so a call from a window with another label is refused.
  for (const auto& command : granted_commands()) c.grants.push_back({std::string(kMainWindow), command});
  c.scripts = catalogue.injected_scripts();
  return c;
}

}  // namespace tesvo
