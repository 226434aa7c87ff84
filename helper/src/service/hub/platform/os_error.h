// Operating-system error codes as text, in the form clients and the log see.
#pragma once

#include <cstdint>
#include <string>

namespace helper {

// A failed system call: its error number.
struct OsError {
  std::uint32_t code = 0;
};

// The system's message for `code` with trailing white space removed, or, when the
// system has none, "OS Error <code> (FormatMessageW() returned error <code2>)".
std::string system_message(std::uint32_t code);

// system_message(code) followed by " (os error <code>)".
std::string os_error_text(std::uint32_t code);

}  // namespace helper
