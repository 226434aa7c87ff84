// Test companion: its single argument chooses what it does, so that tests can drive
// every behaviour of the service that launches it.
//
// The argument is a list of steps separated by ";", each "<mode>" or "<mode>:<payload>",
// run in order; the program exits with 0 after the last one. <bytes> payloads take the
// escapes \n \r \t \\ and \xHH (so "\x3b" is a ";").
//
//   sleep                 sleep until killed
//   sleep:<ms>            sleep that long
//   exit:<code>           exit at once with that code
//   probe-sockets:<h,...> print to stdout the listed handle values that are sockets here
//   probe-handles:<h,...> print to stdout "<h> <kind> <name>" for each listed handle value
//                         that is open here (kind: disk, pipe, char, other; name when it has one)
//   err:<bytes>           write the bytes to standard error in one write
//   out:<bytes>           write the bytes to standard output in one write
//   repeat:<n>:<bytes>    write the bytes n times to standard error, in large writes
//   lines:<n>[:<prefix>]  write "<prefix>line <i>" for i = 1..n to standard error, as fast as it can
//   line-by-line:<n>[:<prefix>] the same, one write per line
//   pid                   write "pid <process id>" to standard error
//   cwd                   write "cwd <hex of the current directory's UTF-8>" to standard error
//   env:<name>            write "env <hex of the variable's UTF-8>" (or "env-missing") to standard error
//   std-types             write "std <in> <out> <err>" (none, disk, char, pipe, unknown) to standard error
//   spawn:<bytes>         start this program again with the bytes as its argument, sharing
//                         our standard handles, and go on without waiting for it
//   process-state:<pid>   print to stdout "running", "exited <code>" or "unknown <error>"
//   wait-exit:<pid>       print "watching" to stdout, wait for the process to end, print "exited <code>"
//   terminate:<pid>       end the process with exit code 9 and wait for it
//   hash-file:<size>:<path> hash the file with the system's SHA-256 (CNG) in reads of <size>
//                         bytes; print "<hex digest> <bytes> <seconds>" to stdout
//   self-digest           write "self-digest <hex SHA-256 of this program's own file>" to standard error
//   wait-event:<name>     wait until the named manual-reset event is set (creating it if need be)
//   set-event:<name>      set the named manual-reset event (creating it if need be)
//   handle-count:<pid>    print to stdout the number of handles the process holds, from the
//                         system's handle list
//   try-modify:<bytes>    try to open the file for writing, rename it and delete it; print to
//                         stdout "write <error> rename <error> delete <error>" (0: it worked)
//   args                  write the argument words as this program splits its command line
//
// Any other argument (the empty one too) is reported as "args" reports it, and the
// program exits with 2. The report, on standard error: "argc <n>", then "argv <hex>" for
// each word of CommandLineToArgvW(GetCommandLineW()), then "cmdline <hex>" for the raw
// command line; the hex is of the UTF-8 text, so any argument survives the log intact.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "windows_probes.h"

namespace {

constexpr std::size_t LARGE_WRITE_SIZE = 64 * 1024;

std::string narrow(const wchar_t* text, int length = -1) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  if (length == -1 && !out.empty()) out.pop_back();  // the terminating NUL
  return out;
}

std::wstring widen(const std::string& text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(size > 0 ? size : 0, L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string hex(const std::string& bytes) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : bytes) {
    out.push_back(DIGITS[byte >> 4]);
    out.push_back(DIGITS[byte & 15]);
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char next = text[++i];
    if (next == 'n') out.push_back('\n');
    else if (next == 'r') out.push_back('\r');
    else if (next == 't') out.push_back('\t');
    else if (next == 'x' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else out.push_back(next);
  }
  return out;
}

void write_all(DWORD which, const std::string& bytes) {
  HANDLE handle = GetStdHandle(which);
  std::size_t at = 0;
  while (at < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written, nullptr)) return;
    at += written;
  }
}

void err(const std::string& bytes) { write_all(STD_ERROR_HANDLE, bytes); }
void out(const std::string& bytes) { write_all(STD_OUTPUT_HANDLE, bytes); }

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    std::size_t next = text.find(separator, at);
    parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return parts;
    at = next + 1;
  }
}

void report_args() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string report = "argc " + std::to_string(count) + "\n";
  for (int i = 0; i < count; ++i) report += "argv " + hex(narrow(words[i])) + "\n";
  report += "cmdline " + hex(narrow(GetCommandLineW())) + "\n";
  LocalFree(words);
  err(report);
}

bool is_socket(SOCKET candidate) {
  int type = 0;
  int length = sizeof(type);
  return getsockopt(candidate, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0;
}

HANDLE handle_value(const std::string& text) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(text.c_str(), nullptr, 0)));
}

void probe_sockets(const std::string& list) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  for (const std::string& value : split(list, ',')) {
    if (!value.empty() && is_socket(reinterpret_cast<SOCKET>(handle_value(value)))) out(value + "\n");
  }
}

// What a handle is, as far as this process can tell: its file type and, for files and
// pipes, the name the system gives it.
std::string describe(HANDLE handle) {
  std::string text;
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: text = "disk"; break;
    case FILE_TYPE_PIPE: text = "pipe"; break;
    case FILE_TYPE_CHAR: text = "char"; break;
    default: text = "other"; break;
  }
  alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * 8];
  auto* name = reinterpret_cast<FILE_NAME_INFO*>(buffer);
  if (GetFileInformationByHandleEx(handle, FileNameInfo, name, sizeof(buffer))) {
    text += " " + narrow(name->FileName, static_cast<int>(name->FileNameLength / sizeof(wchar_t)));
  }
  return text;
}

void probe_handles(const std::string& list) {
  for (const std::string& value : split(list, ',')) {
    DWORD flags = 0;
    HANDLE handle = handle_value(value);
    if (!value.empty() && GetHandleInformation(handle, &flags)) out(value + " " + describe(handle) + "\n");
  }
}

void write_lines(const std::string& payload, bool one_write_per_line) {
  std::size_t colon = payload.find(':');
  unsigned long long count = std::strtoull(payload.substr(0, colon).c_str(), nullptr, 10);
  std::string prefix = colon == std::string::npos ? std::string() : unescape(payload.substr(colon + 1));
  std::string chunk;
  for (unsigned long long i = 1; i <= count; ++i) {
    chunk += prefix + "line " + std::to_string(i) + "\n";
    if (one_write_per_line || chunk.size() >= LARGE_WRITE_SIZE) {
      err(chunk);
      chunk.clear();
    }
  }
  err(chunk);
}

void repeat(const std::string& payload) {
  std::size_t colon = payload.find(':');
  unsigned long long count = std::strtoull(payload.substr(0, colon).c_str(), nullptr, 10);
  std::string unit = colon == std::string::npos ? std::string() : unescape(payload.substr(colon + 1));
  std::string chunk;
  for (unsigned long long i = 0; i < count; ++i) {
    chunk += unit;
    if (chunk.size() >= LARGE_WRITE_SIZE) {
      err(chunk);
      chunk.clear();
    }
  }
  err(chunk);
}

// The same quoting the service uses for its one argument.
std::wstring quoted(const std::wstring& arg) {
  std::wstring line = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      if (c == L'"') line.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    line.push_back(c);
  }
  line.append(backslashes, L'\\');
  return line + L"\"";
}

void spawn(const std::string& argument) {
  wchar_t self[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring line = quoted(self) + L" " + quoted(widen(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION created{};
  if (CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &created)) {
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
  } else {
    err("spawn failed " + std::to_string(GetLastError()) + "\n");
  }
}

void process_state(const std::string& pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                               static_cast<DWORD>(std::strtoul(pid.c_str(), nullptr, 10)));
  if (process == nullptr) {
    out("unknown " + std::to_string(GetLastError()) + "\n");
    return;
  }
  DWORD code = 0;
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) out("running\n");
  else if (GetExitCodeProcess(process, &code)) out("exited " + std::to_string(code) + "\n");
  else out("unknown " + std::to_string(GetLastError()) + "\n");
  CloseHandle(process);
}

void try_modify(const std::string& path) {
  std::wstring file = widen(path);
  DWORD write_error = 0, rename_error = 0, delete_error = 0;
  HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writer == INVALID_HANDLE_VALUE) write_error = GetLastError();
  else CloseHandle(writer);
  std::wstring moved = file + L".moved";
  if (!MoveFileW(file.c_str(), moved.c_str())) rename_error = GetLastError();
  else MoveFileW(moved.c_str(), file.c_str());
  // Deleting would lose the file; only ask whether it could be opened for deletion.
  HANDLE deleter = CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (deleter == INVALID_HANDLE_VALUE) delete_error = GetLastError();
  else CloseHandle(deleter);
  out("write " + std::to_string(write_error) + " rename " + std::to_string(rename_error) + " delete " +
      std::to_string(delete_error) + "\n");
}

DWORD pid_of(const std::string& text) { return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10)); }

void wait_exit(const std::string& pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid_of(pid));
  if (process == nullptr) {
    out("unknown " + std::to_string(GetLastError()) + "\n");
    return;
  }
  out("watching\n");
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  out("exited " + std::to_string(code) + "\n");
  CloseHandle(process);
}

void terminate(const std::string& pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid_of(pid));
  if (process == nullptr) return;
  TerminateProcess(process, 9);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

void handle_count(const std::string& pid) {
  const long count = helper::test_support::process_handle_count(pid_of(pid));
  out(count < 0 ? std::string("unknown\n") : std::to_string(count) + "\n");
}

// The platform's hash called directly: the reference for the start route's hashing.
// Tells which program file is running, whatever path it was started by.
void self_digest() {
  wchar_t self[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  HANDLE file = CreateFileW(self, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (file == INVALID_HANDLE_VALUE ||
      BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
      BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0) {
    err("self-digest failed " + std::to_string(GetLastError()) + "\n");
    return;
  }
  std::vector<unsigned char> chunk(LARGE_WRITE_SIZE);
  DWORD count = 0;
  while (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr) && count > 0) {
    BCryptHashData(hash, chunk.data(), count, 0);
  }
  unsigned char digest[32];
  BCryptFinishHash(hash, digest, sizeof(digest), 0);
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  CloseHandle(file);
  err("self-digest " + hex(std::string(reinterpret_cast<char*>(digest), sizeof(digest))) + "\n");
}

void hash_file(const std::string& payload) {
  std::size_t colon = payload.find(':');
  std::size_t chunk_size = std::strtoull(payload.substr(0, colon).c_str(), nullptr, 10);
  std::wstring path = widen(payload.substr(colon + 1));
  LARGE_INTEGER frequency, begin, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&begin);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (file == INVALID_HANDLE_VALUE || BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
      BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0) {
    out("failed " + std::to_string(GetLastError()) + "\n");
    return;
  }
  std::vector<unsigned char> chunk(chunk_size);
  unsigned long long total = 0;
  DWORD count = 0;
  while (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr) && count > 0) {
    BCryptHashData(hash, chunk.data(), count, 0);
    total += count;
  }
  unsigned char digest[32];
  BCryptFinishHash(hash, digest, sizeof(digest), 0);
  QueryPerformanceCounter(&end);
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  CloseHandle(file);
  char seconds[32];
  std::snprintf(seconds, sizeof(seconds), "%.6f", double(end.QuadPart - begin.QuadPart) / double(frequency.QuadPart));
  out(hex(std::string(reinterpret_cast<char*>(digest), 32)) + " " + std::to_string(total) + " " + seconds + "\n");
}

// Runs one step; true when it ends the program, with `exit_code` set.
bool run_step(const std::string& step, int& exit_code) {
  std::size_t colon = step.find(':');
  std::string mode = step.substr(0, colon);
  std::string payload = colon == std::string::npos ? std::string() : step.substr(colon + 1);
  const bool has_payload = colon != std::string::npos;

  if (mode == "sleep") Sleep(has_payload ? std::strtoul(payload.c_str(), nullptr, 10) : INFINITE);
  else if (mode == "exit") { exit_code = std::atoi(payload.c_str()); return true; }
  else if (mode == "probe-sockets") probe_sockets(payload);
  else if (mode == "probe-handles") probe_handles(payload);
  else if (mode == "err") err(unescape(payload));
  else if (mode == "out") out(unescape(payload));
  else if (mode == "repeat") repeat(payload);
  else if (mode == "lines") write_lines(payload, false);
  else if (mode == "line-by-line") write_lines(payload, true);
  else if (mode == "pid") err("pid " + std::to_string(GetCurrentProcessId()) + "\n");
  else if (mode == "cwd") {
    wchar_t directory[MAX_PATH * 4];
    DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, directory);
    err("cwd " + hex(narrow(directory, static_cast<int>(length))) + "\n");
  } else if (mode == "env") {
    std::wstring name = widen(payload);
    wchar_t value[32768];
    DWORD length = GetEnvironmentVariableW(name.c_str(), value, 32768);
    err(length == 0 ? std::string("env-missing\n") : "env " + hex(narrow(value, static_cast<int>(length))) + "\n");
  } else if (mode == "std-types") {
    using helper::test_support::std_handle_kind;
    err(std::string("std ") + std_handle_kind(STD_INPUT_HANDLE) + " " + std_handle_kind(STD_OUTPUT_HANDLE) + " " +
        std_handle_kind(STD_ERROR_HANDLE) + "\n");
  } else if (mode == "spawn") spawn(unescape(payload));
  else if (mode == "process-state") process_state(payload);
  else if (mode == "try-modify") try_modify(unescape(payload));
  else if (mode == "wait-exit") wait_exit(payload);
  else if (mode == "terminate") terminate(payload);
  else if (mode == "handle-count") handle_count(payload);
  else if (mode == "hash-file") hash_file(payload);
  else if (mode == "self-digest") self_digest();
  else if (mode == "wait-event" || mode == "set-event") {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, widen(payload).c_str());
    if (mode == "set-event") SetEvent(event);
    else WaitForSingleObject(event, INFINITE);
    CloseHandle(event);
  }
  else {
    report_args();
    exit_code = 2;
    return true;
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string command = argc > 1 ? narrow(argv[1]) : std::string();
  // The argument itself is under test here: report it before any splitting.
  if (command == "args" || command.rfind("args:", 0) == 0) {
    report_args();
    return 0;
  }
  if (command.empty()) {
    report_args();
    return 2;
  }
  int exit_code = 0;
  for (const std::string& step : split(command, ';')) {
    if (!step.empty() && run_step(step, exit_code)) return exit_code;
  }
  return 0;
}
