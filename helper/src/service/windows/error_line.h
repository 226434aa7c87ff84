// The one line a console start writes: which Windows call failed, the code, its
// category and the system's text for it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace helper {

// A short name for the kind of error behind `code`.
std::string_view error_category_name(DWORD code);

// "Error: failed Windows call <call>: code N, category <name>, message "<text>"" and a line feed.
std::string windows_call_error_line(std::string_view call, DWORD code);

}  // namespace helper
