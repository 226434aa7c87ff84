/*
 * Builds the one error line a console start prints when a Windows call fails: the call's name, the
 * numeric code, a coarse category from a fixed table, and the system's message text.
 */
#include "error_line.h"

#include "os_error.h"

namespace helper {

// Codes outside this table map to Uncategorized; ERROR_PATH_NOT_FOUND and ERROR_FILE_NOT_FOUND
// both map to NotFound.
std::string_view error_category_name(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "NotFound";
    case ERROR_ACCESS_DENIED:
      return "PermissionDenied";
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
      return "InvalidInput";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return "AlreadyExists";
    case ERROR_BROKEN_PIPE:
      return "BrokenPipe";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "OutOfMemory";
    case ERROR_TIMEOUT:
      return "TimedOut";
    default:
      return "Uncategorized";
  }
}

std::string windows_call_error_line(std::string_view call, DWORD code) {
  std::string quoted;
  // Quotes and backslashes in the system text get a backslash, so the text cannot close the quoted
  // message early.
  for (char c : system_message(code)) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  std::string line = "Error: failed Windows call ";
  line += call;
  line += ": code " + std::to_string(code) + ", category ";
  line += error_category_name(code);
  line += ", message \"" + quoted + "\"\n";
  return line;
}

}  // namespace helper
