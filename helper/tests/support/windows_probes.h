// Small probes of a Windows process, shared by the test companion and the Windows tests
// so that both name and count things the same way.
#pragma once

#include <windows.h>

namespace helper::test_support {

// "none", "disk", "char", "pipe" or "unknown": what this process has as a standard handle.
const char* std_handle_kind(DWORD which);

// The handles a process holds, counted in the system's handle list; -1 when the list
// cannot be read. (Wine's GetProcessHandleCount always answers 0.)
long process_handle_count(DWORD process_id);

}  // namespace helper::test_support
