// "getPlatformVersion" under each Windows generation: the version host runs as
// a child process under Wine's per-application version setting, with or without
// the Windows 10 entry in its manifest.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "own_desktop.h"

namespace glimmer_test {
namespace {

// Wine reads a program's version setting from here, keyed by its file name.
constexpr wchar_t kAppDefaultsKey[] = L"Software\\Wine\\AppDefaults\\";
// The value under that key that holds the Windows generation string, such as "win8".
constexpr wchar_t kVersionValue[] = L"Version";
// A guard against a hung host, far beyond the second or so it takes.
constexpr DWORD kHostExitTimeoutMs = 60000;
// The size of each read from the pipe. ReadFile can return less, so RunHost appends only the count
// it reports.
constexpr DWORD kReadChunkSize = 4096;

// Owns one kernel handle.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  // Closes any handle already held, so that reusing an object for an out-parameter such as
  // CreatePipe's does not leak the old one.
  HANDLE* put() {
    reset();
    return &handle_;
  }
  void reset() {
    // Both null and INVALID_HANDLE_VALUE are treated as empty, since different APIs use either one
    // to mean no handle.
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Sets Wine's version for one program of ours and removes the setting again.
class ScopedAppVersion {
 public:
  // For example, program "glimmer_version_host_win8.exe" gives the key
  // "Software\\Wine\\AppDefaults\\glimmer_version_host_win8.exe". The value's size includes the
  // terminating NUL: "win8" is 4 + 1 wchar_t, which is 10 bytes.
  ScopedAppVersion(const std::wstring& program, const std::wstring& version)
      : key_path_(kAppDefaultsKey + program) {
    HKEY key = nullptr;
    ok_ =
        RegCreateKeyExW(HKEY_CURRENT_USER, key_path_.c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS;
    if (!ok_) return;
    ok_ = RegSetValueExW(key, kVersionValue, 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(version.c_str()),
                         static_cast<DWORD>((version.size() + 1) *
                                            sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  // Deletes the whole per-program key, not only the value, so nothing from this case is left
  // behind for the next one. This runs even when ok() is false.
  ~ScopedAppVersion() { RegDeleteTreeW(HKEY_CURRENT_USER, key_path_.c_str()); }
  ScopedAppVersion(const ScopedAppVersion&) = delete;
  ScopedAppVersion& operator=(const ScopedAppVersion&) = delete;

  bool ok() const { return ok_; }

 private:
  std::wstring key_path_;
  bool ok_ = false;
};

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  // Keeps everything up to and including the last separator, so "C:\\t\\tests.exe" gives
  // "C:\\t\\". With no separator, npos + 1 wraps to 0 and the result is empty.
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// exit_code and output are filled in only when both started and finished are true.
struct HostRun {
  bool started = false;
  bool finished = false;
  DWORD exit_code = 0;
  std::string output;
};

// Runs one host from this program's folder, on this program's desktop, with its
// standard output and error captured.
HostRun RunHost(const std::wstring& program) {
  HostRun run;
  // The pipe's handles are created inheritable, so the write end can be passed to the child
  // through STARTF_USESTDHANDLES.
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  UniqueHandle read_end;
  UniqueHandle write_end;
  if (!CreatePipe(read_end.put(), write_end.put(), &inheritable, 0)) return run;
  // Only the write end may reach the child. If the child also held the read end, the pipe would
  // never report its end.
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

  std::wstring desktop = test_support::OwnDesktop::CurrentName();
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end.get();
  startup.hStdError = write_end.get();
  // An empty name leaves lpDesktop null, so the child gets the default desktop. The string stays
  // alive until CreateProcessW returns.
  if (!desktop.empty()) startup.lpDesktop = desktop.data();

  std::wstring path = ProgramFolder() + program;
  // The path is quoted so that a folder with spaces stays one word. CreateProcessW may write into
  // the command line, which is why it gets data() and not a const buffer.
  std::wstring command_line = L"\"" + path + L"\"";
  PROCESS_INFORMATION process = {};
  run.started =
      CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                     0, nullptr, ProgramFolder().c_str(), &startup, &process);
  // Closing our copy leaves the child as the pipe's only writer. Once the child exits, ReadFile
  // below reports the end instead of blocking.
  write_end.reset();
  if (!run.started) return run;
  UniqueHandle process_handle(process.hProcess);
  UniqueHandle thread_handle(process.hThread);

  // Output is read only after the host exits, so everything it writes waits in the pipe until
  // then.
  run.finished = WaitForSingleObject(process_handle.get(),
                                     kHostExitTimeoutMs) == WAIT_OBJECT_0;
  if (!run.finished) {
    // The host is killed and its output left unread. finished stays false, and the test reports
    // that.
    TerminateProcess(process_handle.get(), 1);
    return run;
  }
  GetExitCodeProcess(process_handle.get(), &run.exit_code);
  char chunk[kReadChunkSize];
  DWORD read = 0;
  // The loop ends when ReadFile fails because the pipe is broken and drained, or when it returns
  // zero bytes.
  while (ReadFile(read_end.get(), chunk, sizeof(chunk), &read, nullptr) &&
         read > 0) {
    run.output.append(chunk, read);
  }
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    // Strips a trailing '\r' from each line, so "a\r\nb\r\n" gives {"a", "b"}. getline adds no
    // empty element after the last newline.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// name becomes the gtest parameter name, so it must be unique and made only of letters, digits and
// underscores.
struct VersionCase {
  const char* name;
  const wchar_t* program;
  const wchar_t* wine_version;
  std::string expected;
};

class PlatformVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(PlatformVersionTest, AnswersForEveryKindOfArguments) {
  const VersionCase& test_case = GetParam();
  // The setting is in place before the host starts and is removed only when the test body ends.
  ScopedAppVersion setting(test_case.program, test_case.wine_version);
  ASSERT_TRUE(setting.ok()) << "could not set Wine's version for the host";

  HostRun run = RunHost(test_case.program);
  ASSERT_TRUE(run.started) << "could not start the host (error "
                           << GetLastError() << ")";
  ASSERT_TRUE(run.finished) << "the host did not finish";
  // The captured output is streamed into the failure message, so the host's own error text shows
  // up.
  EXPECT_EQ(run.exit_code, 0u) << run.output;

  // For the Windows 8 case this is "success \"Windows 8\" (1 responses)". All five argument kinds
  // must get the same answer, in the order the host asks them.
  const std::string answer =
      "success \"" + test_case.expected + "\" (1 responses)";
  const std::vector<std::string> expected = {
      "null: " + answer, "string: " + answer, "int: " + answer,
      "list: " + answer, "map: " + answer,
  };
  EXPECT_EQ(Lines(run.output), expected);
}

INSTANTIATE_TEST_SUITE_P(
    WineVersions, PlatformVersionTest,
    ::testing::Values(VersionCase{"Windows10WithManifestEntry",
                                  L"glimmer_version_host_win10.exe", L"win10",
                                  "Windows 10+"},
                      // Without the entry, the system reports 6.2 to the
                      // program, as Windows does.
                      VersionCase{"Windows10WithoutManifestEntry",
                                  L"glimmer_version_host_win10_legacy.exe",
                                  L"win10", "Windows 8"},
                      VersionCase{"Windows8", L"glimmer_version_host_win8.exe",
                                  L"win8", "Windows 8"},
                      VersionCase{"Windows7", L"glimmer_version_host_win7.exe",
                                  L"win7", "Windows 7"},
                      VersionCase{"WindowsXp",
                                  L"glimmer_version_host_winxp.exe", L"winxp64",
                                  "Windows "}),
    [](const ::testing::TestParamInfo<VersionCase>& info) {
      // Each test is named after its case, as in
      // PlatformVersionTest.AnswersForEveryKindOfArguments/Windows8.
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace glimmer_test
