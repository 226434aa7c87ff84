// Test tool: asks the service control manager what `sc` cannot — the accepted
// controls, the process id, the answer to any control code, and the exit code of the
// service process after a stop. Prints one line of key=value pairs.
//
//   service_probe status            type=.. state=.. accepts=.. pid=..
//   service_probe control <code>    result=ok state=..   or   result=error code=..
//   service_probe stop-exit-code    exit=<code of the service process after Stop>
//   service_probe wait-exit         exit=<code> once the service process ends, or gone=1
//   service_probe message <code>    the system's text for an error code (raw, one line)
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const wchar_t* SERVICE = L"TesselHelperService";
constexpr DWORD EXIT_WAIT_MS = 20000;

struct ServiceHandle {
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
  ~ServiceHandle() {
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
  }
};

bool query(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
  DWORD needed = 0;
  return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                              &needed) != 0;
}

int fail(const char* what) {
  std::printf("result=error call=%s code=%lu\n", what, GetLastError());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring command = argv[1];
  if (command == L"message" && argc > 2) {
    // Tests compare against this prefix's own wording, never Windows' English text.
    wchar_t* text = nullptr;
    DWORD code = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 0));
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0) {
      std::printf("no-text formatmessage-error=%lu\n", GetLastError());
      return 3;
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
    LocalFree(text);
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return 0;
  }
  ServiceHandle handle;
  handle.manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!handle.manager) return fail("OpenSCManagerW");
  handle.service = OpenServiceW(handle.manager, SERVICE, SERVICE_ALL_ACCESS);
  if (!handle.service) return fail("OpenServiceW");

  SERVICE_STATUS_PROCESS status{};
  if (command == L"status") {
    if (!query(handle.service, status)) return fail("QueryServiceStatusEx");
    std::printf("type=%lu state=%lu accepts=%lu pid=%lu exit=%lu\n", status.dwServiceType, status.dwCurrentState,
                status.dwControlsAccepted, status.dwProcessId, status.dwWin32ExitCode);
    return 0;
  }
  if (command == L"control" && argc > 2) {
    SERVICE_STATUS after{};
    DWORD code = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 0));
    if (!ControlService(handle.service, code, &after)) return fail("ControlService");
    std::printf("result=ok state=%lu\n", after.dwCurrentState);
    return 0;
  }
  if (command == L"wait-exit") {
    if (!query(handle.service, status)) return fail("QueryServiceStatusEx");
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, status.dwProcessId);
    if (!process) {
      std::printf("gone=1\n");
      return 0;
    }
    DWORD exit_code = 0;
    DWORD waited = WaitForSingleObject(process, EXIT_WAIT_MS);
    GetExitCodeProcess(process, &exit_code);
    CloseHandle(process);
    if (waited != WAIT_OBJECT_0) {
      std::printf("result=error call=WaitForSingleObject code=timeout\n");
      return 1;
    }
    std::printf("exit=%lu\n", exit_code);
    return 0;
  }
  if (command == L"stop-exit-code") {
    if (!query(handle.service, status)) return fail("QueryServiceStatusEx");
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, status.dwProcessId);
    if (!process) return fail("OpenProcess");
    SERVICE_STATUS after{};
    // The process may end before the manager hears back; only the exit code matters.
    ControlService(handle.service, SERVICE_CONTROL_STOP, &after);
    DWORD exit_code = 0;
    if (WaitForSingleObject(process, EXIT_WAIT_MS) != WAIT_OBJECT_0) {
      CloseHandle(process);
      std::printf("result=error call=WaitForSingleObject code=timeout\n");
      return 1;
    }
    GetExitCodeProcess(process, &exit_code);
    CloseHandle(process);
    std::printf("exit=%lu\n", exit_code);
    return 0;
  }
  return 2;
}
