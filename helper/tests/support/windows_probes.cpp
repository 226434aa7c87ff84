/*
 * Reports what kind of object a standard handle is, and counts a process's handles by reading the
 * system-wide extended handle list through NtQuerySystemInformation, looked up in ntdll at run
 * time. The two record structs mirror that list's layout: a count, then one fixed-size entry per
 * open handle in the system.
 */
#include "windows_probes.h"

#include <vector>

namespace helper::test_support {
namespace {

// The records of the system's extended handle list (information class 64).
struct HandleEntry {
  PVOID object;
  ULONG_PTR process_id;
  ULONG_PTR handle_value;
  ULONG granted_access;
  USHORT creator_back_trace_index;
  USHORT object_type_index;
  ULONG attributes;
  ULONG reserved;
};
struct HandleList {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};
using QuerySystemInformation = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
constexpr int SYSTEM_EXTENDED_HANDLE_INFORMATION = 64;
constexpr LONG STATUS_INFO_LENGTH_MISMATCH_CODE = static_cast<LONG>(0xC0000004L);

}  // namespace

const char* std_handle_kind(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: return "disk";
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_PIPE: return "pipe";
    default: return "unknown";
  }
}

long process_handle_count(DWORD process_id) {
  auto query = reinterpret_cast<QuerySystemInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  // Starts at 1 MiB and doubles on each length-mismatch answer until the whole list fits; any
  // other nonzero status gives -1.
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ULONG length = 0;
    LONG status = query(SYSTEM_EXTENDED_HANDLE_INFORMATION, buffer.data(), static_cast<ULONG>(buffer.size()), &length);
    if (status == STATUS_INFO_LENGTH_MISMATCH_CODE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (status != 0) return -1;
    break;
  }
  const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
  long count = 0;
  // Counts the entries whose owner matches, so an id absent from the list yields 0.
  for (ULONG_PTR i = 0; i < list->count; ++i) {
    if (list->entries[i].process_id == process_id) ++count;
  }
  return count;
}

}  // namespace helper::test_support
