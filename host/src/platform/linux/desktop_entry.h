// The XDG autostart entry: a Desktop Entry file whose Exec line starts the program hidden in the tray.
#pragma once

#include <string>
#include <string_view>

namespace tesvo::platform {

// One argument of an Exec line: in double quotes, with '"', '`', '$' and '\' escaped by a backslash and '%'
// doubled, as the Desktop Entry rules ask for an argument that holds reserved characters.
std::string desktop_exec_argument(std::string_view argument);

// A value of type string: '\', line breaks, tabs and carriage returns escaped. Applies after the Exec quoting.
std::string desktop_string_value(std::string_view value);

// The whole entry: Type=Application, Name=Tesvo, the icon (when given) and Exec="<program>" --tray.
std::string autostart_desktop_entry(std::string_view program_path, std::string_view icon_path);

}  // namespace tesvo::platform
