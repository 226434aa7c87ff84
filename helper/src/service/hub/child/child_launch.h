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

// Starts the program at `path` (UTF-8, as the client sent it) with the one argument
// `arg`, its standard error on a new pipe and the service's own standard input and
// output, environment and current directory. The caller holds the slot lock and keeps
// the verified file open. On failure no process and no handle are left, and the error
// is the text for the log and the client.
Result<LaunchedChild, std::string> launch_child(std::string_view path, std::string_view arg);

}  // namespace helper
