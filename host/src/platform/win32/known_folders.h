// The Windows folders the host writes to, as UTF-8 paths without a trailing separator.
#pragma once

#include <optional>
#include <string>

namespace tesvo::platform::win32 {

// FOLDERID_Pictures as SHGetKnownFolderPath gives it for the current user (a redirected folder is followed),
// also when the folder does not exist (yet).
std::optional<std::string> pictures_known_folder();
// FOLDERID_RoamingAppData.
std::optional<std::string> roaming_app_data_folder();
// GetTempPath2W where the system has it, else GetTempPathW.
std::optional<std::string> temporary_folder();

}  // namespace tesvo::platform::win32
