#include <windows.h>

#include <string>

#include "fatal.h"

namespace helper {

void fail_fast(std::string_view line) {
  // Written straight to the handle: no buffered stream may hold it back.
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE) {
    std::string text(line);
    text += '\n';
    DWORD written = 0;
    WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  // The fail-fast interrupt (int 0x29, code FAST_FAIL_FATAL_APP_EXIT): no handler,
  // destructor or exit routine runs.
  asm volatile("int $0x29" : : "c"(7) : "memory");
  __builtin_unreachable();
}

}  // namespace helper
