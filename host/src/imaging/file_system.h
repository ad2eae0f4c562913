// The file-system calls behind the export files, one implementation per system (file_system_posix.cpp,
// file_system_win32.cpp). Paths are UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/export_file.h"
#include "imaging/result.h"

namespace tesvo::imaging {

// The folder and the name joined with the system's separator.
std::string join_path(const std::string& folder, const std::string& name);

enum class NewFile { Written, NameTaken };

// Creates the file exclusively (an existing file of that name is never touched: NameTaken) and writes all
// bytes; a failed write removes the file it created. `Owner` keeps others out where the folder alone does not
// (on Windows the user's temporary folder is private already).
Result<NewFile> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes, FileAccess access);

// The system's text for a file name that is taken.
std::string name_taken_text();

}  // namespace tesvo::imaging
