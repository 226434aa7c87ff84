// Limits on what a client can make the server hold for one request, shared by the
// HTTP/1 and HTTP/2 sessions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace helper {

// The start route reads at most this much body; more is refused with 413. A command
// line holds at most 32,767 UTF-16 units, so any real start fits many times over.
inline constexpr std::uint64_t MAX_START_BODY_BYTES = 1024 * 1024;
// A declared length is trusted for no more than this much storage up front; beyond it
// the body's buffer grows with the bytes that actually arrive.
inline constexpr std::size_t START_BODY_RESERVE_BYTES = 64 * 1024;

}  // namespace helper
