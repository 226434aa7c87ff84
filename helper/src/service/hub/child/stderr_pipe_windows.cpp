// An anonymous pipe with an overlapped end: a named pipe under a name nobody else
// knows, since CreatePipe cannot make overlapped ends.
#include <windows.h>

#include <atomic>
#include <string>

#include "stderr_pipe.h"

namespace helper {
namespace {

std::wstring unique_pipe_name() {
  static std::atomic<unsigned long long> serial{0};
  return L"\\\\.\\pipe\\__helper_stderr__." + std::to_wstring(GetCurrentProcessId()) + L"." +
         std::to_wstring(serial.fetch_add(1)) + L"." + std::to_wstring(GetTickCount64());
}

}  // namespace

Result<StderrPipe, std::uint32_t> create_stderr_pipe() {
  const std::wstring name = unique_pipe_name();
  // FILE_FLAG_FIRST_PIPE_INSTANCE: fail rather than join a pipe someone else made.
  UniqueHandle read_end(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      static_cast<DWORD>(STDERR_PIPE_BUFFER_SIZE), static_cast<DWORD>(STDERR_PIPE_BUFFER_SIZE), 0, nullptr));
  if (!read_end) return fail(static_cast<std::uint32_t>(GetLastError()));

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle write_end(
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!write_end) return fail(static_cast<std::uint32_t>(GetLastError()));
  return StderrPipe{std::move(read_end), std::move(write_end)};
}

}  // namespace helper
