// The native tree's counterpart: errno values and their C library text.
#include <cstring>

#include "os_error.h"

namespace helper {

std::string system_message(std::uint32_t code) { return std::strerror(static_cast<int>(code)); }

std::string os_error_text(std::uint32_t code) {
  return system_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace helper
