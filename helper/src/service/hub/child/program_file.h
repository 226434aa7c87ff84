// Opening the program file a start request names, only when it is a regular file on
// a local volume, and naming that very file again when it is started.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"
#include "unique_handle.h"

namespace helper {

// Opens `path` (UTF-8, relative to the current directory) for reading, shared with
// readers only, when its text, its full path and the open handle pass the checks;
// nothing is read from the file. Empty when a check fails or the file cannot be opened.
// While the handle is held nobody can write, rename or delete the file, nor rename or
// remove the folders on its way.
UniqueHandle open_program_file(std::string_view path);

// Where the open `file` really is, in the `\\?\` form with every link on the way
// resolved: the name to start it by, so that the program that runs is the one that was
// opened. Fails with the system error code.
Result<std::wstring, std::uint32_t> final_path_of(HANDLE file);

}  // namespace helper
