// Shared pieces of the job's Windows tests: the companion program, scratch folders,
// reading the log ring, and counting this process's handles.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "child_launch.h"
#include "log_ring.h"
#include "unique_handle.h"

namespace helper::testing_support {

// The built companion program, as a Windows path.
std::string companion_path();

// The escapes the companion decodes in its byte payloads, for any bytes at all.
std::string escape_bytes(std::string_view bytes);

// The entries of `ring`, oldest first, each without its line feed.
std::vector<std::string> ring_entries(const LogRing& ring);

// Polls `condition` until it holds or `limit` has passed; the final answer.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

// launch_child with the full path of `path` as the program to start, the way a start
// request names it when no link is on the way.
Result<LaunchedChild, std::string> launch_at_full_path(const std::string& path, const std::string& arg);

struct FinishedChild {
  std::vector<std::string> lines;  // its standard error, as the capture logs it
  DWORD exit_code = 0;
};

// Launches `path` with `arg`, reads its standard error to the end on this thread and
// waits for the process. Fails the test on a launch failure.
FinishedChild run_to_end(const std::string& path, const std::string& arg);

// What the companion reports about its arguments ("argv <hex>" lines, decoded).
struct ArgsReport {
  std::vector<std::string> argv;
  std::string command_line;
};
ArgsReport parse_args_report(const std::vector<std::string>& lines);

// The process id a companion logged with its "pid" step, 0 when none is in `lines`.
DWORD logged_pid(const std::vector<std::string>& lines, std::size_t nth = 0);

// A handle to the process with id `pid`, for waiting and its exit code.
UniqueHandle open_process(DWORD pid);

// STILL_ACTIVE while running.
DWORD exit_code_of(HANDLE process);

// The number of handles this process has open, from the system's handle list.
int own_handle_count();

// A fresh folder under the temporary folder, removed with everything in it on destruction.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // Writes `bytes` to the file `name` in the folder; returns its path.
  std::string write_file(const std::string& name, std::string_view bytes) const;
  // Copies the companion to `name` in the folder, with byte `flip_at` changed if given.
  std::string copy_companion(const std::string& name, long flip_at = -1) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);

}  // namespace helper::testing_support
