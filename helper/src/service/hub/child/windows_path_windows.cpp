// Full paths with GetFullPathNameW and the extended-length prefix.
#include <windows.h>

#include "windows_path.h"
#include "wide_text.h"

namespace helper {
namespace {

// Already a device or extended-length path: taken as it is.
bool has_device_prefix(std::wstring_view path) {
  return path.size() >= 4 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/') &&
         (path[2] == L'?' || path[2] == L'.') && (path[3] == L'\\' || path[3] == L'/');
}

}  // namespace

Result<std::wstring, std::uint32_t> full_path(std::string_view path) {
  // The system calls would stop at the NUL and name another file.
  if (path.find('\0') != std::string_view::npos) return fail(std::uint32_t{ERROR_INVALID_NAME});
  const std::wstring wide = widen(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return fail(static_cast<std::uint32_t>(GetLastError()));
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);  // too small: `length` counts the terminating NUL
  }
  if (full.size() < MAX_PATH || has_device_prefix(full)) return full;
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace helper
