// CreateProcessW with exactly three inheritable handles: the child's standard handles.
#include <windows.h>

#include "child_launch.h"
#include "command_line.h"
#include "os_error.h"
#include "stderr_pipe.h"
#include "wide_text.h"

namespace helper {
namespace {

// An inheritable duplicate of one of the service's standard handles; empty when the
// service has none (the usual case for a service).
Result<UniqueHandle, std::uint32_t> inheritable_std_handle(DWORD which) {
  HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return UniqueHandle();
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return fail(static_cast<std::uint32_t>(GetLastError()));
  }
  return UniqueHandle(copy);
}

}  // namespace

Result<LaunchedChild, std::string> launch_child(std::wstring_view application, std::string_view path,
                                                std::string_view arg) {
  auto line = child_command_line(path, arg);
  if (!line) return fail(std::string(line.error()));
  const std::wstring application_name(application);
  std::wstring command_line = widen(line.value());  // CreateProcessW may write into it

  auto input = inheritable_std_handle(STD_INPUT_HANDLE);
  if (!input) return fail(os_error_text(input.error()));
  auto output = inheritable_std_handle(STD_OUTPUT_HANDLE);
  if (!output) return fail(os_error_text(output.error()));
  auto pipe = create_stderr_pipe();
  if (!pipe) return fail(os_error_text(pipe.error()));

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.value().get();
  startup.hStdOutput = output.value().get();
  startup.hStdError = pipe.value().write_end.get();
  PROCESS_INFORMATION created{};
  const BOOL ok = CreateProcessW(application_name.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &created);
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  // The child has its copies now (or never will): the service's copies of the child's
  // ends close here, on both paths, so the pipe ends when the child's writers do.
  input.value().reset();
  output.value().reset();
  pipe.value().write_end.reset();
  if (!ok) return fail(os_error_text(error));

  return LaunchedChild{ChildProcess{UniqueHandle(created.hProcess), UniqueHandle(created.hThread)},
                       std::move(pipe.value().read_end)};
}

}  // namespace helper
