// Starting the verified companion program with CreateProcessW.
#pragma once

#include <string>
#include <string_view>

#include "child_slot.h"
#include "result.h"
#include "unique_handle.h"

namespace helper {

struct LaunchedChild {
  ChildProcess process;
  UniqueHandle stderr_read;  // the service's end of the child's standard-error pipe
};

// Starts the program file `application` (a full path; for a verified start, the final
// path of the file the caller hashed and still holds open) with the command line made
// of `path` (UTF-8, as the client sent it) and the one argument `arg`, its standard
// error on a new pipe and the service's own standard input and output, environment and
// current directory. The caller holds the slot lock. On failure no process and no
// handle are left, and the error is the text for the log and the client.
Result<LaunchedChild, std::string> launch_child(std::wstring_view application, std::string_view path,
                                                std::string_view arg);

}  // namespace helper
