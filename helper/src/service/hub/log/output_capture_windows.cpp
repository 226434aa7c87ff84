// The capture thread: ReadFileEx with an alertable wait, lines cut by LineSplitter.
#include <windows.h>

#include <array>
#include <memory>

#include "line_splitter.h"
#include "output_capture.h"

namespace helper {
namespace {

// One read in flight. The OVERLAPPED comes first so the completion routine can find
// the record from the pointer it is given.
struct PendingRead {
  OVERLAPPED overlapped{};
  DWORD error = ERROR_SUCCESS;
  DWORD count = 0;
  bool completed = false;
};

void CALLBACK on_read_completed(DWORD error, DWORD count, OVERLAPPED* overlapped) {
  auto* read = reinterpret_cast<PendingRead*>(overlapped);
  read->error = error;
  read->count = count;
  read->completed = true;
}

enum class ReadOutcome { Bytes, EndOfStream, Failed };

bool is_end_of_stream(DWORD error) { return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA; }

// One read of at most buffer.size() bytes; `count` receives the bytes read.
ReadOutcome read_once(HANDLE pipe, std::array<char, OUTPUT_READ_BUFFER_SIZE>& buffer, DWORD& count) {
  PendingRead read;
  if (!ReadFileEx(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &read.overlapped, on_read_completed)) {
    return is_end_of_stream(GetLastError()) ? ReadOutcome::EndOfStream : ReadOutcome::Failed;
  }
  // The completion routine runs only inside an alertable wait on this thread.
  while (!read.completed) SleepEx(INFINITE, TRUE);
  if (read.error != ERROR_SUCCESS) {
    return is_end_of_stream(read.error) ? ReadOutcome::EndOfStream : ReadOutcome::Failed;
  }
  if (read.count == 0) return ReadOutcome::EndOfStream;
  count = read.count;
  return ReadOutcome::Bytes;
}

// Everything one capture thread owns.
struct Capture {
  UniqueHandle pipe;
  LogRing* ring;
  std::array<char, OUTPUT_READ_BUFFER_SIZE> buffer;
};

void drain(HANDLE pipe, LogRing& ring, std::array<char, OUTPUT_READ_BUFFER_SIZE>& buffer) {
  LineSplitter lines([&ring](std::string line) { ring.append(std::move(line)); });
  for (;;) {
    DWORD count = 0;
    switch (read_once(pipe, buffer, count)) {
      case ReadOutcome::Bytes:
        lines.consume(std::string_view(buffer.data(), count));
        break;
      case ReadOutcome::EndOfStream:
        lines.finish();
        return;
      case ReadOutcome::Failed:
        return;  // the unfinished line is dropped; nothing is reported
    }
  }
}

DWORD WINAPI capture_thread(void* parameter) {
  std::unique_ptr<Capture> capture(static_cast<Capture*>(parameter));
  drain(capture->pipe.get(), *capture->ring, capture->buffer);
  return 0;
}  // the pipe closes and the buffer is freed here

}  // namespace

void run_output_capture(HANDLE pipe, LogRing& ring) {
  auto buffer = std::make_unique<std::array<char, OUTPUT_READ_BUFFER_SIZE>>();
  drain(pipe, ring, *buffer);
}

Result<std::monostate, std::uint32_t> start_output_capture(UniqueHandle pipe, LogRing& ring) {
  auto capture = std::make_unique<Capture>(Capture{std::move(pipe), &ring, {}});
  // The thread handle closes on return: the thread is never joined or waited for.
  UniqueHandle thread(CreateThread(nullptr, CAPTURE_STACK_RESERVATION, capture_thread, capture.get(),
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) return fail(static_cast<std::uint32_t>(GetLastError()));
  capture.release();  // the thread owns it now
  return std::monostate{};
}

}  // namespace helper
