// The open of a program file, checked from the request's text to the handle itself.
#include <windows.h>

#include "program_file.h"
#include "program_path_rules.h"
#include "windows_path.h"

namespace helper {
namespace {

// A regular file on a disk, not a directory, a device, a pipe or a socket.
bool is_regular_disk_file(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return false;
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

UniqueHandle open_program_file(std::string_view path) {
  if (!path_text_is_acceptable(path)) return UniqueHandle();
  auto full = full_path(path);
  if (!full || !is_local_drive_path(full.value())) return UniqueHandle();
  // Readers only: from here until the caller closes it, the file cannot change under us.
  // Identification level: whatever answers at the other end cannot act as the service.
  UniqueHandle file(CreateFileW(full.value().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | SECURITY_SQOS_PRESENT |
                                    SECURITY_IDENTIFICATION,
                                nullptr));
  if (!file || !is_regular_disk_file(file.get())) return UniqueHandle();
  return file;
}

Result<std::wstring, std::uint32_t> final_path_of(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return fail(static_cast<std::uint32_t>(GetLastError()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);  // too small: `length` counts the terminating NUL
  }
}

}  // namespace helper
