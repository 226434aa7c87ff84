// Reads a child's standard error into the log ring, one line per entry, on a thread of
// its own that ends when the stream does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "log_ring.h"
#include "result.h"
#include "unique_handle.h"

namespace helper {

// Bytes asked for by one read of the pipe.
inline constexpr std::size_t OUTPUT_READ_BUFFER_SIZE = 8192;

// Stack reserved (not committed) for each capture thread.
inline constexpr std::size_t CAPTURE_STACK_RESERVATION = 2 * 1024 * 1024;

// Takes `pipe` (an overlapped read end) and starts a detached thread that appends its
// lines to `ring` until the writers are gone. Fails with the system error code when the
// thread cannot be created; `pipe` is closed then.
Result<std::monostate, std::uint32_t> start_output_capture(UniqueHandle pipe, LogRing& ring = log_ring());

// The capture loop itself, run on the calling thread until the stream ends or a read
// fails; the thread of start_output_capture runs this.
void run_output_capture(HANDLE pipe, LogRing& ring);

}  // namespace helper
