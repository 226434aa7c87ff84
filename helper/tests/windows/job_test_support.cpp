// Shared pieces of the job's Windows tests.
#include "job_test_support.h"


#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "os_error.h"
#include "output_capture.h"
#include "windows_probes.h"
#include "wide_text.h"
#include "windows_path.h"

namespace helper::testing_support {

std::string companion_path() {
  // The build gives a host path; Wine shows the host's root as drive Z.
  std::string path = COMPANION_PATH;
  // Example: /build/companion.exe becomes Z:\build\companion.exe, while a path with a drive letter
  // only has its forward slashes turned into backslashes.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string escape_bytes(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x21 to 0x7E pass through except backslash, semicolon and double quote. Everything
    // else, space included, becomes \x and two lowercase hex digits, so "a b;" becomes a\x20b\x3b.
    if (byte >= 0x21 && byte < 0x7F && c != '\\' && c != ';' && c != '"') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(DIGITS[byte >> 4]);
      out.push_back(DIGITS[byte & 15]);
    }
  }
  return out;
}

std::vector<std::string> ring_entries(const LogRing& ring) {
  const std::string body = ring.joined();
  std::vector<std::string> entries;
  if (body.empty()) return entries;
  std::size_t at = 0;
  for (;;) {
    // Each entry runs up to its line feed, and the scan resumes two bytes later, skipping the line
    // feed and the byte after it. A body of a, line feed, one byte, b, line feed gives the entries
    // a and b.
    const std::size_t end = body.find('\n', at);
    entries.push_back(body.substr(at, end - at));
    if (end + 1 >= body.size()) return entries;
    at = end + 2;
  }
}

// Polls every 20 ms and checks once more after the deadline, so a condition that turns true right
// at the limit still counts.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

Result<LaunchedChild, std::string> launch_at_full_path(const std::string& path, const std::string& arg) {
  auto application = full_path(path);
  // A resolution failure becomes the system's text through os_error_text; launch_child gets both
  // the resolved program and the path as given.
  if (!application) return fail(os_error_text(application.error()));
  return launch_child(application.value(), path, arg);
}

FinishedChild run_to_end(const std::string& path, const std::string& arg) {
  FinishedChild finished;
  auto launched = launch_at_full_path(path, arg);
  EXPECT_TRUE(launched.ok()) << (launched.ok() ? "" : launched.error());
  if (!launched.ok()) return finished;
  LogRing ring;
  // Standard error is read to its end before the wait, so a child that fills the pipe does not
  // block while this thread waits for it. On a launch failure the result has no lines and exit
  // code 0.
  run_output_capture(launched.value().stderr_read.get(), ring);
  HANDLE process = launched.value().process.process_handle.get();
  WaitForSingleObject(process, INFINITE);
  GetExitCodeProcess(process, &finished.exit_code);
  finished.lines = ring_entries(ring);
  return finished;
}

namespace {

// Takes two hex digits per byte, so 0aff gives the bytes 10 and 255; an odd trailing digit is
// dropped.
std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

ArgsReport parse_args_report(const std::vector<std::string>& lines) {
  ArgsReport report;
  for (const std::string& line : lines) {
    if (line.rfind("argv ", 0) == 0) report.argv.push_back(from_hex(line.substr(5)));
    // argv lines are kept in order; when several cmdline lines appear, the last one wins.
    if (line.rfind("cmdline ", 0) == 0) report.command_line = from_hex(line.substr(8));
  }
  return report;
}

DWORD logged_pid(const std::vector<std::string>& lines, std::size_t nth) {
  for (const std::string& line : lines) {
    if (line.rfind("pid ", 0) != 0) continue;
    // nth counts down over the pid lines only, so nth 1 returns the second one.
    if (nth-- == 0) return static_cast<DWORD>(std::stoul(line.substr(4)));
  }
  return 0;
}

UniqueHandle open_process(DWORD pid) {
  return UniqueHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
}

DWORD exit_code_of(HANDLE process) {
  DWORD code = 0;
  // 0xFFFFFFFF is returned when the query itself fails, which differs from STILL_ACTIVE, so a
  // failed query never looks like a running process.
  if (!GetExitCodeProcess(process, &code)) return 0xFFFFFFFF;
  return code;
}

int own_handle_count() {
  return static_cast<int>(test_support::process_handle_count(GetCurrentProcessId()));
}

namespace {

// Empties each subfolder by recursion before removing it, and resets attributes such as read-only
// first so that DeleteFileW can remove the file; failures are ignored.
void remove_tree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(child);
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

ScratchFolder::ScratchFolder() {
  static std::atomic<int> serial{0};
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // The process id separates test processes and the atomic counter separates folders within one
  // process, giving names such as helper-job-test-4120-0 directly under the temporary path, which
  // ends in a backslash.
  path_ = narrow(temp) + "helper-job-test-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(serial.fetch_add(1));
  CreateDirectoryW(widen(path_).c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { remove_tree(widen(path_)); }

std::string ScratchFolder::write_file(const std::string& name, std::string_view bytes) const {
  const std::string file = path_ + "\\" + name;
  UniqueHandle handle(CreateFileW(widen(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(handle.valid()) << "cannot create " << file;
  std::size_t at = 0;
  while (handle && at < bytes.size()) {
    DWORD written = 0;
    // At most 1 MiB goes into each call, and the position advances by the bytes actually written;
    // a failed create or write stops the loop, but the path is still returned.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 20));
    if (!WriteFile(handle.get(), bytes.data() + at, piece, &written, nullptr)) break;
    at += written;
  }
  return file;
}

std::string ScratchFolder::copy_companion(const std::string& name, long flip_at) const {
  std::string bytes = read_file(companion_path());
  // XOR with 0x01 flips the lowest bit of that one byte, so the copy differs from the companion in
  // exactly one bit.
  if (flip_at >= 0) bytes[static_cast<std::size_t>(flip_at)] ^= 0x01;
  return write_file(name, bytes);
}

std::string read_file(const std::string& path) {
  // Shares reading only, so the open fails while another handle has the file for writing. The file
  // is read in 64 KiB pieces until a read returns zero bytes or fails, and a missing file gives an
  // empty string.
  UniqueHandle handle(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string bytes;
  char chunk[65536];
  DWORD count = 0;
  while (handle && ReadFile(handle.get(), chunk, sizeof(chunk), &count, nullptr) && count > 0) {
    bytes.append(chunk, count);
  }
  return bytes;
}

}  // namespace helper::testing_support
