// Program entry: hands the main thread to the service control dispatcher. The program
// has no console mode; started any other way it says why and exits with code 1.
#include <windows.h>

#include <string>

#include "error_line.h"
#include "service_main.h"
#include "service_name.h"
#include "wide_text.h"

int main() {
  std::wstring name = helper::widen(helper::SERVICE_NAME);
  SERVICE_TABLE_ENTRYW table[] = {
      {name.data(), helper::service_main},
      {nullptr, nullptr},
  };
  if (StartServiceCtrlDispatcherW(table)) return 0;
  const DWORD code = GetLastError();
  const std::string line = helper::windows_call_error_line("StartServiceCtrlDispatcherW", code);
  // Straight to the handle: the C library's text mode would turn the line feed into CR LF.
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (error != nullptr && error != INVALID_HANDLE_VALUE)
    WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  return 1;
}
