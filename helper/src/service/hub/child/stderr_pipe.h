// The pipe that carries a child's standard error to the service.
#pragma once

#include <cstddef>
#include <cstdint>

#include "result.h"
#include "unique_handle.h"

namespace helper {

// Bytes of buffer in each direction of the pipe.
inline constexpr std::size_t STDERR_PIPE_BUFFER_SIZE = 65536;

struct StderrPipe {
  UniqueHandle read_end;   // the service's: overlapped reads, not inheritable
  UniqueHandle write_end;  // the child's: synchronous writes, inheritable
};

// A new one-instance byte pipe. Fails with the system error code.
Result<StderrPipe, std::uint32_t> create_stderr_pipe();

}  // namespace helper
