// The service's control handler: Stop ends the process at once; nothing else is done.
#pragma once

#include <windows.h>

namespace helper {

DWORD WINAPI control_handler(DWORD control, DWORD event_type, LPVOID event_data, LPVOID context);

}  // namespace helper
