/*
 * Turns a Windows error code into text: FormatMessageW allocates the system's message, trailing
 * spaces, tabs and line breaks are trimmed, and the rest is narrowed to UTF-8. When the system has
 * no message, the fallback text names both the asked code and FormatMessageW's own error.
 */
#include <windows.h>

#include "os_error.h"
#include "wide_text.h"

namespace helper {

std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0) {
    DWORD failure = GetLastError();
    return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
           std::to_string(failure) + ")";
  }
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t' || text.back() == L'\r' ||
                           text.back() == L'\n')) {
    text.remove_suffix(1);
  }
  std::string message = narrow(text);
  // The buffer was allocated by FormatMessageW, so it is freed with LocalFree, and only after
  // narrow has built its own string from it.
  LocalFree(buffer);
  return message;
}

std::string os_error_text(std::uint32_t code) {
  return system_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace helper
