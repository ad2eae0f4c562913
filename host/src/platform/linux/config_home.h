// The XDG configuration root that several Linux parts share (user-dirs, autostart, the program's folder).
#pragma once

#include <optional>
#include <string>

namespace tesvo::platform {

// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), or none without a home.
std::optional<std::string> config_home();

}  // namespace tesvo::platform
