// The tray icon's menu and the rules of its two handlers; the icon itself belongs to the platform layer.
#pragma once

#include <string>

#include "app/commands.h"

namespace tesvo {

// "Nowy screen", "Otwórz Tesvo", "Zakończ", tooltip "Tesvo", the menu on a right-button release only.
TrayDefinition tray_definition();
inline constexpr const char* kNoTrayHostLine =
    "Tesvo: ten pulpit nie ma zasobnika systemowego; Tesvo działa bez ikony, a zamknięte okno wraca po ponownym "
    "uruchomieniu programu.";

// A left-button release shows the window; every other event is ignored.
void handle_tray_icon_event(Host host, const TrayIconEvent& event);
// "new": a capture; "open": the window; "quit": the program ends with 0; any other id: nothing.
void handle_tray_menu_event(Host host, const std::string& id);

}  // namespace tesvo
